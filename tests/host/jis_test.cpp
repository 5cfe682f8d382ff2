// EUC-JP and ISO-2022-JP into the display's code page: characters of both
// modes, broken sequences, escape sequences that take no cells, pieces cut
// anywhere, and the judgement of an input's start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/converted_pieces.h"
#include "platform/host/host_jis.h"

namespace {

constexpr display_charset JP = display_charset::japanese;
constexpr display_charset US = display_charset::us;

// The text given in pieces cut after each of `cuts` bytes in turn.
std::string convert_cut(input_verdict code, display_charset charset, const std::string& text,
                        size_t cut) {
    // A fresh converter for each call, so a designation or half a character left by one cut size
    // can't leak into the next.
    std::unique_ptr<input_converter> converter = converter_for(code, charset);
    std::vector<std::string> pieces;
    // The cut must be above zero, or the loop never advances. The last piece may be shorter: five
    // bytes cut by two give 2, 2 and 1. Empty text gives no pieces.
    for (size_t at = 0; at < text.size(); at += cut) pieces.push_back(text.substr(at, cut));
    return converted_pieces(*converter, pieces);
}

// The expected strings show how cells are kept: a kanji that US mode lacks becomes two question
// marks, a half-width kana one.
struct conversion_case {
    const char* what;
    std::string input;
    std::string japanese;  // code page 932
    std::string us;        // code page 437
};

// Each case in both modes, whole and in pieces of every size up to four.
void check_cases(input_verdict code, const std::vector<conversion_case>& cases) {
    for (const conversion_case& c : cases) {
        // The longest escape here, ESC $ ( D, has four bytes and the longest EUC character three,
        // so a cut of 1 splits them at every point and the larger cuts at varying ones.
        for (size_t cut = 1; cut <= 4; ++cut) {
            EXPECT_EQ(convert_cut(code, JP, c.input, cut), c.japanese) << c.what << ", cut " << cut;
            EXPECT_EQ(convert_cut(code, US, c.input, cut), c.us) << c.what << ", cut " << cut;
        }
        // One more than the size puts the whole input into a single piece, and stays above zero
        // even for an empty input.
        EXPECT_EQ(convert_cut(code, JP, c.input, c.input.size() + 1), c.japanese) << c.what;
    }
}

TEST(EucJp, CharactersBecomeTheCodePagesBytes) {
    check_cases(input_verdict::eucjp, {
        {"ASCII and control codes", "a\t1\r\n\x1b[0m", "a\t1\r\n\x1b[0m", "a\t1\r\n\x1b[0m"},
        {"kanji of JIS X 0208: Shift-JIS pairs, two cells", "\xc6\xfc\xcb\xdc\xb8\xec",
         "\x93\xfa\x96\x7b\x8c\xea", "??????"},
        {"hiragana and the last row", "\xa4\xa2\xf4\xa6", "\x82\xa0\xea\xa4", "????"},
        {"half-width katakana", "\x8e\xb1\x8e\xdf", "\xb1\xdf", "??"},
        {"Greek in US mode is code page 437's", "\xa6\xc1", "\x83\xbf", "\xe0"},
        {"the wave dash", "\xa1\xc1", "\x81\x60", "??"},
        {"a kanji of JIS X 0212 that code page 932 has", "\x8f\xb0\xa9", "\xfa\x68", "??"},
        {"a kanji of JIS X 0212 that it lacks", "\x8f\xb0\xa1", "\x81\xac", "??"},
        {"an unassigned pair of JIS X 0208", "\xa9\xa1", "\x81\xac", "??"},
        // Broken sequences: one replacement for each maximal start.
        {"a byte that begins nothing", "a\x80" "b\xff", "a\x81\xac" "b\x81\xac", "a?b?"},
        {"a lead byte before ASCII", "\xc6" "a", "\x81\xac" "a", "?a"},
        {"a half-width kana out of range", "\x8e\xe0", "\x81\xac\x81\xac", "??"},
        {"three bytes cut after two", "\x8f\xb0" "a", "\x81\xac" "a", "?a"},
        {"a lead byte at the end", "a\xc6", "a\x81\xac", "a?"},
    });
}

TEST(Iso2022Jp, DesignationsTakeNoCells) {
    // These are the EUC codes without their top bit: C6 FC there is 46 7C here, written "F|", and
    // both give 93 FA. Kana gain the bit instead, 31 becoming B1. The kana range ends at 5F, the
    // underscore, so the backquote at 60 is the first byte beyond it. After a line end "F|" is
    // plain text again, since the designation has lapsed.
    check_cases(input_verdict::iso2022jp, {
        {"ASCII", "plain\r\n", "plain\r\n", "plain\r\n"},
        {"JIS X 0208 and back", "a\x1b$BF|K\\\x1b(Bz", "a\x93\xfa\x96\x7bz", "a????z"},
        {"the 1978 designation and JIS Roman", "\x1b$@$\"\x1b(Jx", "\x82\xa0x", "??x"},
        {"half-width katakana", "\x1b(I1_\x1b(B", "\xb1\xdf", "??"},
        {"JIS X 0212", "\x1b$(D0!\x1b(B", "\x81\xac", "??"},
        {"a line end goes back to ASCII", "\x1b$BF|\nF|", "\x93\xfa\nF|", "??\nF|"},
        {"spaces and tabs pass in kanji", "\x1b$BF|\tF|", "\x93\xfa\t\x93\xfa", "??\t??"},
        {"an escape of no designation is text", "\x1b[1mA\x1b$Z", "\x1b[1mA\x1b$Z",
         "\x1b[1mA\x1b$Z"},
        {"an escape cut off at the end", "a\x1b$", "a\x1b$", "a\x1b$"},
        // Broken sequences.
        {"a byte beyond ASCII", "a\xa4z", "a\x81\xacz", "a?z"},
        {"half a kanji before a control", "\x1b$BF\r", "\x81\xac\r", "?\r"},
        {"half a kanji at the end", "\x1b$BF|F", "\x93\xfa\x81\xac", "???"},
        {"a byte no kana", "\x1b(I`", "\x81\xac", "?"},
    });
}

// The designation in force is kept between pieces, however they are cut.
TEST(Iso2022Jp, ADesignationCutByTheBufferHoldsInTheNextPiece) {
    const std::string text = "\x1b$BF|K\\\x1b(B ok \x1b$(D0!\x1b(B";
    const std::string whole = convert_cut(input_verdict::iso2022jp, JP, text, text.size());
    EXPECT_EQ(whole, "\x93\xfa\x96\x7b ok \x81\xac");
    // Both pieces hold at least one byte. A cut of 2 parts ESC $ from its B, a cut of 4 parts the
    // first kanji's two bytes.
    for (size_t cut = 1; cut < text.size(); ++cut) {
        std::unique_ptr<input_converter> converter = converter_for(input_verdict::iso2022jp, JP);
        // Output can be longer than input: a single stray byte becomes the two bytes 81 AC.
        std::vector<uint8_t> out(2 * text.size() + 2 * UTF8_CONVERT_SLACK);
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        // The same converter takes both pieces, each call writing where the last one stopped.
        // finish must come last, because only then is it known that no byte follows to complete a
        // sequence.
        size_t length = converter->convert(bytes, cut, out.data());
        length += converter->convert(bytes + cut, text.size() - cut, out.data() + length);
        length += converter->finish(out.data() + length);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), length), whole)
            << "cut after " << cut;
    }
}

