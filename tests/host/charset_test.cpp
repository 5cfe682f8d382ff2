// Cells to UTF-8: code page 437 in US mode, code page 932 in Japanese mode,
// and the glyphs of the control codes.
#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "platform/host/host_charset.h"

namespace {

std::string glyph(display_charset charset, uint8_t byte) {
    const glyph_text& g = single_cell_glyph(charset, byte);
    return std::string(g.bytes, g.length);
}

std::string utf8(uint32_t code_point) {
    char bytes[4];
    return std::string(bytes, encode_utf8(code_point, bytes));
}

TEST(Charset, SingleCellsShowAsTheirCodePage) {
    struct glyph_case {
        display_charset charset;
        uint8_t byte;
        const char* shown;
    };
    constexpr display_charset US = display_charset::us;
    constexpr display_charset JP = display_charset::japanese;
    const glyph_case cases[] = {
        // The line-end and end-of-file marks of both modes.
        {US, 0x19, "↓"},
        {US, 0x1B, "←"},
        {US, 0x1F, "▼"},
        {JP, 0x07, "•"},
        {JP, 0x1F, "▼"},
        // The rest of the control codes as the PC's graphics; 00h is blank.
        {US, 0x00, " "},
        {US, 0x01, "☺"},
        {US, 0x0D, "♪"},
        {US, 0x18, "↑"},
        // Japanese mode draws frames with 01h-06h.
        {JP, 0x01, "┌"},
        {JP, 0x02, "┐"},
        {JP, 0x03, "└"},
        {JP, 0x04, "┘"},
        {JP, 0x05, "│"},
        {JP, 0x06, "─"},
        // Code page 437 above 7Fh.
        {US, 0x7F, "⌂"},
        {US, 0x82, "é"},
        {US, 0xB3, "│"},
        {US, 0xC4, "─"},
        {US, 0xDB, "█"},
        {US, 0xE1, "ß"},
        // Code page 932: ASCII, half-width katakana, and a lead byte without its trail.
        {JP, 'A', "A"},
        {JP, 0x5C, "\\"},
        {JP, 0xB1, "ｱ"},
        {JP, 0xDF, "ﾟ"},
        {JP, 0x82, "?"},
        {JP, 0x80, "?"},
    };
    for (const glyph_case& c : cases) {
        EXPECT_EQ(glyph(c.charset, c.byte), c.shown)
            << (c.charset == US ? "US " : "JP ") << static_cast<int>(c.byte);
    }
}

TEST(Charset, ShiftJisPairsConvertThroughCodePage932) {
    EXPECT_EQ(utf8(shift_jis_pair_code_point(0x88, 0x9F)), "亜");
    EXPECT_EQ(utf8(shift_jis_pair_code_point(0x82, 0xA0)), "あ");
    EXPECT_EQ(utf8(shift_jis_pair_code_point(0x81, 0x40)), "\u3000");
    EXPECT_EQ(utf8(shift_jis_pair_code_point(0x87, 0x40)), "①");  // an NEC special character
    EXPECT_EQ(shift_jis_pair_code_point(0x81, 0x20), 0u);         // no trail byte
    EXPECT_EQ(shift_jis_pair_code_point(0x41, 0x41), 0u);         // no lead byte
    EXPECT_EQ(shift_jis_pair_code_point(0xF0, 0x40), 0u);  // user-defined: no character to show
}

TEST(Charset, WideCharactersAreTheEastAsianWideOnes) {
    EXPECT_EQ(unicode_width_of(0x4E9C), UNICODE_WIDE);       // 亜
    EXPECT_EQ(unicode_width_of(0x3042), UNICODE_WIDE);       // あ
    EXPECT_EQ(unicode_width_of(0xFF21), UNICODE_WIDE);       // fullwidth A
    EXPECT_EQ(unicode_width_of(0xFF71), UNICODE_ONE);        // half-width katakana
    EXPECT_EQ(unicode_width_of(0x2460), UNICODE_AMBIGUOUS);  // ① is ambiguous: one column or two
    EXPECT_EQ(unicode_width_of('A'), UNICODE_ONE);
}

TEST(Charset, Utf8EncodingOfEveryLength) {
    EXPECT_EQ(utf8('a'), "a");
    EXPECT_EQ(utf8(0xE9), "\xc3\xa9");
    EXPECT_EQ(utf8(0x4E9C), "\xe4\xba\x9c");
    EXPECT_EQ(utf8(0x1F600), "\xf0\x9f\x98\x80");
}

}  // namespace
