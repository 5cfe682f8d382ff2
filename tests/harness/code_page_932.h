// Texts converted between UTF-8, in which the tests write them, and code
// page 932 (Shift-JIS), the bytes the program keeps and shows in Japanese
// mode.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

// The text from one encoding to the other; a text that does not convert
// fails the test.
inline std::string converted(const std::string& text, const char* from, const char* to) {
    iconv_t converter = iconv_open(to, from);
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << from << " to " << to;
    std::string in = text;
    std::string out(in.size() * 3 + 4, '\0');
    char* in_next = in.data();
    size_t in_left = in.size();
    char* out_next = out.data();
    size_t out_left = out.size();
    EXPECT_NE(iconv(converter, &in_next, &in_left, &out_next, &out_left), static_cast<size_t>(-1))
        << text;
    iconv_close(converter);
    out.resize(out.size() - out_left);
    return out;
}

inline std::string to_cp932(const std::string& utf8) {
    return converted(utf8, "UTF-8", "CP932");
}

// The text as the host shows it on a UTF-8 terminal.
inline std::string from_cp932(const std::string& bytes) {
    return converted(bytes, "CP932", "UTF-8");
}
