// UTF-8 into the display's code page: characters, replacements of the
// right width, invalid bytes, pieces cut anywhere, the judgement of an
// input's start, the choice TAVOCODE makes, and names both ways.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/converted_pieces.h"
#include "platform/host/host_utf8.h"

namespace {

constexpr display_charset JP = display_charset::japanese;
constexpr display_charset US = display_charset::us;

std::string convert_pieces(display_charset charset, const std::vector<std::string>& pieces) {
    utf8_converter converter(charset);
    return converted_pieces(converter, pieces);
}

std::string convert(display_charset charset, const std::string& text) {
    return convert_pieces(charset, {text});
}

std::string hex(const std::string& bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        auto b = static_cast<uint8_t>(c);
        if (!text.empty()) text += ' ';
        text += DIGITS[b >> 4];
        text += DIGITS[b & 15];
    }
    return text;
}

struct conversion_case {
    const char* what;
    std::string utf8;
    std::string japanese;  // code page 932
    std::string us;        // code page 437
};

// Each case in both modes. A replacement is as wide as the terminal shows
// the character: one cell "?", two cells "??" or 〓 (81h ACh), none at all.
const std::vector<conversion_case>& conversion_cases() {
    static const std::vector<conversion_case> cases = {
        {"ASCII and control codes", "line\t1\r\n\x1b[0m", "line\t1\r\n\x1b[0m",
         "line\t1\r\n\x1b[0m"},
        {"kanji: two cells each", "日本語", "\x93\xfa\x96\x7b\x8c\xea", "??????"},
        {"hiragana and half-width katakana", "あｱ", "\x82\xa0\xb1", "???"},
        {"Latin letters", "café", "caf?", "caf\x82"},
        {"box drawing", "─│", "\x84\x9f\x84\xa0", "\xc4\xb3"},
        {"the wave dash of JIS text", "〜", "\x81\x60", "??"},
        {"yen and no-break space", "¥\u00a0", "\x81\x8f ", "\x9d\xff"},
        {"an emoji: wide everywhere", "😀", "\x81\xac", "??"},
        {"a character of the private use area", "\ue000", "?", "?"},
        {"a control code of Latin-1", "\u0085", "?", "?"},
        // Controls a terminal obeys are shown, never dropped like a joiner.
        {"controls of direction show", "a\u202Eb\u2067c\u202Cd\u2069", "a?b?c?d?", "a?b?c?d?"},
        {"a joiner and a mark of direction take no cell", "a\u200Db\u200Fc", "abc", "abc"},
        {"the byte order mark takes no cell",
         "\xef\xbb\xbf"
         "a",
         "a", "a"},
        {"a combining accent takes no cell", "e\u0301x", "ex", "ex"},
        {"a kana and a combining voiced mark are one", "カ\u3099ハ\u309aウ\u3099",
         "\x83\x4b\x83\x70\x83\x94", "??????"},
        {"a voiced mark after no kana takes no cell", "a\u3099", "a", "a"},
        // Bytes that are no UTF-8: one replacement for each maximal start of a sequence.
        {"a byte that begins nothing",
         "a\xff"
         "b",
         "a\x81\xac"
         "b",
         "a?b"},
        {"a continuation byte alone", "\x80", "\x81\xac", "?"},
        {"a sequence cut short",
         "\xe6\x97"
         "a",
         "\x81\xac"
         "a",
         "?a"},
        {"an overlong slash", "\xc0\xaf", "\x81\xac\x81\xac", "??"},
        {"a surrogate", "\xed\xa0\x80", "\x81\xac\x81\xac\x81\xac", "???"},
        {"past the last code point", "\xf4\x90\x80\x80", "\x81\xac\x81\xac\x81\xac\x81\xac",
         "????"},
        {"a sequence cut off by the end", "ab\xe6\x97", "ab\x81\xac", "ab?"},
        // Among runs of kanji, which are converted two at a time.
        {"an overlong form among kanji", "漢字\xe0\x80\xaf漢字漢字",
         "\x8a\xbf\x8e\x9a\x81\xac\x81\xac\x81\xac\x8a\xbf\x8e\x9a\x8a\xbf\x8e\x9a",
         "???????????????"},
        {"a surrogate among kanji", "漢字\xed\xa0\x80漢字漢字",
         "\x8a\xbf\x8e\x9a\x81\xac\x81\xac\x81\xac\x8a\xbf\x8e\x9a\x8a\xbf\x8e\x9a",
         "???????????????"},
        {"half-width katakana among kanji", "漢ｱ字ｲ漢ｳ字ｴ",
         "\x8a\xbf\xb1\x8e\x9a\xb2\x8a\xbf\xb3\x8e\x9a\xb4", "????????????"},
    };
    return cases;
}

TEST(Utf8, CharactersBecomeTheCodePagesBytesOrAReplacementAsWide) {
    for (const conversion_case& c : conversion_cases()) {
        EXPECT_EQ(hex(convert(JP, c.utf8)), hex(c.japanese)) << c.what;
        EXPECT_EQ(hex(convert(US, c.utf8)), hex(c.us)) << c.what;
    }
}

