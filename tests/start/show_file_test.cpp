// The pager shows a file: scenarios run on the emulated PC from start to end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/scenario.h"
#include "platform/dos.h"
#include "start/pager.h"

namespace {

// Compared rows are exactly 80 bytes, one per cell, so a double-byte character counts as two. The
// resize also cuts: an expected text longer than the width loses its tail.
std::string pad(std::string text, size_t width = 80) {
    text.resize(width, ' ');
    return text;
}

// Presses no key, so the pager is still waiting when the run stops; tests that need keys add them
// to the returned scenario.
scenario file_scenario(const std::string& data, bool dosv = false) {
    scenario s;
    s.machine.dosv = dosv;
    s.machine.files.push_back({"C:\\DOC.TXT", data});
    s.argv = {"TAVO", "DOC.TXT"};
    return s;
}

// The first rows the pager shows for a file, in both display modes: the
// stored lines' codes become the marker glyphs of the mode.
struct show_case {
    const char* what;
    std::string data;
    bool dosv;
    std::vector<std::string> rows;  // from row 0; the rest of the window must be blank
};

// The same byte can mean different things in the two modes: \x1b marks the end of the file in US
// mode but a CR LF line end under DOS/V. At the right edge, 79 letters leave only column 79, so a
// two-cell item does not fit: "-" fills that cell and the item opens the next row. A tab after 78
// letters runs to the stop at column 80, giving two blanks and putting "b" on the next row without
// a line-end glyph. "a\x1a" and "b" are separate literals because the hex escape would otherwise
// take in the "b".
const show_case show_cases[] = {
    {"empty file (US)", "", false, {"\x1b"}},
    {"empty file (DOS/V)", "", true, {"\x1f"}},
    {"abc LF (US)", "abc\n", false, {"abc\x19", "\x1b"}},
    {"abc LF (DOS/V)", "abc\n", true, {"abc\x07", "\x1f"}},
    {"CR LF in a file (US)", "a\r\nb", false, {"a\x19", "b\x1b"}},
    {"CR LF in a file (DOS/V)", "a\r\nb", true, {"a\x1b", "b\x1f"}},
    {"lone CR", "a\rb\n", false, {"a^Mb\x19", "\x1b"}},
    {"^Z in a named file", "a\x1a" "b", false, {"a^Zb\x1b"}},
    {"form feed ends the line", "a\fb", false, {"a^L", "b\x1b"}},
    {"tab", "\tx\n", false, {"        x\x19", "\x1b"}},
    {"tab reaching the last column", std::string(78, 'a') + "\tb", false,
     {std::string(78, 'a') + "  ", "b\x1b"}},
    {"caret pair that would start in the last cell", std::string(79, 'a') + "\x01",
     false, {std::string(79, 'a') + "-", "^A\x1b"}},
    {"double-byte character that would start in the last cell",
     std::string(79, 'a') + "\x82\xa0", true, {std::string(79, 'a') + "-", "\x82\xa0\x1f"}},
    {"the same bytes without DOS/V are single cells", std::string(79, 'a') + "\x82\xa0",
     false, {std::string(79, 'a') + "\x82", "\xa0\x1b"}},
    {"a line exactly as wide as the window", std::string(80, 'a') + "\n", false,
     {std::string(80, 'a'), "\x19", "\x1b"}},
    {"a double-byte character cut by the end of the file", "ab\x82", true, {"ab\x1f"}},
};

TEST(ShowFile, FirstScreenInBothModes) {
    for (const show_case& c : show_cases) {
        SCOPED_TRACE(c.what);
        scenario_result r = run_scenario(file_scenario(c.data, c.dosv));
        ASSERT_TRUE(r.waiting) << r.crash;
        // Rows 0 to 23 hold text; row 24 is the status row and has its own test.
        for (size_t row = 0; row < 24; ++row) {
            std::string expected = row < c.rows.size() ? c.rows[row] : "";
            EXPECT_EQ(r.real_rows[row], pad(expected)) << "row " << row;
        }
    }
}

TEST(ShowFile, TabSizeFourForListedSuffixes) {
    struct tab_case {
        const char* name;
        const char* listed;
        const char* first_row;
    };
    // The names are in upper case and the list in lower case, so X.C and X.CPP get size 4 only if
    // case is ignored. TXT is not listed and MAKEFILE has no suffix, so both keep stops of 8 and
    // "x" lands in column 8 instead of 4.
    const tab_case cases[] = {
        {"X.C", "c h cpp awk", "    x\x19"},
        {"X.CPP", "c h cpp awk", "    x\x19"},
        {"X.TXT", "c h cpp awk", "        x\x19"},
        {"MAKEFILE", "c h cpp awk", "        x\x19"},
    };
    for (const tab_case& c : cases) {
        SCOPED_TRACE(c.name);
        scenario s;
        s.machine.files.push_back({std::string("C:\\") + c.name, "\tx\n"});
        s.machine.environment.push_back(std::string("TAVO4TAB=") + c.listed);
        s.argv = {"TAVO", c.name};
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_EQ(r.real_rows[0], pad(c.first_row));
    }
}

TEST(ShowFile, StandardInputDropsCarriageReturnsAndEndsAtCtrlZ) {
    scenario s;
    s.machine.stdin_is_file = true;
    // The literal is split after \x1a because "c" is a hex digit and would join the escape. Unlike
    // in a named file, where ^Z shows as a caret pair, here it ends the text, so "c" must not
    // appear.
    s.machine.stdin_data = "a\r\nb\x1a" "c\n";
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.crash;
    EXPECT_EQ(r.real_rows[0], pad("a\x19"));
    EXPECT_EQ(r.real_rows[1], pad("b\x1b"));
    EXPECT_EQ(r.real_rows[24].substr(0, 7), "<STDIN>");
}

TEST(ShowFile, StatusRowShowsTitleTopLineAndCount) {
    std::string data;
    for (int i = 0; i < 30; ++i) data += "line\n";
    scenario_result r = run_scenario(file_scenario(data));
    ASSERT_TRUE(r.waiting) << r.crash;
    // All 31 stored lines (the last holds the end-of-file mark) are loaded
    // while the user is idle; the count is stored lines minus one.
    EXPECT_EQ(r.real_rows[24], pad("DOC.TXT" + std::string(65, ' ') + "1/   30"));
    EXPECT_EQ(r.real_attrs[24][0], 0x70);   // title
    // The title's 7 characters and 65 blanks put the status at column 72. It ends at column 78,
    // and column 79 stays blank.
    EXPECT_EQ(r.real_attrs[24][72], 0x0F);  // status
}

TEST(ShowFile, QuitKeysEndWithTheScreenGivenBack) {
    struct quit_case {
        const char* what;
        key pressed;
    };
    const quit_case cases[] = {{"q", key_for_char('q')}, {"Esc", KEY_ESC}, {"Alt+F4", KEY_ALT_F4}};
    for (const quit_case& c : cases) {
        SCOPED_TRACE(c.what);
        scenario s = file_scenario("abc\n");
        // Each cell holds the character in its low byte and the attribute, here 7, in its high
        // byte. A screen full of dots makes any row that is not given back visible.
        s.machine.initial_cells.assign(80 * 25, static_cast<uint16_t>('.' | 0x0700));
        s.machine.cursor_row = 7;
        s.machine.cursor_column = 9;
        press(s.machine, 200000, c.pressed);
        scenario_result r = run_scenario(s);
        ASSERT_FALSE(r.waiting) << r.crash;
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.real_rows[0], std::string(80, '.'));
        EXPECT_EQ(r.real_rows[24], std::string(80, '.'));
        EXPECT_EQ(r.cursor_row, 7);
        EXPECT_EQ(r.cursor_column, 9);
        EXPECT_EQ(r.cursor_shape, 0x0607);
        EXPECT_EQ(r.ems_handles_open, 0);
    }
}

