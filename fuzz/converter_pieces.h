// Pieces of text through one of the host's input converters, and what the
// fuzz targets of the converters check of any converter's output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/host/host_utf8.h"

// A copy of bytes in a block of their own, so that a read past them is caught.
inline std::unique_ptr<uint8_t[]> own_block(const std::string& bytes) {
    auto block = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), block.get());
    return block;
}

// One piece through the converter, with exactly the room it is given.
inline std::string convert_piece(input_converter& converter, const std::string& piece,
                                 const std::string& detail) {
    const std::unique_ptr<uint8_t[]> in = own_block(piece);
    const size_t room = CONVERT_GROWTH * piece.size() + UTF8_CONVERT_SLACK;
    auto block = std::make_unique<uint8_t[]>(room);
    const size_t length = converter.convert(in.get(), piece.size(), block.get());
    if (length > room) fuzz_failure("convert says it wrote more than its room", detail);
    return std::string(reinterpret_cast<const char*>(block.get()), length);
}

// The pieces through the converter, then its end.
inline std::string convert_pieces(input_converter& converter,
                                  const std::vector<std::string>& pieces,
                                  const std::string& detail) {
    std::string out;
    for (const std::string& piece : pieces) out += convert_piece(converter, piece, detail);
    auto tail = std::make_unique<uint8_t[]>(UTF8_CONVERT_SLACK);
    const size_t length = converter.finish(tail.get());
    if (length > UTF8_CONVERT_SLACK) fuzz_failure("finish says it wrote more than it may", detail);
    out.append(reinterpret_cast<const char*>(tail.get()), length);
    return out;
}

// The text in the pieces the sizes cut, taken in turn.
inline std::vector<std::string> cut_text(const std::string& text,
                                         const std::vector<unsigned>& sizes) {
    unsigned total = 0;
    for (const unsigned size : sizes) total += size;
    if (total == 0) return {text};
    std::vector<std::string> pieces;
    size_t at = 0;
    for (size_t turn = 0; at < text.size(); turn = (turn + 1) % sizes.size()) {
        pieces.push_back(text.substr(at, sizes[turn]));
        at += pieces.back().size();
    }
    return pieces;
}

inline size_t control_codes(const std::string& bytes) {
    size_t count = 0;
    for (const char c : bytes) count += static_cast<uint8_t>(c) < 0x20 || c == 0x7F;
    return count;
}

// True when the bytes are whole, valid UTF-8 characters.
inline bool is_utf8_text(const std::string& bytes) {
    const auto* text = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t at = 0; at < bytes.size();) {
        if (text[at] < 0x80) {
            ++at;
            continue;
        }
        uint32_t code_point = 0;
        const int taken = decode_utf8_sequence(text + at, bytes.size() - at, &code_point);
        if (taken <= 0) return false;
        at += static_cast<size_t>(taken);
    }
    return true;
}