// The input comes in pieces of any size; a piece may end inside a
// character, between a kana and its mark, or inside a broken sequence.
// A character code page 437 lacks shows as the one-cell character nearest
// to it, else as a replacement as wide as it is.
TEST(Utf8, UsModeShowsTheNearestCharacterOfCodePage437) {
    struct nearest_case {
        const char* what;
        std::string utf8;
        std::string us;
    };
    const nearest_case cases[] = {
        {"the hyphen of manual pages", "incor\u2010porates", "incor-porates"},
        {"dashes and the minus sign", "a\u2013b\u2014c\u2212d", "a-b-c-d"},
        {"curly quotes", "\u2018one\u2019 \u201ctwo\u201d \u201elow\u201c", "'one' \"two\" \"low\""},
        {"the euro sign", "5\u20ac", "5E"},
        {"Polish letters", "\u0141\u00f3d\u017a \u015bwi\u0119to", "L\xa2" "dz swieto"},
        {"Latin letters code page 437 lacks", "\u00c0\u00d5\u00f8\u0107", "AOoc"},
        {"letters it has stay themselves", "\u00e9\u00c7\u00f1", "\x82\x80\xa4"},
        {"spaces and the bullet", "a\u2009b\u2022", "a b\xf9"},
        {"no one-cell character near", "\u0132\u2026\u0416", "???"},
        {"a wide character keeps two cells", "\u2014\u65e5\u2014", "-?" "?-"},
    };
    for (const nearest_case& c : cases) {
        EXPECT_EQ(hex(convert(US, c.utf8)), hex(c.us)) << c.what;
    }
}

TEST(Utf8, PiecesCutAnywhereConvertAsTheWhole) {
    std::string text =
        "日本語\xe6\x97x カ\u3099ハ\u309a 😀 \xf4\x90\x80\x80 café\xc0\xaf"
        "end";
    for (display_charset charset : {JP, US}) {
        std::string whole = convert(charset, text);
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            std::string cut_at = convert_pieces(charset, {text.substr(0, cut), text.substr(cut)});
            EXPECT_EQ(hex(cut_at), hex(whole)) << "cut at " << cut;
        }
        // Byte by byte, a kana and its mark in pieces of their own too.
        std::vector<std::string> bytes;
        for (char c : text) bytes.emplace_back(1, c);
        EXPECT_EQ(hex(convert_pieces(charset, bytes)), hex(whole));
        EXPECT_EQ(hex(convert_pieces(charset, {"カ", "", "\u3099"})), hex(convert(charset, "ガ")));
    }
    // A kana that waits for a mark is written when the input ends.
    EXPECT_EQ(hex(convert_pieces(JP, {"x ", "カ"})), hex("x \x83\x4a"));
    EXPECT_EQ(hex(convert_pieces(JP, {"カ\u3099", "カ"})), hex("\x83\x4b\x83\x4a"));
}

TEST(Utf8, LongTextKeepsItsAsciiRunsAndCharacters) {
    std::string text, japanese;
    for (int i = 0; i < 2000; ++i) {
        text += "line " + std::to_string(i) + " 日本語のテキスト\n";
        japanese += "line " + std::to_string(i) +
                    " \x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67\n";
    }
    EXPECT_EQ(convert(JP, text), japanese);
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size(); at += 4093) pieces.push_back(text.substr(at, 4093));
    EXPECT_EQ(convert_pieces(JP, pieces), japanese);
}

// The ASCII before the first byte beyond it, wherever that byte lies
// against the words and blocks the bytes are looked at in.
TEST(Utf8, TheAsciiPrefixEndsAtTheFirstByteBeyondAscii) {
    for (size_t start = 0; start < 9; ++start) {
        for (size_t at = start; at <= 200; ++at) {
            std::string text(201, 'a');
            text[at] = static_cast<char>(at % 2 == 0 ? 0x80 : 0xFF);
            const auto* bytes = reinterpret_cast<const uint8_t*>(text.data()) + start;
            ASSERT_EQ(ascii_prefix(bytes, text.size() - start), at - start) << start << " " << at;
        }
    }
    const std::string ascii(300, 'z');
    EXPECT_EQ(ascii_prefix(reinterpret_cast<const uint8_t*>(ascii.data()), ascii.size()), 300u);
}

std::string repeated(const std::string& text, size_t times) {
    std::string all;
    for (size_t i = 0; i < times; ++i) all += text;
    return all;
}

// Lines of Japanese: 33 bytes beyond ASCII each.
std::string japanese_text(size_t lines) {
    return repeated("日本語のテキスト、漢字\n", lines);
}

