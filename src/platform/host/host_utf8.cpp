// UTF-8 at the edge of the host: the choice, the judgement of an input's
// start, the decoding of one sequence and the copying of ASCII runs.
#include "platform/host/host_utf8.h"

#include <strings.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// ---- Decoding ------------------------------------------------------------------------------

// One character at p, whose first byte is not ASCII, with `available` bytes
// there. Returns the bytes it takes and sets *code_point; -k when the first
// k bytes are no character (the longest start of a sequence that could have
// been one, at least a byte); 0 when the bytes end inside a valid start.
int decode_sequence(const uint8_t* p, size_t available, uint32_t* code_point) {
    uint8_t first = p[0];
    int length;
    uint32_t value;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        value = first & 0x1Fu;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        value = first & 0x0Fu;
        if (first == 0xE0) low = 0xA0;   // no overlong forms
        if (first == 0xED) high = 0x9F;  // no surrogates
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        value = first & 0x07u;
        if (first == 0xF0) low = 0x90;   // no overlong forms
        if (first == 0xF4) high = 0x8F;  // nothing past 10FFFFh
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<size_t>(i) >= available) return 0;
        uint8_t byte = p[i];
        if (byte < low || byte > high) return -i;
        low = 0x80;
        high = 0xBF;
        value = value << 6 | (byte & 0x3Fu);
    }
    *code_point = value;
    return length;
}

constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;

// Sixteen bytes, which the compiler keeps in a vector register.
using byte_vector = uint64_t __attribute__((vector_size(16)));

// The bytes from `at` on that are ASCII, looked at 64 and then eight at a
// time: a file's text is mostly looked at in the first loop.
size_t ascii_run(const uint8_t* bytes, size_t at, size_t length) {
    size_t start = at;
    while (length - at >= 64) {
        byte_vector v[4];
        std::memcpy(v, bytes + at, sizeof v);
        const byte_vector any = v[0] | v[1] | v[2] | v[3];
        if (((any[0] | any[1]) & HIGH_BITS) != 0) break;
        at += 64;
    }
    while (length - at >= 8) {
        uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        if ((word & HIGH_BITS) != 0) break;
        at += 8;
    }
    while (at < length && bytes[at] < 0x80) ++at;
    return at - start;
}

// ---- Words of eight bytes --------------------------------------------------------------

// Eight bytes as a number, the first in the lowest bits.
inline uint64_t little_endian_word(const uint8_t* p) {
    uint64_t word;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, p, 8);
    } else {
        word = 0;
        for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
    }
    return word;
}

}  // namespace

// ---- The choice -------------------------------------------------------------------------------

namespace {

struct input_code_name {
    const char* name;
    input_code code;
};
constexpr input_code_name INPUT_CODE_NAMES[] = {
    {"utf8", input_code::utf8},   {"utf-8", input_code::utf8},
    {"eucjp", input_code::eucjp}, {"euc-jp", input_code::eucjp},
    {"jis", input_code::iso2022jp}, {"iso-2022-jp", input_code::iso2022jp},
    {"raw", input_code::raw},     {"auto", input_code::automatic},
};
static_assert(std::size(INPUT_CODE_NAMES) == 8);

}  // namespace

input_code input_code_from_environment() {
    const char* value = std::getenv("TAVOCODE");
    if (value == nullptr) return input_code::automatic;
    for (const input_code_name& name : INPUT_CODE_NAMES) {
        if (strcasecmp(value, name.name) == 0) return name.code;
    }
    return input_code::automatic;
}

utf8_verdict judge_utf8(const uint8_t* bytes, size_t length, judged_part part) {
    sequence_counts counts;
    size_t at = 0;
    for (;;) {
        at += ascii_run(bytes, at, length);
        if (at == length) break;
        uint32_t code_point;
        int taken = decode_sequence(bytes + at, length - at, &code_point);
        if (taken == 0) {  // cut off at the end
            size_t rest = length - at;
            counts.beyond_ascii += rest;
            if (part == judged_part::whole && !counts.multi_byte) {
                counts.invalid += rest;
            } else {
                counts.multi_byte = true;
            }
            break;
        }
        counts.count(taken);
        at += static_cast<size_t>(taken < 0 ? -taken : taken);
        if (taken < 0 && counts.beyond_share(length - at)) return utf8_verdict::not_utf8;
    }
    if (!counts.within_share()) return utf8_verdict::not_utf8;
    return counts.multi_byte ? utf8_verdict::utf8 : utf8_verdict::ascii;
}

size_t ascii_prefix(const uint8_t* bytes, size_t length) {
    return ascii_run(bytes, 0, length);
}

// ---- One character ---------------------------------------------------------------------------

int decode_utf8_sequence(const uint8_t* p, size_t available, uint32_t* code_point) {
    return decode_sequence(p, available, code_point);
}

// ---- ASCII runs ------------------------------------------------------------------------------

// ASCII as it is, eight bytes at a time: all eight are copied, and as many
// count as come before the first byte beyond ASCII, so that a short run
// between other characters takes one step.
size_t copy_ascii_run(const uint8_t* in, size_t length, uint8_t* out) {
    size_t at = 0;
    while (length - at >= 8) {
        std::memcpy(out + at, in + at, 8);
        uint64_t high = little_endian_word(in + at) & HIGH_BITS;
        if (high != 0) return at + static_cast<size_t>(std::countr_zero(high) / 8);
        at += 8;
    }
    while (at < length && in[at] < 0x80) {
        out[at] = in[at];
        ++at;
    }
    return at;
}
