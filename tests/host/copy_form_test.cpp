// The form in which a copy of the input reaches the terminal (copy_form):
// UTF-8 as the screen shows it, what the terminal would obey made visible,
// in each reading, and the same whatever pieces the input comes in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host_copy_form.h"

namespace {

constexpr display_charset JP = display_charset::japanese;
constexpr display_charset US = display_charset::us;

// The input in pieces cut at `cuts`, then its end.
std::string formed(input_verdict verdict, display_charset charset, const std::string& text,
                   const std::vector<size_t>& cuts = {}) {
    copy_form form(verdict, charset);
    std::string out;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(text.size());
    for (size_t end : ends) {
        std::vector<uint8_t> buffer(COPY_FORM_GROWTH * (end - from) + COPY_FORM_SLACK);
        const size_t length = form.convert(reinterpret_cast<const uint8_t*>(text.data()) + from,
                                           end - from, buffer.data());
        EXPECT_LE(length, buffer.size());
        out.append(reinterpret_cast<const char*>(buffer.data()), length);
        from = end;
    }
    uint8_t tail[COPY_FORM_SLACK];
    out.append(reinterpret_cast<const char*>(tail), form.finish(tail));
    return out;
}

struct form_case {
    const char* what;
    input_verdict verdict;
    display_charset charset;
    std::string text;
    std::string written;
};

const form_case form_cases[] = {
    {"UTF-8 as it is", input_verdict::utf8, US, "café 日本\t\x1b[1m\r\n", "café 日本\t\x1b[1m\r\n"},
    {"C1 controls in UTF-8", input_verdict::utf8, US, "\xc2\x9b\x31m\xc2\x80", "\uFFFD1m\uFFFD"},
    {"controls of direction", input_verdict::utf8, JP, "\u202Ea\u2066b\u2069",
     "\uFFFDa\uFFFDb\uFFFD"},
    // The screen shows each byte of no character as U+FFFD of its own.
    {"bytes of no UTF-8", input_verdict::utf8, JP, "a\x9b\x62\xe6\x97", "a\uFFFDb\uFFFD\uFFFD"},
    {"DEL", input_verdict::utf8, US, "a\x7f\x62", "a⌂b"},
    {"code page 437 read raw", input_verdict::other, US, "\x9b\x85\x80\xb0\x7f", "¢àÇ░⌂"},
    {"Shift-JIS", input_verdict::shift_jis, US, "\x93\xfa\x96\x7b\xb1\x9b\x9f", "日本ｱ屐"},
    {"code page 932 read raw", input_verdict::other, JP, "\x93\xfa\x93\n", "日\uFFFD\n"},
    {"EUC-JP", input_verdict::eucjp, JP, "\xc6\xfc\x8e\xb1\x8e", "日ｱ\uFFFD"},
    {"ISO-2022-JP", input_verdict::iso2022jp, JP, "\x1b$BF|K\\\x1b(Bok", "日本ok"},
};

TEST(CopyForm, WritesWhatTheScreenShowsInAnyPieces) {
    for (const form_case& c : form_cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(formed(c.verdict, c.charset, c.text), c.written);
        for (size_t cut = 1; cut < c.text.size(); ++cut) {
            EXPECT_EQ(formed(c.verdict, c.charset, c.text, {cut}), c.written) << "cut at " << cut;
        }
        std::vector<size_t> every;
        for (size_t cut = 1; cut < c.text.size(); ++cut) every.push_back(cut);
        EXPECT_EQ(formed(c.verdict, c.charset, c.text, every), c.written) << "byte by byte";
    }
}

}  // namespace
