// The other encodings into UTF-8: EUC-JP, ISO-2022-JP, Shift-JIS and code
// page 437, their broken sequences, escape sequences that take no cells,
// pieces cut anywhere, the cells they keep, and the judgement of an input's
// start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/converted_pieces.h"
#include "platform/host/host_jis.h"

namespace {

// The mode decides the result only for input_verdict::other, which is read as code page 932 under
// JP and 437 under US. For the named encodings both modes must give the same text, so check_cases
// runs them side by side.
constexpr display_charset JP = display_charset::japanese;
constexpr display_charset US = display_charset::us;
// A std::string and not a literal, so that the tables can join it with + to the text around it.
const std::string REPLACED = "\uFFFD";

// The text given in pieces of `cut` bytes each.
std::string convert_cut(input_verdict code, display_charset charset, const std::string& text,
                        size_t cut) {
    // A new converter for each call: it carries half-read characters and the designation from
    // piece to piece, and a leftover from one run would spoil the next. The code must not be utf8
    // or ascii, for which converter_for gives null and the dereference below would fail.
    std::unique_ptr<input_converter> converter = converter_for(code, charset);
    std::vector<std::string> pieces;
    // The last piece may be shorter: seven bytes cut by 3 give 3, 3 and 1. A cut of 0 would never
    // advance.
    for (size_t at = 0; at < text.size(); at += cut) pieces.push_back(text.substr(at, cut));
    return converted_pieces(*converter, pieces);
}

struct conversion_case {
    const char* what;
    // Filled from literals, so a zero byte would end the input early; such a case needs a
    // std::string built with its length.
    std::string input;
    std::string utf8;
};

// Each case whole and in pieces of every size up to four: the same in
// both modes, since the mode chooses no character of these encodings.
void check_cases(input_verdict code, const std::vector<conversion_case>& cases) {
    for (const conversion_case& c : cases) {
        // A cut of 1 puts a boundary between all bytes; 2 to 4 let pieces end inside some
        // characters and escapes and hold others whole, such as the four bytes of ESC $ ( D.
        for (size_t cut = 1; cut <= 4; ++cut) {
            EXPECT_EQ(convert_cut(code, JP, c.input, cut), c.utf8) << c.what << ", cut " << cut;
            EXPECT_EQ(convert_cut(code, US, c.input, cut), c.utf8) << c.what << ", cut " << cut;
        }
        // One more than the size gives a single piece, and keeps the step above zero even for an
        // empty input.
        EXPECT_EQ(convert_cut(code, JP, c.input, c.input.size() + 1), c.utf8) << c.what;
    }
}

TEST(EucJp, CharactersBecomeUtf8) {
    // A pair is its JIS code with the high bits set: C6 FC is 46 7C, 日. How many replacements come
    // out depends on where the sequence breaks: 8E E0 gives two, as E0 cannot follow 8E and is
    // read anew as a lead byte with nothing after it, while 8F B0 before "a" is one good start cut
    // short and gives one. Literals are split, as in "\x80" "b", because a hex escape would
    // swallow the b as a digit.
    check_cases(input_verdict::eucjp, {
        {"ASCII and control codes", "a\t1\r\n\x1b[0m", "a\t1\r\n\x1b[0m"},
        {"kanji of JIS X 0208", "\xc6\xfc\xcb\xdc\xb8\xec", "日本語"},
        {"hiragana and the last row", "\xa4\xa2\xf4\xa6", "あ熙"},
        {"half-width katakana", "\x8e\xb1\x8e\xdf", "ｱﾟ"},
        {"Greek", "\xa6\xc1", "α"},
        {"the wave dash, as code page 932 has it", "\xa1\xc1", "～"},
        {"a kanji of JIS X 0212", "\x8f\xb0\xa1", "丂"},
        {"an unassigned pair of JIS X 0208", "\xa9\xa1", REPLACED},
        // Broken sequences: one replacement for each maximal start.
        {"a byte that begins nothing", "a\x80" "b\xff", "a" + REPLACED + "b" + REPLACED},
        {"a lead byte before ASCII", "\xc6" "a", REPLACED + "a"},
        {"a half-width kana out of range", "\x8e\xe0", REPLACED + REPLACED},
        {"three bytes cut after two", "\x8f\xb0" "a", REPLACED + "a"},
        {"a lead byte at the end", "a\xc6", "a" + REPLACED},
    });
}

TEST(Iso2022Jp, DesignationsTakeNoCells) {
    // After ESC $ B the bytes F| are 46 7C, 日, until ESC ( B returns to ASCII. A line end also
    // returns to it, so the second F| after \n comes out as two letters, but a tab leaves the
    // kanji set in force. An escape that proves to be no designation must come out unchanged, even
    // when the input ends inside it.
    check_cases(input_verdict::iso2022jp, {
        {"ASCII", "plain\r\n", "plain\r\n"},
        {"JIS X 0208 and back", "a\x1b$BF|K\\\x1b(Bz", "a日本z"},
        {"the 1978 designation and JIS Roman", "\x1b$@$\"\x1b(Jx", "あx"},
        {"half-width katakana", "\x1b(I1_\x1b(B", "ｱﾟ"},
        {"JIS X 0212", "\x1b$(D0!\x1b(B", "丂"},
        {"a line end goes back to ASCII", "\x1b$BF|\nF|", "日\nF|"},
        {"spaces and tabs pass in kanji", "\x1b$BF|\tF|", "日\t日"},
        {"an escape of no designation is text", "\x1b[1mA\x1b$Z", "\x1b[1mA\x1b$Z"},
        {"an escape cut off at the end", "a\x1b$", "a\x1b$"},
        // Broken sequences.
        {"a byte beyond ASCII", "a\xa4z", "a" + REPLACED + "z"},
        {"half a kanji before a control", "\x1b$BF\r", REPLACED + "\r"},
        {"half a kanji at the end", "\x1b$BF|F", "日" + REPLACED},
        {"a byte no kana", "\x1b(I`", REPLACED},
    });
}

TEST(ShiftJis, CharactersBecomeUtf8) {
    // The second byte of ソ, 83 5C, is a backslash in ASCII, so a trail byte must be taken with its
    // lead and not judged alone. A byte that can be no trail is kept: 93 20 gives a replacement
    // and the space. F0 40 has the form of a pair, so both bytes go into one replacement.
    check_cases(input_verdict::shift_jis, {
        {"ASCII and control codes", "a\t\x01\r\n\x1b[0m\x7f", "a\t\x01\r\n\x1b[0m\x7f"},
        {"kanji, kana and half-width katakana", "\x93\xfa\x96\x7b\x82\xa0\xb1\xdf", "日本あｱﾟ"},
        {"a trail byte that is ASCII", "\x83\x5c\x83\x7e", "ソミ"},
        {"an NEC special character", "\x87\x40", "①"},
        // A lead byte and no trail, a pair Unicode lacks, a byte of nothing.
        {"a lead byte before a control code", "\x93\n\x93", REPLACED + "\n" + REPLACED},
        {"a lead byte before a space", "\x93 ", REPLACED + " "},
        {"a user-defined character", "\xf0\x40" "a", REPLACED + "a"},
        {"bytes that begin nothing", "\x80\xa0\xfd", REPLACED + REPLACED + REPLACED},
    });
}

// TAVOCODE=raw and text of no encoding judged: the mode's DOS code page.
TEST(CodePages, RawBytesAreReadInTheModesCodePage) {
    // The same bytes read both ways: 82 B3 is é│ in code page 437 and the one character さ in 932.
    // ESC, 19 and 7F must pass as control codes, not as glyphs. The cut of 1 splits both pairs.
    const std::string bytes = "\x1b\x19 \x82\xb3\x93\xfa\x7f";
    EXPECT_EQ(convert_cut(input_verdict::other, US, bytes, 1), "\x1b\x19 é│ô·\x7f");
    EXPECT_EQ(convert_cut(input_verdict::other, JP, bytes, 1), "\x1b\x19 さ日\x7f");
    // E0 would be a lead byte in code page 932; in 437 it is a character by itself, and FF is the
    // no-break space, so nothing is replaced.
    EXPECT_EQ(convert_cut(input_verdict::other, US, "\xe0\xff", 2), "α\u00a0");
}

// The double-byte encodings keep DOS/V's cells; code page 437 does not, and
// UTF-8 and ASCII are read as they are.
TEST(CodePages, DoubleByteEncodingsKeepTwoCells) {
    const std::pair<input_verdict, bool> cases[] = {
        {input_verdict::eucjp, true},
        {input_verdict::iso2022jp, true},
        {input_verdict::shift_jis, true},
    };
    for (const auto& [verdict, double_cells] : cases) {
        // Asked under US on purpose: the cells follow the encoding here, not the mode.
        EXPECT_EQ(converter_for(verdict, US)->double_cells(), double_cells);
    }
    EXPECT_TRUE(converter_for(input_verdict::other, JP)->double_cells()) << "code page 932";
    EXPECT_FALSE(converter_for(input_verdict::other, US)->double_cells()) << "code page 437";
    // Null means that no conversion is needed, so a caller must test for it before use.
    EXPECT_EQ(converter_for(input_verdict::utf8, JP), nullptr);
    EXPECT_EQ(converter_for(input_verdict::ascii, JP), nullptr);
}

// The designation in force is kept between pieces, however they are cut.
TEST(Iso2022Jp, ADesignationCutByTheBufferHoldsInTheNextPiece) {
    const std::string text = "\x1b$BF|K\\\x1b(B ok \x1b$(D0!\x1b(B";
    // Checked against the literal first, so that the loop compares with a result known to be
    // right.
    const std::string whole = convert_cut(input_verdict::iso2022jp, JP, text, text.size());
    EXPECT_EQ(whole, "日本 ok 丂");
    // Both pieces are never empty. A cut of 1 leaves a bare ESC in the first piece, and a cut of 4
    // leaves ESC $ B F, half of 日, which must wait for its | in the second.
    for (size_t cut = 1; cut < text.size(); ++cut) {
        std::unique_ptr<input_converter> converter = converter_for(input_verdict::iso2022jp, JP);
        EXPECT_EQ(converted_pieces(*converter, {text.substr(0, cut), text.substr(cut)}), whole)
            << "cut after " << cut;
    }
}

TEST(JapaneseInput, AutoJudgesTheEncoding) {
    struct verdict_case {
        const char* what;
        std::string bytes;
        input_verdict verdict;
    };
    // ESC ( B alone selects ASCII and so proves no Japanese. B6 C0 B6 C5 would pass as EUC-JP
    // pairs, but the 82 after them cannot begin one. In the Latin-1 text E9 stands before a space,
    // which continues no character in UTF-8, EUC-JP or Shift-JIS.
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
        {"Shift-JIS", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c", input_verdict::shift_jis},
        {"Shift-JIS with half-width kana", "\xb6\xc0\xb6\xc5\x82\xa0\n", input_verdict::shift_jis},
        {"Latin-1", "caf\xe9 cr\xe8me", input_verdict::other},
        {"8-bit bytes after a designation", "\x1b$B\x93\xfa", input_verdict::shift_jis},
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
    // The result is an offset, and the full length when nothing calls for judging: "plain" gives
    // 5. ESC ( B and ESC [ m are passed over, but an ESC or ESC ( at the end gives 2, since the
    // bytes to come may complete a designation.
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
        // The last argument makes each value replace the one before; without it the first would
        // stay for all cases.
        setenv("TAVOCODE", value, 1);
        EXPECT_EQ(input_code_from_environment(), code) << value;
    }
    // The environment belongs to the whole process, so a value left here would reach tests that
    // run later.
    unsetenv("TAVOCODE");
}

}  // namespace
