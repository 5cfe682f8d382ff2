// The seed corpus: the cases of the tests, written in each target's input
// layout, one file per case.
//
//     fuzz_seeds <folder> <target>...
//
// writes <folder>/<target>/seed_NNN for each target named.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "input_conversion_format.h"
#include "input_decoder_format.h"
#include "line_building_format.h"
#include "line_editor_format.h"
#include "matcher_format.h"
#include "options_format.h"

namespace {

using seed_list = std::vector<std::string>;

// The two bytes are a Shift-JIS lead byte (0x82) and its trail byte (0xA0). Cases use the halves
// on their own too: the line editor seeds take substr(0, 1) for a lead with nothing after it, and
// a matcher pattern holds the trail byte alone.
const std::string KANA_A = "\x82\xA0";  // a double-byte character
// The matcher seeds join three of these into 240 bytes, which stay under that case's 255 columns.
// The pattern there has five stars and ends in a b that the text does not hold, so every way of
// placing the stars has to fail.
const std::string LONG_A(80, 'a');

// ---- Line building --------------------------------------------------------------------

seed_list line_building_seeds() {
    // The fields stand in reading order, text first; line_building_input takes columns and flags
    // before the data, so the loops below reorder them.
    struct file_case {
        std::string data;
        unsigned columns;
        unsigned flags;
    };
    constexpr unsigned RAW = LINE_FLAG_RAW, DOSV = LINE_FLAG_DOSV, STDIN = LINE_FLAG_STDIN;
    constexpr unsigned COLOURS = LINE_FLAG_COLOURS;
    // Several texts come twice with only a flag changed, such as the 0x1A byte with and without
    // STDIN, so that both paths start from the same bytes. A literal is split after a hex escape
    // when the next character is itself a hex digit: "\x1ab" would be read as one escape, not as
    // 0x1A and a b. Texts with zero bytes need std::string with a length, because the plain
    // conversion from a literal stops at the first zero.
    const file_case cases[] = {
        {"", 80, 0},
        {"abc\n", 80, 0},
        {"a\r\nb\r\n", 80, 0},
        {"a\r\nb\r\n", 80, STDIN},
        {"a\rb\n", 80, 0},
        {"a\r", 80, 0},
        {"a\x1a"
         "b\n",
         80, 0},
        {"a\x1a"
         "b\n",
         80, STDIN},
        {"a\x0c"
         "b",
         80, 0},
        {"a\x0c"
         "b",
         80, RAW},
        {"\x01\x1f\n", 80, RAW},
        {std::string("a\0b", 3), 80, RAW},
        {"a\tb\n", 80, 0},
        {"abcdefgh\tZ", 10, 0},
        {"123456789\x01x", 10, 0},
        {"123456789\rX", 10, 0},
        {"123456789\r", 10, 0},
        {"123456789" + KANA_A, 10, DOSV},
        {"123456789" + KANA_A, 10, 0},
        {"0123456789\n", 10, 0},
        {"ab\x82", 80, DOSV},
        {"\xb1\x7f\n", 80, DOSV},
        {"abcdefghijklmnopqrstuvwxy", 10, 0},
        {"\t\t\tx\ty\n", 2, LINE_FLAG_TAB_FOUR},
        {std::string(40, '\r'), 80, 0},
        {std::string("\0\0\x01\x02\xff\x00", 6), 80, 0},
        {"\x81\x0a\x81\x0d\x81\r\n\x82", 3, DOSV},
        {"\x82\xa0\x82\xa1\x82\xa2\n\x82", 255, DOSV | RAW},
        {std::string(600, 'x') + "\n" + std::string(300, '\t'), 80, LINE_FLAG_SCARCE},
        {"\x1b[33mcommit\x1b[m\n\x1b[31m-\told\x1b[m\n\x1b[1;32m+new\n", 80, COLOURS},
        {"\x1b[38;5;196;48;2;1;2;3mX\x1b[38:2::10:20:30mY\x1b[39;49mZ\x1b[K", 80, COLOURS},
        {"\x1b[2J\x1b]0;t\x07\x1b[>4;2m\x1b[3", 80, COLOURS},
        {"123456789\x1b[2J\x1b[31m0123456789abc\n", 10, COLOURS},
        {"N\bNA\bAME _\bu_\bl x\b_ a\bb \bx\x01\by\n", 80, COLOURS},
        {"abcd\bd\n" + KANA_A + "\b" + KANA_A, 4, COLOURS | DOSV},
        {"\x1b[31mx\x1b[2J\bx\n", 80, COLOURS | RAW},
    };
    // The place of a case in this list becomes the number in its file name, so a case added in the
    // middle renames every seed after it.
    seed_list seeds;
    for (const file_case& c : cases)
        seeds.push_back(line_building_input(c.columns, c.flags, c.data));
    // On the UTF-8 code page: characters of every length, wide ones at the
    // edge, joining ones, bytes of no character, pictures, overstrikes.
    constexpr unsigned UTF8 = LINE_FLAG_UTF8;
    // A combining accent: it joins the character before it and takes no column itself. In the
    // 4-column case below it follows the e that fills the last column, and it also begins a line,
    // where there is no character to join.
    const std::string acute = "\xcc\x81";
    // The widths are chosen to put a wide character across the edge: in "abcd中e" at 5 columns the
    // four letters leave one column, and the next character needs two.
    const file_case utf8_cases[] = {
        {"Привет, мир — naïve 中文 😀 ✓\n", 80, UTF8},
        {"abcd中e\n1234😀", 5, UTF8},
        {"abce" + acute + "f\n" + acute + "x" + acute + acute + acute + acute + acute, 4, UTF8},
        {"a\xff" "b\xe3\x81z\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\n\xe3\x81", 80, UTF8},
        {"a\x7f\x1b[1mb\rc\x01\x0c" "d\n", 80, UTF8 | RAW},
        {"名\b名前\b前 _\bオ_\bプ ae\b_\x1b[31m中\b_x\n", 80, UTF8 | COLOURS},
        {"ab名\b名" + acute + "\n", 4, UTF8 | COLOURS},
    };
    for (const file_case& c : utf8_cases)
        seeds.push_back(line_building_input(c.columns, c.flags, c.data));
    // These two are built outside the loop because they pass a fourth argument, which file_case
    // has no field for.
    seeds.push_back(line_building_input(6, UTF8, "ab\xc3\xa9\xe2\x94\x80\xef\xbd\xb1\n",
                                        LINE_EXTRA_DOUBLE_CELLS));
    seeds.push_back(line_building_input(6, UTF8, "ab\xe2\x86\x90\xc2\xa7\xff\n",
                                        LINE_EXTRA_AMBIGUOUS_TWO));
    return seeds;
}

// ---- The matcher ----------------------------------------------------------------------

seed_list matcher_seeds() {
    struct match_case {
        std::string pattern;
        std::string data;
        // From 2 to 255. matcher_input writes columns - 2 as one byte and read_matcher_run returns
        // 2 + byte % 254, so 255 is written as 253 and read back as 255.
        unsigned columns;
        unsigned flags;
    };
    constexpr unsigned DOSV = MATCH_FLAG_DOSV;
    const match_case cases[] = {
        {"abc", "xabcx\nxabx\nabc", 80, 0},
        {"ABC", "abc\nxABC\n", 80, 0},
        {"aab", "aaab\nabab\n", 80, 0},
        {"window", "the window opens\n", 7, 0},
        {"b" + KANA_A, "ab" + KANA_A + "\n", 3, DOSV},
        {"abc\\ndef", "xabc\ndef\n", 80, 0},
        {"abc\\ndef", "xabc\r\ndefy\r\n", 80, 0},
        {"abc\\ndef", "xabcdef\n", 4, 0},
        {"c\\n", "abc", 80, 0},
        {"\\n", "abc\nabcdef\r\n", 3, 0},
        {"\\nb", "a\nb\nc\n", 80, 0},
        {"ab*", "xab\na b\nab", 80, 0},
        {"*", "abc\n", 80, 0},
        {"a*c", "abbbc\nab\nca\n", 80, 0},
        {"a*c", "abc\n", 2, 0},
        {"\\*x", "a*x\nax\na*y\n", 80, 0},
        {"a\\?", "a?\nab\n", 80, 0},
        {"\\\\n", "a\\n\na\n", 80, 0},
        {"ab\\", "ab\\\nab\n", 80, 0},
        {"a?c", "abc\nac\n", 80, 0},
        {"a?b", "a" + KANA_A + "b\na" + KANA_A + KANA_A + "b\n", 80, DOSV},
        {"a??b", "a" + KANA_A + "b\naxyb\n", 80, DOSV},
        {"?\xA0", KANA_A + "\nx\xA0\n", 80, DOSV},
        {"A",
         "\x82"
         "A\n\x82"
         "AA\n",
         80, DOSV},
        {"A",
         "\x88\x88"
         "A\n\x88\x88\x88"
         "A\n\x88"
         "A\x88\x88"
         "A\n",
         80, DOSV},
        {"a*a*a*a*a*b", LONG_A + LONG_A + LONG_A, 255, 0},
        {"?*?*\\n*?", "x\ty\x01z\n\n\r\n", 8, MATCH_FLAG_RAW},
        {"^A",
         "a\x01"
         "b\n",
         80, 0},
        // A star met in two stored lines of one match: what it failed to find
        // in the first says nothing about the second.
        {"a???*z", "a123xxxa" + KANA_A + KANA_A + KANA_A + "z\n", 8, DOSV},
    };
    seed_list seeds;
    // matcher_input writes 0 as the mapping seed, so each of these cases starts the page-mapping
    // sequence at the same point; other starting points come only from changed inputs.
    for (const match_case& c : cases)
        seeds.push_back(matcher_input(c.columns, c.flags, c.pattern, c.data));
    return seeds;
}

// ---- The option reader ------------------------------------------------------------------

seed_list options_seeds() {
    struct option_case {
        std::optional<std::string> tavo;  // none: not set
        std::vector<std::string> words;
        // OPTION_FLAG_TAVO is not written in the cases: the loop below sets it from whether tavo
        // holds a value.
        unsigned flags = 0;
    };
    const std::nullopt_t unset = std::nullopt;
    // A case with no words writes no zero byte, so split_at_zeros gives one part, TAVO's value,
    // and an empty command line. For {unset, {"-T4"}} the bytes after the flags are a zero and
    // "-T4", which split into an empty value and one word.
    const option_case cases[] = {
        {unset, {"-T4"}},
        {unset, {"/T4"}},
        {unset, {"-t4", "-T", "-T0", "-T12x3", "-T65536"}},
        {unset, {"-120", "-0", "-70000", "-99999999999"}},
        {unset, {"-V", "-Vx", "-V-", "-V0", "-V500", "-V100000", "-V99999999999"}},
        {unset, {"-W100", "-W60", "-W", "-W1", "-W0"}},
        {unset, {"-CT1E", "-ct1e", "-CZ12", "-C", "-CT", "-CP+0x2a", "-CL-5", "-CS8123"}},
        {unset, {"-CT1", "-CP2", "-CL3", "-CN4", "-CC5", "-CE6", "-CF7", "-CU8", "-CD9", "-CSa"}},
        {unset, {"-CT1F", "-I"}},
        {unset, {"-S0", "-S-", "-S", "-S+", "-S1", "-S2", "-S9"}},
        {unset, {"-r", "/R"}},
        {unset, {"-T4", "-Z", "-W60"}},
        {unset, {"/q"}},
        {unset, {"-"}},
        {unset, {"-H"}},
        {unset, {"-?"}, OPTION_FLAG_DOSV},
        {unset, {"-B", "-b", "-G40", "-g"}},
        {unset, {"-B", "-G70"}, OPTION_FLAG_DOSV},
        {unset, {"-X3", "-X12", "-X80", "-X0", "-XS", "-Xs", "-XL", "-XW", "-X13"}},
        {unset, {"-NNotes", "-N", "-N" + std::string(90, 'n')}},
        {unset, {"-N" + std::string(40, 'b')}, OPTION_FLAG_NARROW},
        {unset, {"A.TXT", "-T4", "B.TXT", "-W60"}},
        {"-T4 -W", {}},
        {"-T4\t-W60\r-R\n-B", {"-T8"}},
        {"", {"-T4"}},
        {"-T4 FILE.TXT", {"-T8"}},
        {"-Z", {}},
        {"/z", {}},
        {"-", {}},
        {"-H", {}},
        {std::string(127, 'x'), {}},
        {"-N" + std::string(200, 't'), {}},
        {unset, {"-T4", "-W"}, OPTION_FLAG_DASH_SWITCH},
    };
    seed_list seeds;
    for (const option_case& c : cases) {
        // An unset TAVO and an empty one give the same value bytes, so only this flag keeps them
        // apart.
        const unsigned flags = c.flags | (c.tavo ? OPTION_FLAG_TAVO : 0);
        seeds.push_back(options_input(flags, c.tavo.value_or(""), c.words));
    }
    return seeds;
}

// ---- The line editor --------------------------------------------------------------------

seed_list line_editor_seeds() {
    // Keys are words as the PC BIOS returns them: the scan code in the high byte, the character in
    // the low byte. TAB is scan code 0x0F with character 0x09; DEL and the cursor keys have a low
    // byte of 0.
    constexpr uint16_t TAB = 0x0F09, ESC = 0x011B, ENTER = 0x1C0D, DEL = 0x5300;
    constexpr uint16_t BACKSPACE = 0x0E08, RIGHT = 0x4D00, LEFT = 0x4B00, HOME = 0x4700;
    // One key for each byte, with a scan code of 0, so a double-byte character arrives as two
    // keys. The loop variable is unsigned because a signed char would turn 0x82 into 0xFF82 rather
    // than 0x0082.
    auto typed = [](const std::string& text) {
        std::vector<uint16_t> keys;
        for (const unsigned char c : text) keys.push_back(c);
        return keys;
    };
    // The first list is taken by value and extended, so the caller's list is untouched and calls
    // can be nested, as the last case does.
    auto join = [](std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct edit_case {
        std::string initial;
        std::vector<uint16_t> keys;
        unsigned capacity = 65;
        // The default holds only for cases that stop before this field. One that names its flags
        // replaces it whole and must repeat EDITOR_FLAG_DOSV to keep it.
        unsigned flags = EDITOR_FLAG_DOSV;
        std::string prompt = "";
    };
    const std::string X63(63, 'x'), X64(64, 'x');
    // The repeated keys use std::vector<uint16_t>(30, LEFT) with round brackets, a count and a
    // value; braces would make a list of the two numbers 30 and LEFT. In the last case the 75 LEFT
    // keys outnumber the field's 72 characters (74 bytes less one for the double-byte character
    // would be wrong: it is 1 + 2 + 70 = 73 bytes), so some are pressed at the start of the text.
    const edit_case cases[] = {
        {"abc", {ENTER}},
        {"", {ENTER}},
        {"", join(typed("ab"), {ESC})},
        {"", join(typed("hello"), {ENTER})},
        {"abc", {LEFT, LEFT, 'X', ENTER}},
        {"abc", {LEFT, LEFT, DEL, ENTER}},
        {"abc", {LEFT, BACKSPACE, BACKSPACE, BACKSPACE, ENTER}},
        {"abc", {HOME, 0x3B00, 0x1E01, ENTER}},
        {X63, {'y', 'z', ENTER}},
        {X64, {'y', BACKSPACE, ENTER}},
        {X63, join(typed(KANA_A), {ENTER})},
        {"", join(typed("a" + KANA_A + "b"), {LEFT, LEFT, BACKSPACE, RIGHT, RIGHT, ENTER})},
        {"a" + KANA_A, {BACKSPACE, BACKSPACE, ENTER}},
        {"", {0x82, ESC, 'a', ENTER}},
        {"", {0xB1, 0x7F, 0x01, ENTER}},
        {"x" + KANA_A.substr(0, 1), {LEFT, RIGHT, DEL, ENTER}},
        {"type c:\\read", {TAB, ENTER}},
        {"re", {TAB, ENTER}},
        {"docs\\note", {TAB, TAB, ENTER}},
        {"a:", {TAB, ENTER}},
        {"re", {TAB, ENTER}, 4},
        {"", join(typed("some text"), {ENTER}), 65, EDITOR_FLAG_PROMPT, "Search Forward :"},
        {"last", join(typed("x"), {ESC}), 65, EDITOR_FLAG_PROMPT | EDITOR_FLAG_CURSOR_ROW,
         "FileName:"},
        {"abc", {ENTER}, 65, EDITOR_FLAG_NO_HEAP},
        {"", join(typed(std::string(40, 'w')), {ENTER}), 200, EDITOR_FLAG_NARROW},
        {"ab", join(typed("cd"), {LEFT, BACKSPACE, ENTER}), 30, EDITOR_FLAG_GRAPHICS},
        {"", {ENTER}, 0, 0},
        {"ab", {'c', ENTER}, 1, 0},
        // Fields longer than their room on the screen: the part shown follows the cursor.
        {std::string(90, 'p') + KANA_A + KANA_A + "q",
         join(std::vector<uint16_t>(30, LEFT), {BACKSPACE, 'r', RIGHT, RIGHT, DEL, ENTER}), 200,
         EDITOR_FLAG_DOSV | EDITOR_FLAG_PROMPT | EDITOR_FLAG_NARROW, "Call Editor As:"},
        {"a" + KANA_A + std::string(70, 's'),
         join(std::vector<uint16_t>(75, LEFT),
              join(std::vector<uint16_t>(40, RIGHT), {BACKSPACE, BACKSPACE, BACKSPACE, ENTER})),
         120, EDITOR_FLAG_DOSV | EDITOR_FLAG_PROMPT | EDITOR_FLAG_NARROW, "Dos Command :"},
    };
    seed_list seeds;
    for (const edit_case& c : cases) {
        seeds.push_back(
            line_editor_input(c.capacity, c.flags, 10, 23, c.initial, c.prompt, c.keys));
    }
    return seeds;
}

// ---- The terminal-input decoder -------------------------------------------------------------

seed_list input_decoder_seeds() {
    // The zero byte is written as std::string(1, '\0') because the literal "\0" would convert to
    // an empty string. ESC followed by a is split in two literals, since a is a hex digit.
    const std::vector<std::string> sequences = {
        "a",
        "A",
        "jk",
        " ",
        "\x7f",
        "\x08",
        "\r",
        "\t",
        "\x03",
        "\n",
        std::string(1, '\0'),
        "\x1c",
        "\x1b[A",
        "\x1bOA",
        "\x1b[1;5A",
        "\x1b[1;3B",
        "\x1b[5~",
        "\x1b[3;2~",
        "\x1b[11~",
        "\x1b[24~",
        "\x1bOP",
        "\x1b[[A",
        "\x1b[Z",
        "\x1b[Oa",
        "\x1bOa",
        "\x1b[2$",
        "\x1b[97u",
        "\x1b[97;5u",
        "\x1b[97;1:3u",
        "\x1b[57399u",
        "\x1b[57417;1:2u",
        "\x1b[?3u",
        "\x1b[27;5;97~",
        "\x1b]0;title\x07",
        "\x1bP+q\x1b\\",
        "\x1b[I",
        "\x1b[<0;1;1M",
        "\xc3\xa9",
        "\xe3\x81\x82",
        "\xf0\x9f\x98\x80",
        "\x1b\x1b",
        "\x1b"
        "a",
        "\x1bOq",
        "\x1b[200~text\x1b[201~",
    };
    seed_list seeds;
    for (const std::string& sequence : sequences) {
        // The whole sequence goes in as a single piece; the cases after the loop cut theirs into
        // several.
        seeds.push_back(decoder_input({{0, sequence}}));
    }
    // A sequence cut by a pause, and a lone ESC that times out.
    seeds.push_back(decoder_input({{0, "\x1b["}, {60000, "A"}}));
    // The same bytes as "\x1b[1;5A" in the list above, cut in two places, one of them straight
    // after the ESC.
    seeds.push_back(decoder_input({{0, "\x1b"}, {10000, "[1;"}, {10000, "5A"}}));
    seeds.push_back(decoder_input({{0, "\x1b"}, {100000, "x"}}));
    return seeds;
}

// ---- Input conversion ------------------------------------------------------------------

// Flags (01h Japanese mode; the encoding in bits 1-2), the piece sizes, the text.
seed_list input_conversion_seeds() {
    struct conversion_seed {
        unsigned encoding;  // an index into CONVERSION_ENCODINGS
        std::string text;
    };
    // No text holds a zero byte, since the conversion from a literal would end there; one that
    // does would need its length given.
    const std::vector<conversion_seed> texts = {
        {0, "\xa4\xa2\xb4\xc1\xbb\xfa\n"},      // あ漢字 in EUC-JP
        {0, "\x8e\xb1\x8e\xdf|\x8f\xb0\xa1"},   // kana, JIS X 0212
        {0, "a\xa4\n\xff\x8e\x20\x8f\xa1"},     // broken and cut-off sequences
        {1, "\x1b$B$\"4A;z\x1b(B\n"},           // あ漢字 in ISO-2022-JP
        {1, "\x1b(I12\x1b(Bx\x1b$(D0!\x1b(B"},  // kana, JIS X 0212
        {1, "\x1b$B$\"\n$\"\x1b[0m\x1b$"},      // a line end in two bytes, a colour, a cut escape
        {1, "\x1b$B\x7f!\xa4$"},                // bytes that are no character there
        {2, "\x93\xfa\x96\x7b\x82\xa0\xb1\xdf\n"},   // 日本あｱﾟ in Shift-JIS
        {2, "\x93\n\x93 \xf0\x40\x80\xa0\xfd\x83"},  // lone leads, user-defined, nothing
        {3, "\x1b\x19 \x82\xb3\x93\xfa\x7f\xff"},    // raw bytes in either code page
    };
    // Piece sizes for cutting up the text, so that a character or an escape sequence can fall
    // across two pieces.
    const std::vector<std::vector<unsigned>> cuts = {{}, {1}, {2}, {3, 1}, {5}};
    seed_list seeds;
    for (size_t i = 0; i < texts.size(); ++i) {
        for (unsigned mode : {0u, CONVERSION_FLAG_JAPANESE}) {
            // The shift binds tighter than the |, so the mode bit is added after the encoding has
            // moved up: encoding 2 in Japanese mode gives 4 | 1 = 5.
            const unsigned flags = texts[i].encoding << CONVERSION_ENCODING_SHIFT | mode;
            // Adding the mode gives the two seeds of one text neighbouring cuts, so they differ in
            // more than the mode: text 4 takes {5} in the first mode and, as 5 % 5 is 0, {} in the
            // Japanese one.
            seeds.push_back(conversion_input(flags, cuts[(i + mode) % cuts.size()], texts[i].text));
        }
    }
    return seeds;
}

// The key is both the name accepted on the command line and the name of the folder written. A new
// target needs its builder listed here. The table holds functions, not lists, so only the seeds of
// the targets named are built.
const std::map<std::string, seed_list (*)()> SEED_BUILDERS = {
    {"line_building", line_building_seeds},
    {"matcher", matcher_seeds},
    {"options", options_seeds},
    {"line_editor", line_editor_seeds},
    {"input_decoder", input_decoder_seeds},
    {"input_conversion", input_conversion_seeds},
};

}  // namespace

// Targets are handled in the order given, and an unknown name ends the run with 2 at that point,
// leaving the folders of the targets before it already written.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <target>...\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (int i = 2; i < argc; ++i) {
        const auto builder = SEED_BUILDERS.find(argv[i]);
        if (builder == SEED_BUILDERS.end()) {
            std::fprintf(stderr, "no seeds for target %s\n", argv[i]);
            return 2;
        }
        const std::filesystem::path target_folder = folder / argv[i];
        // The folder is emptied first, or seeds from a longer earlier list would stay beside the
        // new ones. Everything else in it goes too, including inputs that were added by other
        // means. The name has been found in the table by now, so a mistyped target removes
        // nothing.
        std::filesystem::remove_all(target_folder);
        std::filesystem::create_directories(target_folder);
        const seed_list seeds = builder->second();
        for (size_t n = 0; n < seeds.size(); ++n) {
            char name[32];
            // Three digits keep the names in order up to seed_999; a larger number just grows
            // longer, and 32 bytes hold even a 20-digit one.
            std::snprintf(name, sizeof name, "seed_%03zu", n);
            // Binary mode keeps line ends as they are on systems that would otherwise write \n as
            // \r\n, and writing a std::string keeps its zero bytes. The stream is a temporary, so
            // the file is closed at the end of this statement.
            std::ofstream(target_folder / name, std::ios::binary) << seeds[n];
        }
    }
    return 0;
}