TEST(ShowFile, UnknownKeysChangeNothing) {
    scenario s = file_scenario("abc\n");
    press_key(s.machine, 200000, 0x3C, 0);    // F2
    press_key(s.machine, 400000, 0x2D, 'x');  // no command
    scenario_result r = run_scenario(s);
    // The reference is a run of the same file without keys; comparing all rows covers the status
    // row too.
    scenario_result before = run_scenario(file_scenario("abc\n"));
    ASSERT_TRUE(r.waiting) << r.crash;
    EXPECT_EQ(r.real_rows, before.real_rows);
}

}  // namespace

namespace {

TEST(ShowFile, LongFileIsWalkedToItsEndAndCounted) {
    // More stored lines than 16 bits can count.
    std::string data;
    for (int i = 0; i < 200000; ++i) data += "x\n";
    scenario s = file_scenario(data);
    // An EMS page is 16 KB, so this gives 8 MB, far more than conventional memory could offer for
    // the 200001 stored lines.
    s.machine.ems_pages = 512;
    press(s.machine, 100000, key_for_char('G'));
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(r.real_rows[23], pad("\x1b"));  // the end-of-file line on the last text row
    EXPECT_EQ(r.real_rows[22], pad("x\x19"));
    // The last of the 200001 stored lines sits on row 23, so the top line is 200001 - 23 = 199978,
    // and the count is one less than the stored lines.
    EXPECT_EQ(r.real_rows[24], pad("DOC.TXT" + std::string(59, ' ') + "199978/200000"));
}

TEST(ShowFile, CountGrowsWhileTheUserIsIdle) {
    std::string data;
    for (int i = 0; i < 100000; ++i) data += "some text of a line\n";
    scenario s = file_scenario(data);
    s.machine.ems_pages = 512;
    s.machine.settle_us = 300000;  // stop looking before the whole file is stored
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    // A count of up to five digits is right-aligned in columns 74 to 78, and stol skips the blanks
    // before it. A complete count of 100000 would need six columns and be read here as "00000",
    // which fails the lower bound below.
    const std::string count = r.real_rows[24].substr(74, 5);
    const long shown = std::stol(count);
    // More than one screen of lines must be stored, which shows that loading went on after the
    // first display.
    EXPECT_GT(shown, 24);
    EXPECT_LT(shown, 100000);
}

TEST(ShowFile, PaletteAndScreenFoundAtStartComeBack) {
    scenario s = file_scenario("abc\n");
    // The -B option asks for a blue background, which gives the palette check something to
    // restore.
    s.argv = {"TAVO", "-B", "DOC.TXT"};
    s.machine.initial_rows = {"C:\\>TAVO -B DOC.TXT"};
    s.machine.cursor_row = 1;
    press(s.machine, 200000, key_for_char('q'));
    // The baseline is the same machine running a program that returns at once, so it shows what
    // the machine leaves behind by itself. It copies s.machine, so every change to the machine has
    // to come before this line.
    scenario_result before = run_scenario_with(scenario{s.machine, {"X"}}, [](int, char**) {
        return 0;
    });
    scenario_result r = run_scenario(s);
    ASSERT_EQ(r.end, pc_end::exited) << r.describe();
    EXPECT_EQ(r.palette, before.palette);
    EXPECT_EQ(r.real_rows, before.real_rows);
    EXPECT_EQ(r.cursor_row, 1);
    EXPECT_TRUE(r.int15_restored);
    EXPECT_EQ(r.ems_handles_open, 0);
    // Compared with the baseline and not with zero, since blocks may be allocated without the
    // pager's doing.
    EXPECT_EQ(r.dos_blocks_allocated, before.dos_blocks_allocated);
}

}  // namespace

