// Text through one of the host's input converters in pieces, as the stream
// reads it, then the converter's end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/host_utf8.h"

inline std::string converted_pieces(input_converter& converter,
                                    const std::vector<std::string>& pieces) {
    std::string out;
    for (const std::string& piece : pieces) {
        std::vector<uint8_t> buffer(CONVERT_GROWTH * piece.size() + UTF8_CONVERT_SLACK);
        size_t length = converter.convert(reinterpret_cast<const uint8_t*>(piece.data()),
                                          piece.size(), buffer.data());
        out.append(reinterpret_cast<const char*>(buffer.data()), length);
    }
    uint8_t tail[UTF8_CONVERT_SLACK];
    out.append(reinterpret_cast<const char*>(tail), converter.finish(tail));
    return out;
}
