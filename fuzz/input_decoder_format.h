// The input of the terminal-input decoder's target: pieces of terminal
// input, each a delay byte and a counted run of bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"

struct decoder_piece {
    uint64_t delay_us;  // after the piece before
    std::string bytes;
};

// A delay byte counts in steps of this many microseconds: 255 steps pass the
// escape timeout several times over.
inline constexpr uint64_t DECODER_DELAY_STEP_US = 1000;

inline std::vector<decoder_piece> read_decoder_pieces(fuzz_reader& input) {
    std::vector<decoder_piece> pieces;
    while (!input.empty()) {
        const uint64_t delay = input.byte() * DECODER_DELAY_STEP_US;
        pieces.push_back(decoder_piece{delay, input.counted()});
    }
    return pieces;
}

inline std::string decoder_input(const std::vector<decoder_piece>& pieces) {
    fuzz_writer out;
    for (const decoder_piece& piece : pieces)
        out.byte(static_cast<unsigned>(piece.delay_us / DECODER_DELAY_STEP_US))
            .counted(piece.bytes);
    return out.text();
}