namespace {

void exit_handler_of_test() {}

// A run time whose exit list is already full: the hook cannot register its
// removal, so the program stops before it changes anything.
int main_with_full_exit_list(int argc, char** argv) {
    // The call in the condition does the work: each success takes one more place for the same
    // handler, and the first nonzero result means the list is full. The loop ends only because the
    // list has a limit.
    while (register_exit_handler(exit_handler_of_test) == 0) {
    }
    // Runs under the same run time, so the pager's own registration finds no place left.
    return tavo_main(argc, argv);
}

TEST(ShowFile, HookThatCannotRegisterEndsWithCodeThree) {
    scenario s = file_scenario("abc\n");
    s.machine.initial_rows = {"C:\\>TAVO DOC.TXT"};
    s.machine.cursor_row = 1;
    scenario_result r = run_scenario_with(s, main_with_full_exit_list);
    EXPECT_EQ(r.end, pc_end::aborted) << r.describe();
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.stderr_text,
              "Assertion failed: scankey_init() == 0, file tavo1st, line 434\r\n"
              "\r\nAbnormal program termination\r\n");
    // The message stays on the console below the command line.
    EXPECT_EQ(r.real_row(0), "C:\\>TAVO DOC.TXT");
    // The cursor started on row 1, so the message begins there and leaves the command line on row
    // 0 untouched.
    EXPECT_EQ(r.real_row(1), "Assertion failed: scankey_init() == 0, file tavo1st, line 434");
    EXPECT_TRUE(r.int15_restored);
}

}  // namespace
