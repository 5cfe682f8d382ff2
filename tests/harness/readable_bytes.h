// Bytes as readable text for test and fuzz reports: printable ASCII as it
// is, codes and bytes above 7Eh as <hh>.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

inline std::string readable_bytes(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02X>", c);
            out += hex;
        }
    }
    return out;
}