TEST(JapaneseInput, AutoJudgesTheEncoding) {
    struct verdict_case {
        const char* what;
        std::string bytes;
        input_verdict verdict;
    };
    // ESC ( B alone leaves the input ASCII, since colour sequences use it too; it takes a kanji
    // set to make ISO-2022-JP. C3 A9 C3 A8 is two valid characters in UTF-8 and two valid pairs in
    // EUC-JP, so the order of preference decides. 93 begins no EUC-JP character, which rules that
    // out for the Shift-JIS case.
    const verdict_case cases[] = {
        {"ASCII", "plain text\n", input_verdict::ascii},
        {"ASCII with colours", "\x1b[1mbold\x1b(B\x1b[m\n", input_verdict::ascii},
        {"ISO-2022-JP", "\x1b$BF|K\\\x1b(B\n", input_verdict::iso2022jp},
        {"ISO-2022-JP of the 1978 set", "\x1b$@F|\x1b(J\n", input_verdict::iso2022jp},
        {"UTF-8", "日本語\n", input_verdict::utf8},
        {"EUC-JP", "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xc6\xa5\xad\xa5\xb9\xa5\xc8\n",
         input_verdict::eucjp},
        {"EUC-JP with kana and JIS X 0212", "\x8e\xb1\x8f\xb0\xa1\xa4\xa2", input_verdict::eucjp},
        {"bytes that are both: UTF-8 wins", "\xc3\xa9\xc3\xa8", input_verdict::utf8},
        {"Shift-JIS", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c", input_verdict::other},
        {"Latin-1", "caf\xe9 cr\xe8me", input_verdict::other},
        {"8-bit bytes after a designation", "\x1b$B\x93\xfa", input_verdict::other},
    };
    for (const verdict_case& c : cases) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(judge_input(bytes, c.bytes.size(), judged_part::whole), c.verdict) << c.what;
    }
}

