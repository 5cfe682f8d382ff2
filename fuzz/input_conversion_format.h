// The input of the input conversion target: the display's mode and the
// encoding converted, how the text is cut into the pieces the converter is
// given, then the text.
#pragma once

#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/host/host_jis.h"

struct conversion_run {
    display_charset charset;
    input_verdict encoding;             // eucjp, iso2022jp, shift_jis or other (the mode's)
    std::vector<unsigned> piece_sizes;  // taken in turn, over and over, to cut the text
    std::string text;
};

inline constexpr unsigned CONVERSION_FLAG_JAPANESE = 0x01;
// Bits 1-2: the encoding, one of these.
inline constexpr unsigned CONVERSION_ENCODING_SHIFT = 1;
inline constexpr input_verdict CONVERSION_ENCODINGS[] = {
    input_verdict::eucjp, input_verdict::iso2022jp, input_verdict::shift_jis, input_verdict::other};
// The most piece sizes an input gives.
inline constexpr unsigned CONVERSION_MOST_PIECE_SIZES = 8;

// Flags, a count of piece sizes (0 to CONVERSION_MOST_PIECE_SIZES), the sizes, the text.
inline conversion_run read_conversion_run(fuzz_reader& input) {
    const unsigned flags = input.byte();
    conversion_run run{};
    run.charset =
        (flags & CONVERSION_FLAG_JAPANESE) ? display_charset::japanese : display_charset::us;
    run.encoding = CONVERSION_ENCODINGS[flags >> CONVERSION_ENCODING_SHIFT & 3];
    const unsigned count = input.byte() % (CONVERSION_MOST_PIECE_SIZES + 1);
    for (unsigned i = 0; i < count; ++i) run.piece_sizes.push_back(input.byte());
    run.text = input.rest();
    return run;
}

inline std::string conversion_input(unsigned flags, const std::vector<unsigned>& piece_sizes,
                                    const std::string& text) {
    fuzz_writer out;
    out.byte(flags).byte(static_cast<unsigned>(piece_sizes.size()));
    for (const unsigned size : piece_sizes) out.byte(size);
    out.bytes(text);
    return out.text();
}
