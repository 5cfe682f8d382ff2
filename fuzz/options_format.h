// The input of the option reader's target: the machine, then TAVO's value
// and the command line's words, separated by zero bytes.
#pragma once

#include <string>
#include <vector>

#include "fuzz_input.h"

struct options_run {
    bool dosv;           // DOS/V's Japanese display
    bool tavo_set;       // TAVO is set (to the first run of bytes)
    bool narrow_screen;  // a 40-column screen rather than 80 columns
    char switch_char;    // DOS's switch character
};

inline constexpr unsigned OPTION_FLAG_DOSV = 0x01;
inline constexpr unsigned OPTION_FLAG_TAVO = 0x02;
inline constexpr unsigned OPTION_FLAG_NARROW = 0x04;
inline constexpr unsigned OPTION_FLAG_DASH_SWITCH = 0x08;
// The longest command line a run reads: DOS's tail holds 127 characters.
inline constexpr size_t OPTION_MOST_WORDS = 64;

inline options_run read_options_run(fuzz_reader& input) {
    const unsigned flags = input.byte();
    options_run run{};
    run.dosv = (flags & OPTION_FLAG_DOSV) != 0;
    run.tavo_set = (flags & OPTION_FLAG_TAVO) != 0;
    run.narrow_screen = (flags & OPTION_FLAG_NARROW) != 0;
    run.switch_char = (flags & OPTION_FLAG_DASH_SWITCH) ? '-' : '/';
    return run;
}

// The runs of bytes between zero bytes.
inline std::vector<std::string> split_at_zeros(const std::string& bytes) {
    std::vector<std::string> parts(1);
    for (const char c : bytes) {
        if (c == '\0') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

inline std::string options_input(unsigned flags, const std::string& tavo,
                                 const std::vector<std::string>& words) {
    fuzz_writer out;
    out.byte(flags).bytes(tavo);
    for (const std::string& word : words) out.byte(0).bytes(word);
    return out.text();
}
