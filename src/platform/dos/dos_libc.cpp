// The C library's string functions that the core and the machine use, for a
// program that links no C library. Plain loops and string instructions: the
// file includes no C header, so that these are the only declarations.
#include <cstddef>
#include <cstdint>

extern "C" {

// The string instruction changes its registers, so `d` is a copy and `to` is kept for the result.
// It copies upwards one byte at a time, which memmove relies on, and needs the direction flag
// clear.
void* memcpy(void* to, const void* from, size_t n) noexcept {
    void* d = to;
    asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(n) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t n) noexcept {
    uint8_t* d = static_cast<uint8_t*>(to);
    const uint8_t* s = static_cast<const uint8_t*>(from);
    // Copying upwards is right when the target lies below the source or past its end; n = 0 always
    // takes this way.
    if (d <= s || d >= s + n) return memcpy(to, from, n);
    const uint8_t* s_end = s + n - 1;
    uint8_t* d_end = d + n - 1;
    // Copies from the top down: with s = 100, d = 102, n = 4, going up would overwrite 102 before
    // it is read. The cld matters, as other string instructions count on a clear flag.
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d_end), "+S"(s_end), "+c"(n) : : "memory");
    return to;
}

void* memset(void* to, int value, size_t n) noexcept {
    void* d = to;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, size_t n) noexcept {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i) {
        // Compares unsigned, so 80h sorts after 7Fh.
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

void* memchr(const void* s, int c, size_t n) noexcept {
    const uint8_t* p = static_cast<const uint8_t*>(s);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == static_cast<uint8_t>(c)) return const_cast<uint8_t*>(p + i);
    }
    return nullptr;
}

size_t strlen(const char* s) noexcept {
    size_t n = 0;
    while (s[n] != 0) n++;
    return n;
}

int strcmp(const char* a, const char* b) noexcept {
    while (*a != 0 && *a == *b) {
        a++;
        b++;
    }
    return static_cast<uint8_t>(*a) - static_cast<uint8_t>(*b);
}

char* strcpy(char* to, const char* from) noexcept {
    char* d = to;
    while ((*d++ = *from++) != 0) {
    }
    return to;
}

char* strchr(const char* s, int c) noexcept {
    for (;; ++s) {
        // Tested before the end, so searching for 0 finds the terminator.
        if (*s == static_cast<char>(c)) return const_cast<char*>(s);
        if (*s == 0) return nullptr;
    }
}

char* strrchr(const char* s, int c) noexcept {
    const char* found = nullptr;
    for (;; ++s) {
        if (*s == static_cast<char>(c)) found = s;
        if (*s == 0) return const_cast<char*>(found);
    }
}

char* strpbrk(const char* s, const char* accept) noexcept {
    for (; *s != 0; ++s) {
        // *s is not 0 here, so strchr cannot match the terminator of `accept`.
        if (strchr(accept, *s) != nullptr) return const_cast<char*>(s);
    }
    return nullptr;
}

}  // extern "C"