TEST(JapaneseInput, JudgingBeginsWhereADesignationMayBegin) {
    struct start_case {
        std::string bytes;
        size_t from;
    };
    // The result is an offset: the first byte beyond ASCII or the first ESC that may start a
    // Japanese designation, otherwise the length. ESC ( B and ESC [ m are passed over, giving 7,
    // but an ESC or ESC ( at the end gives 2, because the bytes to come may complete a
    // designation.
    const start_case cases[] = {
        {"plain", 5},          {"ab\x1b$B", 2},         {"ab\x1b(Ix", 2},
        {"ab\x1b(Bcd", 7},     {"ab\x1b[mcd", 7},       {"ab\x1b", 2},
        {"ab\x1b(", 2},        {"ab\xc6\xfc", 2},
    };
    for (const start_case& c : cases) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
        EXPECT_EQ(judge_from(bytes, c.bytes.size()), c.from) << c.bytes;
    }
}

TEST(JapaneseInput, TavocodeNamesTheEncodings) {
    const std::pair<const char*, input_code> cases[] = {
        {"eucjp", input_code::eucjp},    {"EUC-JP", input_code::eucjp},
        {"jis", input_code::iso2022jp},  {"ISO-2022-JP", input_code::iso2022jp},
    };
    for (const auto& [value, code] : cases) {
        // The last argument makes setenv replace the value left by the case before; with 0 the
        // first name would stay in force.
        setenv("TAVOCODE", value, 1);
        EXPECT_EQ(input_code_from_environment(), code) << value;
    }
    // The environment belongs to the whole process, so a value left here would reach later tests.
    unsetenv("TAVOCODE");
}

// Names keep their own rule: judged as UTF-8 only.
TEST(JapaneseInput, NamesAreJudgedAsUtf8Only) {
    // C6 opens a two-byte UTF-8 character but FC can't continue it, so the name comes back byte
    // for byte, although the input code given is EUC-JP. The next name is valid UTF-8 and is
    // converted whatever the input code says.
    EXPECT_EQ(name_for_display(JP, input_code::eucjp, "\xc6\xfc.txt"), "\xc6\xfc.txt");
    EXPECT_EQ(name_for_display(JP, input_code::iso2022jp, "日本.txt"), "\x93\xfa\x96\x7b.txt");
}

}  // namespace
