// Numbers the user sets in the environment (TAVOMEM, TAVODISK, TAVOESC,
// TAVOAMBIGUOUS).
#pragma once

#include <cstdint>
#include <cstdlib>

// The whole decimal number a variable holds: false when it is unset, empty
// or anything but digits, for the caller to take its default. A number too
// big for 64 bits is the most there is.
inline bool environment_number(const char* name, uint64_t* value) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(text, &end, 10);
    if (*end != 0) return false;
    *value = number;  // strtoull's most where the digits go past it
    return true;
}

// The same, as a count of `unit`s, the product held at UINT64_MAX.
inline bool environment_amount(const char* name, uint64_t unit, uint64_t* value) {
    uint64_t number = 0;
    if (!environment_number(name, &number)) return false;
    *value = number > UINT64_MAX / unit ? UINT64_MAX : number * unit;
    return true;
}
