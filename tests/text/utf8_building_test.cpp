// Building stored lines on the UTF-8 text code page: characters of one to
// four bytes in the cells they take, bytes of no character, controls and
// DEL as pictures under -R, joining characters, overstrikes of characters
// of any size with their runs at the right cells, and converted
// double-byte text in two cells a character.
#include <string>
#include <vector>

#include "harness/machine_fixture.h"
#include "harness/style_runs.h"
#include "platform/code_page.h"

namespace {

// What the store holds when the input ends right after a line end: a line of the end mark alone.
// Input that ends in text carries the same byte on its last line instead, as in "b\x0d". The other
// marks are \x0c for a line end and \x0a for a line wrapped before its last column; a line that
// fills the window has no mark, so its line end becomes a line of its own.
const std::string EOF_LINE = "\x0d";
const std::string ACUTE = "\xcc\x81";  // U+0301, a combining mark

// Rows fill the fields in order and may stop early, leaving the defaults; a row that sets a late
// field must spell out those before it.
struct utf8_case {
    const char* what;
    std::string input;
    std::vector<std::string> lines;  // the stored lines' text bytes
    // An entry reads cell:style, counted in cells: 中 takes cells 0 and 1, so a coloured x after it
    // starts at "2:f1". A list that is given needs one entry for each stored line, with "" for a
    // line without runs.
    std::vector<std::string> runs{};  // each line's runs (style_runs.h); empty: not compared
    int16_t columns = 80;
    bool colours = false;          // -A
    bool raw = false;              // -R
    // With 2, \xff after "abc" would need cells 3 and 4 of a window of four, so it wraps.
    uint8_t ambiguous = 1;         // the cells of an ambiguous character
    bool double_cells = false;     // the file is converted double-byte text
};

// Some literals are split, as "a\xff" "b", because a hex escape would take the following b as
// another digit. The input with a zero byte gives its length, 11, since it would otherwise end at
// the zero. In the flood of marks bytes run out before cells: "a" with three two-byte marks and
// \x0a is 8 bytes, and the marks left over join a blank on the next line.
const utf8_case utf8_cases[] = {
    {"characters of two to four bytes are stored as they come",
     "Привет, мир — naïve 中文 😀\n",
     {"Привет, мир — naïve 中文 😀\x0c", EOF_LINE}},
    {"a wide character at the edge moves to the next line",
     "abcd中e\n",
     {"abcd\x0a", "中e\x0c", EOF_LINE},
     {},
     5},
    {"a wide character that ends at the edge fills the line",
     "abc中\n",
     {"abc中", "\x0c", EOF_LINE},
     {},
     5},
    {"a four-byte wide character at the edge of a window of two",
     "a😀b",
     {"a\x0a", "😀", "b\x0d"},
     {},
     2},
    {"a combining mark after a full line joins its last character",
     "abce" + ACUTE + "f\n",
     {"abce" + ACUTE, "f\x0c", EOF_LINE},
     {},
     4},
    {"a combining mark at a line's start joins a blank",
     ACUTE + "x\n",
     {" " + ACUTE + "x\x0c", EOF_LINE}},
    {"a flood of combining marks ends lines before their room overflows",
     "a" + ACUTE + ACUTE + ACUTE + ACUTE + ACUTE + ACUTE + ACUTE,
     {"a" + ACUTE + ACUTE + ACUTE + "\x0a", " " + ACUTE + ACUTE + ACUTE + "\x0a",
      " " + ACUTE + EOF_LINE},
     {},
     2},
    {"bytes of no character are kept, each a character of its own",
     "a\xff" "b\xe3\x81z\xc0\xaf\xed\xa0\x80\n",
     {"a\xff" "b\xe3\x81z\xc0\xaf\xed\xa0\x80\x0c", EOF_LINE}},
    {"a byte of no character in two cells where ambiguous ones take two",
     "abc\xff",
     {"abc\x0a", "\xff\x0d"},
     {},
     4,
     false,
     false,
     2},
    {"a sequence cut by the input's end leaves the end mark",
     "ab\xe3\x81",
     {"ab\x0d"}},
    {"DEL is the house, raw or not",
     "a\x7f\n",
     {"a\xe2\x8c\x82\x0c", EOF_LINE}},
    {"-R: ESC is the left arrow, no line end code; a lone CR its note; zero the caret pair",
     std::string("a\x1b[1mb\rc\0d\n", 11),
     {"a←[1mb♪c\x08@d\x0c", EOF_LINE},
     {},
     80,
     false,
     true},
    {"-R: a picture that would not fit at the edge goes on the next line",
     "abc\x1b",
     {"abc\x0a", "←\x0d"},
     {},
     4,
     false,
     true,
     2},
    {"-A: runs name cells, not bytes",
     "中\x1b[31mx\x1b[m\n",
     {"中x\x0c", EOF_LINE},
     {"2:f1 3:plain", ""},
     80,
     true},
    {"-A: a wide character struck by itself is bold in both its cells",
     "名\b名前\b前\n",
     {"名前\x0c", EOF_LINE},
     {"0:b 4:plain", ""},
     80,
     true},
    {"-A: an underscore struck by a wide character underlines both its cells",
     "_\bオ_\bプ\n",
     {"オプ\x0c", EOF_LINE},
     {"0:u 4:plain", ""},
     80,
     true},
    {"-A: a two-byte character underlined after a plain one",
     "aé\b_\n",
     {"aé\x0c", EOF_LINE},
     {"1:u 2:plain", ""},
     80,
     true},
    {"-A: an overstrike of a full line's last wide character",
     "ab名\b名\n",
     {"ab名", "\x0c", EOF_LINE},
     {"2:b", "", ""},
     4,
     true},
    {"-A -R: an escape that takes no style is the left arrow and its text",
     "\x1b[2Jx",
     {"←[2Jx\x0d"},
     {""},
     80,
     true,
     true},
    {"converted double-byte text: every character above 7Fh in two cells, half-width kana in one",
     "abcé\nｱｲｳ\n",
     {"abc\x0a", "é\x0c", "ｱｲｳ\x0c", EOF_LINE},
     {},
     4,
     false,
     false,
     1,
     true},
    {"-A: bytes of no character that an escape sequence parted never make a character",
     "\xe5\x1b[31m\x9c\xb7x\n",
     {"\xe5\x9c\xef\xbf\xbdx\x0c", EOF_LINE},
     {"1:f1", "0:f1"},
     80,
     true},
    {"converted double-byte text with colours: runs at the cells of two-cell characters",
     "é\x1b[31mx\x1b[m\n",
     {"éx\x0c", EOF_LINE},
     {"2:f1 3:plain", ""},
     80,
     true,
     false,
     1,
     true},
};

// Each row gets a machine of its own, with its file and code page configured before the start.
TEST(Utf8Building, StoredLinesAndRunsForEachInput) {
    for (const utf8_case& c : utf8_cases) {
        SCOPED_TRACE(c.what);
        pc_config config;
        config.utf8_text = true;
        config.ambiguous_cells = c.ambiguous;
        pc_file file_config{"C:\\DOC.TXT", c.input};
        file_config.double_cells = c.double_cells;
        config.files.push_back(file_config);
        start_machine(config);
        ASSERT_TRUE(text_is_utf8());
        // The right edge is inclusive, so 80 columns end at 79.
        set_text_window(0, 0, static_cast<int16_t>(c.columns - 1), 24);
        // Both switches are set in every row, off as well as on, and before the first read_line,
        // which builds lines by them.
        settings.show_colours = c.colours ? 1 : 0;
        settings.raw_controls = c.raw ? 1 : 0;
        file_rec file = file_for(stream_open("DOC.TXT"), "DOC.TXT");
        std::vector<std::string> lines;
        std::vector<std::string> runs;
        for (text_pos line = read_line(&file); !pos_is_none(line); line = read_line(&file)) {
            lines.push_back(stored_text(line));
            runs.push_back(stored_runs(line));
            // The flags are read straight from the frame, so the line's own page must be mapped
            // first.
            ems_map(line.page);
            // The flags lie in the header before the text, so this index is negative.
            const uint8_t flags = line_text(line)[LINE_FLAGS - LINE_TEXT];
            EXPECT_EQ((flags & LINE_DOUBLE_CELLS) != 0, c.double_cells);
            // The limit is in bytes and counts the end mark; combining marks add bytes without
            // adding cells.
            EXPECT_LE(line_length(line), line_text_room(static_cast<uint16_t>(c.columns)));
        }
        EXPECT_EQ(shown(lines), shown(c.lines));
        // A list of one "" is not empty: it demands a single line without runs.
        if (!c.runs.empty()) {
            EXPECT_EQ(runs, c.runs);
        }
        EXPECT_FALSE(double_cell_text) << "set only while lines are built";
        EXPECT_TRUE(pc_faults().empty());
    }
}

}  // namespace