TEST(Utf8, TheStartOfAnInputTellsUtf8) {
    constexpr judged_part START = judged_part::start;
    constexpr judged_part WHOLE = judged_part::whole;
    struct verdict_case {
        const char* what;
        std::string bytes;
        judged_part part;
        utf8_verdict verdict;
    };
    const verdict_case cases[] = {
        {"nothing", "", WHOLE, utf8_verdict::ascii},
        {"ASCII only", "plain text\r\n", START, utf8_verdict::ascii},
        {"Japanese in UTF-8", "日本語\n", WHOLE, utf8_verdict::utf8},
        {"one accent in a long text", std::string(60000, 'a') + "é", START, utf8_verdict::utf8},
        {"the start, cut inside a character", "abc\xe6\x97", START, utf8_verdict::utf8},
        {"the whole, cut after a character", "日本\xe6\x97", WHOLE, utf8_verdict::utf8},
        {"the whole, cut before any", "abc\xe6\x97", WHOLE, utf8_verdict::not_utf8},
        {"Latin-1 ending in a letter", "caf\xe9", WHOLE, utf8_verdict::not_utf8},
        {"Shift-JIS", "\x93\xfa\x96\x7b\x8c\xea\n", START, utf8_verdict::not_utf8},
        {"Latin-1", "caf\xe9\n", START, utf8_verdict::not_utf8},
        {"short UTF-8 with one broken byte", "日本\xff語", START, utf8_verdict::not_utf8},
        // At most one invalid byte for every hundred bytes beyond ASCII.
        {"one Latin-1 byte, then Japanese UTF-8", "caf\xe9 " + japanese_text(40), START,
         utf8_verdict::utf8},
        {"one broken byte in a hundred", "\xff" + repeated("日", 33), WHOLE, utf8_verdict::utf8},
        {"one broken byte in 97", "\xff" + repeated("日", 32), WHOLE, utf8_verdict::not_utf8},
        {"Latin-1 with a UTF-8 character", "caf\xe9 cr\xe8me " + japanese_text(1), START,
         utf8_verdict::not_utf8},
        {"Latin-1 only", repeated("caf\xe9 ", 500), START, utf8_verdict::not_utf8},
        {"a surrogate", "\xed\xa0\x80", START, utf8_verdict::not_utf8},
    };
    for (const verdict_case& c : cases) {
        EXPECT_EQ(
            judge_utf8(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), c.part),
            c.verdict)
            << c.what;
    }
}

TEST(Utf8, TavocodeChoosesHowInputIsRead) {
    struct choice_case {
        const char* value;  // null: not set
        input_code code;
    };
    const choice_case cases[] = {
        {nullptr, input_code::automatic},  {"auto", input_code::automatic},
        {"utf8", input_code::utf8},        {"UTF-8", input_code::utf8},
        {"raw", input_code::raw},          {"RAW", input_code::raw},
        {"latin1", input_code::automatic},
    };
    for (const choice_case& c : cases) {
        if (c.value == nullptr) {
            unsetenv("TAVOCODE");
        } else {
            setenv("TAVOCODE", c.value, 1);
        }
        EXPECT_EQ(input_code_from_environment(), c.code) << (c.value ? c.value : "(not set)");
    }
    unsetenv("TAVOCODE");
}

TEST(Utf8, NamesAreShownInTheCodePageWhereTheyAreUtf8) {
    struct name_case {
        const char* what;
        display_charset charset;
        input_code code;
        std::string real;
        std::string shown;
    };
    const name_case cases[] = {
        {"a UTF-8 name", JP, input_code::automatic, "日本.txt", "\x93\xfa\x96\x7b.txt"},
        {"one the code page lacks in part", JP, input_code::automatic, "café", "caf?"},
        {"a name in macOS's decomposed form", JP, input_code::automatic, "カ\u3099.txt",
         "\x83\x4b.txt"},
        {"a Shift-JIS name stays as it is", JP, input_code::automatic, "\x93\xfa.txt",
         "\x93\xfa.txt"},
        {"a Latin-1 name stays as it is", US, input_code::automatic, "caf\xe9", "caf\xe9"},
        {"forced, a Latin-1 name is replaced", US, input_code::utf8, "caf\xe9", "caf?"},
        {"raw: no conversion", JP, input_code::raw, "日本.txt", "日本.txt"},
        {"ASCII", US, input_code::automatic, "notes.txt", "notes.txt"},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(hex(name_for_display(c.charset, c.code, c.real)), hex(c.shown)) << c.what;
    }
}

TEST(Utf8, CodePageTextBecomesUtf8) {
    std::string utf8;
    ASSERT_TRUE(code_page_to_utf8(JP, "\x93\xfa\x96\x7b \xb1.txt", &utf8));
    EXPECT_EQ(utf8, "日本 ｱ.txt");
    ASSERT_TRUE(code_page_to_utf8(US, "caf\x82 \xc4", &utf8));
    EXPECT_EQ(utf8, "café ─");
    EXPECT_FALSE(code_page_to_utf8(JP, "a\x93", &utf8)) << "a lead byte without its trail";
    EXPECT_FALSE(code_page_to_utf8(JP, "\x80", &utf8)) << "no character of code page 932";
    EXPECT_FALSE(code_page_to_utf8(JP, "\xf0\x40", &utf8)) << "a user-defined character";
}

}  // namespace
