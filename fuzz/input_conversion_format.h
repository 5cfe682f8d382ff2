// The input of the UTF-8 conversion target: the display's code page and the
// reading of names, how the text is cut into the pieces the converter is
// given, then the text.
#pragma once

#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/host/host_utf8.h"

struct utf8_run {
    display_charset charset;
    input_code code;                    // how names are read
    std::vector<unsigned> piece_sizes;  // taken in turn, over and over, to cut the text
    std::string text;
};

inline constexpr unsigned UTF8_FLAG_JAPANESE = 0x01;
// Bits 1-2: the input_code of names.
inline constexpr unsigned UTF8_FLAG_CODE_SHIFT = 1;
inline constexpr unsigned UTF8_CODE_RAW = 0, UTF8_CODE_UTF8 = 1, UTF8_CODE_AUTOMATIC = 2;
// The most piece sizes an input gives.
inline constexpr unsigned UTF8_MOST_PIECE_SIZES = 8;

inline input_code utf8_run_code(unsigned flags) {
    switch (flags >> UTF8_FLAG_CODE_SHIFT & 3) {
        case UTF8_CODE_RAW:
            return input_code::raw;
        case UTF8_CODE_UTF8:
            return input_code::utf8;
        default:
            return input_code::automatic;
    }
}

// Flags, a count of piece sizes (0 to UTF8_MOST_PIECE_SIZES), the sizes, the text.
inline utf8_run read_utf8_run(fuzz_reader& input) {
    const unsigned flags = input.byte();
    utf8_run run{};
    run.charset = (flags & UTF8_FLAG_JAPANESE) ? display_charset::japanese : display_charset::us;
    run.code = utf8_run_code(flags);
    const unsigned count = input.byte() % (UTF8_MOST_PIECE_SIZES + 1);
    for (unsigned i = 0; i < count; ++i) run.piece_sizes.push_back(input.byte());
    run.text = input.rest();
    return run;
}

inline std::string utf8_conversion_input(unsigned flags, const std::vector<unsigned>& piece_sizes,
                                         const std::string& text) {
    fuzz_writer out;
    out.byte(flags).byte(static_cast<unsigned>(piece_sizes.size()));
    for (const unsigned size : piece_sizes) out.byte(size);
    out.bytes(text);
    return out.text();
}
