// Bad input on the emulated PC: names that cannot be opened, files that are
// no text, lines longer than memory, text cut inside a character, and memory
// running out. Each has a defined answer, and the pager stays responsive and
// ends cleanly after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/scenario.h"

namespace {

// ---- Screens ---------------------------------------------------------------------

constexpr int COLUMNS = 80;
constexpr int LAST_TEXT_ROW = 23;
constexpr int STATUS_ROW = 24;

// The marks of the US display: line end, end of input, continued line.
constexpr char LF_MARK = '\x19';
constexpr char EOF_MARK = '\x1b';
constexpr char CONTINUED_MARK = '-';
// The same under DOS/V.
constexpr char DOSV_LF_MARK = '\x07';
constexpr char DOSV_EOF_MARK = '\x1f';

const std::string KANA_A = "\x82\xa0";  // a double-byte character

std::string pad(std::string text, size_t width = COLUMNS) {
    text.resize(width, ' ');
    return text;
}

// The status row's right end: the top line's number and the count.
std::string status_numbers(const scenario_result& r) {
    const std::string row = r.real_row(STATUS_ROW);
    const size_t slash = row.rfind('/');
    if (slash == std::string::npos) return "";
    size_t start = row.find_last_of(' ', slash);
    start = start == std::string::npos ? 0 : start + 1;
    std::string numbers = row.substr(start);
    std::string squeezed;
    for (const char c : numbers)
        if (c != ' ') squeezed += c;
    return squeezed;
}

// What every run must give back at its end: every handle, block and stream,
// the keyboard's vector, and no fault noticed.
void expect_resources_back(const scenario_result& r, const scenario_result& baseline) {
    EXPECT_EQ(r.end, pc_end::exited) << r.describe();
    EXPECT_EQ(r.ems_handles_open, 0);
    EXPECT_EQ(r.dos_blocks_allocated, baseline.dos_blocks_allocated);
    EXPECT_EQ(r.heap_blocks_allocated, baseline.heap_blocks_allocated);
    EXPECT_EQ(r.streams_open, 0u);
    EXPECT_TRUE(r.int15_restored);
    EXPECT_TRUE(r.faults.empty()) << r.describe();
}

// The state a run must leave at an ordinary end: it ended by itself, with
// exit code 0, everything given back and the screen found at start back.
void expect_clean_end(const scenario_result& r, const scenario_result& baseline) {
    expect_resources_back(r, baseline);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.real_rows, baseline.real_rows);
}

// The machine as a run of a program that does nothing leaves it.
scenario_result baseline_of(const scenario& s) {
    return run_scenario_with(scenario{s.machine, {"X"}}, [](int, char**) { return 0; });
}

scenario file_scenario(const std::string& data, bool dosv = false) {
    scenario s;
    s.machine.dosv = dosv;
    s.machine.files.push_back({"C:\\DOC.TXT", data});
    s.machine.initial_rows = {"C:\\>TAVO DOC.TXT"};
    s.machine.cursor_row = 1;
    s.argv = {"TAVO", "DOC.TXT"};
    return s;
}

// Keys from `at_us` on, 200 ms apart; returns the moment after the last.
uint64_t keys(scenario& s, uint64_t at_us, const std::vector<key>& pressed) {
    for (const key& k : pressed) {
        press(s.machine, at_us, k);
        at_us += 200000;
    }
    return at_us;
}

const key QUIT = key_for_char('q');
const key LAST_LINE = key_for_char('G');
const key LINE_UP = key_for_char('k');
// Going to the last line reads the whole file first and takes the keys that
// come meanwhile; the keys after it wait this long.
constexpr uint64_t LOADING_US = 4000000;

// ---- Names that cannot be opened ------------------------------------------------------------

scenario tree_scenario(const std::string& name) {
    scenario s;
    s.machine.files = {
        {"C:\\README.TXT", "read me\n"},
        {"C:\\DOCS\\", ""},
        {"C:\\DOCS\\A.TXT", "first\n"},
        {"C:\\DOCS\\B.TXT", "second\n"},
    };
    s.machine.initial_rows = {"C:\\>TAVO"};
    s.machine.cursor_row = 1;
    s.argv = {"TAVO", name};
    return s;
}

// A name that matches nothing: the selector finds no entry, so it does not
// open; the run ends at once with exit code 1 and DOS's reason, which stays
// on the screen under the command.
TEST(BadInput, MissingFileEndsWithItsReason) {
    struct missing_case {
        const char* name;
        const char* message;
    };
    const missing_case cases[] = {
        {"NOSUCH.TXT", "tavo: NOSUCH.TXT: File not found"},
        {"NODIR\\X.TXT", "tavo: NODIR\\X.TXT: Path not found"},
        {"C:\\DOCS\\NONE.TXT", "tavo: C:\\DOCS\\NONE.TXT: File not found"},
    };
    for (const missing_case& c : cases) {
        SCOPED_TRACE(c.name);
        scenario s = tree_scenario(c.name);
        scenario_result r = run_scenario(s);
        expect_resources_back(r, baseline_of(s));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.stderr_text, std::string(c.message) + "\r\n");
        EXPECT_EQ(r.real_row(1), c.message);
        EXPECT_EQ(r.current_directory_c, "");
    }
}

// The entries the selector's box lists, from its first row on.
std::vector<std::string> listed_entries(const scenario_result& r) {
    constexpr int BOX_TEXT = COLUMNS - 16 + 2;
    std::vector<std::string> listed;
    for (int row = 1; row <= LAST_TEXT_ROW - 1; ++row) {
        std::string text = r.real_rows[row].substr(BOX_TEXT, 13);
        text = text.substr(0, text.find_last_not_of(' ') + 1);
        if (text.empty()) break;
        listed.push_back(text);
    }
    return listed;
}

// A directory, or a name with wildcards, cannot be opened as a file: the
// selector opens on what it names.
TEST(BadInput, UnopenableNameOpensTheSelector) {
    struct selector_case {
        const char* name;
        std::vector<std::string> entries;
        const char* directory;  // current while the selector is open
    };
    const selector_case cases[] = {
        {"DOCS", {".", "..", "A       .TXT", "B       .TXT"}, "DOCS"},
        {"DOCS\\", {".", "..", "A       .TXT", "B       .TXT"}, "DOCS"},
        {"*.TXT", {"README  .TXT"}, ""},
        {"DOCS\\B*.*", {"B       .TXT"}, "DOCS"},
    };
    for (const selector_case& c : cases) {
        SCOPED_TRACE(c.name);
        scenario s = tree_scenario(c.name);
        scenario_result shown = run_scenario(s);
        ASSERT_TRUE(shown.waiting) << shown.describe();
        EXPECT_EQ(listed_entries(shown), c.entries);
        EXPECT_EQ(shown.current_directory_c, c.directory);
        press(s.machine, 300000, KEY_ESC);
        scenario_result r = run_scenario(s);
        expect_clean_end(r, baseline_of(s));
        EXPECT_EQ(r.current_directory_c, "");  // the directory of the start is current again
    }
}

// A file chosen in the selector opened on a directory is shown, and the run
// ends cleanly from there.
TEST(BadInput, FileChosenInADirectoryIsShown) {
    scenario s = tree_scenario("DOCS");
    uint64_t t = keys(s, 300000, {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER});
    scenario_result chosen = run_scenario(s);
    ASSERT_TRUE(chosen.waiting) << chosen.describe();
    EXPECT_EQ(chosen.real_rows[0], pad(std::string("second") + LF_MARK));
    EXPECT_EQ(chosen.real_row(STATUS_ROW).substr(0, 5), "B.TXT");

    keys(s, t, {QUIT});
    scenario_result r = run_scenario(s);
    expect_clean_end(r, baseline_of(s));
    EXPECT_EQ(r.current_directory_c, "");
}

// ---- Files that are no text ------------------------------------------------------------------

// Every byte becomes cells; a NUL is ^@ also with raw controls, so that no
// stored line ends early. The text can be searched, and the run ends cleanly.
TEST(BadInput, BinaryFileWithNulBytes) {
    const std::string data(
        "\x00\x01"
        "ABC\x00\xff\x7f\x1a\x00\n\x00",
        12);
    struct binary_case {
        const char* what;
        std::vector<std::string> argv;
        std::string first_row;
    };
    const binary_case cases[] = {
        {"caret form", {"TAVO", "DOC.TXT"}, std::string("^@^AABC^@\xff\x7f^Z^@") + LF_MARK},
        // Raw controls show their own glyphs; the NUL keeps its caret form.
        {"raw controls",
         {"TAVO", "-R", "DOC.TXT"},
         std::string("^@\x01"
                     "ABC^@\xff\x7f\x1a^@") +
             LF_MARK},
    };
    for (const binary_case& c : cases) {
        SCOPED_TRACE(c.what);
        scenario s = file_scenario(data);
        s.argv = c.argv;
        scenario_result shown = run_scenario(s);
        ASSERT_TRUE(shown.waiting) << shown.describe();
        EXPECT_EQ(shown.real_rows[0], pad(c.first_row));
        EXPECT_EQ(shown.real_rows[1], pad(std::string("^@") + EOF_MARK));

        uint64_t t = type_text(s.machine, 300000, "/ABC\r");
        keys(s, t, {KEY_DOWN, QUIT});
        scenario_result r = run_scenario(s);
        expect_clean_end(r, baseline_of(s));
    }
}

// ---- A very long line ---------------------------------------------------------------------------

// Digits 0 to 9 over and over: a line of the file with no line end.
std::string digits_line(size_t length) {
    std::string line(length, '0');
    for (size_t i = 0; i < length; ++i) line[i] = static_cast<char>('0' + i % 10);
    return line;
}

// A line of a million bytes, with memory enough: it is stored whole as full
// rows, and the end of the text shows its last cells and the end mark.
TEST(BadInput, VeryLongLineIsStoredWhole) {
    constexpr size_t LENGTH = 1000000;  // 12500 rows of 80 cells
    scenario s = file_scenario(digits_line(LENGTH));
    s.machine.ems_pages = 256;
    uint64_t t = keys(s, 300000, {LAST_LINE}) + LOADING_US;
    scenario_result shown = run_scenario(s);
    ASSERT_TRUE(shown.waiting) << shown.describe();
    EXPECT_EQ(shown.real_rows[LAST_TEXT_ROW], pad(std::string(1, EOF_MARK)));
    EXPECT_EQ(shown.real_rows[LAST_TEXT_ROW - 1], digits_line(COLUMNS));
    EXPECT_EQ(status_numbers(shown), "12478/12500");

    keys(s, t, {LINE_UP, QUIT});
    scenario_result r = run_scenario(s);
    expect_clean_end(r, baseline_of(s));
}

// ---- Memory exhausted ------------------------------------------------------------------------

// More text than memory (a small EMS fills, then DOS's memory): the text
// ends at the last line that could be stored, and says so. From then on the
// count carries a mark; on the last line the message stands in the title's
// place, in the display's language. The lines themselves are the file's, and
// the pager still moves, searches and quits.
TEST(BadInput, MemoryExhaustedEndsTheTextVisibly) {
    struct memory_case {
        const char* what;
        std::string data;
        bool dosv;
        std::string message;
    };
    std::string many_lines;
    for (int i = 0; i < 40000; ++i) many_lines += "line " + std::to_string(i) + "\n";
    const std::string english = "Memory full: the text ends here";
    // メモリ不足: テキストはここまでです
    const std::string japanese =
        "\x83\x81\x83\x82\x83\x8A\x95\x73\x91\xAB: \x83\x65\x83\x4C\x83\x58\x83\x67"
        "\x82\xCD\x82\xB1\x82\xB1\x82\xDC\x82\xC5\x82\xC5\x82\xB7";
    const memory_case cases[] = {
        {"one very long line", digits_line(4000000), false, english},
        {"many short lines", many_lines, false, english},
        {"many short lines under DOS/V", many_lines, true, japanese},
    };
    for (const memory_case& c : cases) {
        SCOPED_TRACE(c.what);
        scenario s = file_scenario(c.data, c.dosv);
        s.machine.ems_pages = 8;
        s.machine.memory_block_limit = 0x30000;
        uint64_t t = keys(s, 300000, {LAST_LINE}) + LOADING_US;
        scenario_result at_end = run_scenario(s);
        ASSERT_TRUE(at_end.waiting) << at_end.describe();
        const std::string status = at_end.real_rows[STATUS_ROW];
        EXPECT_EQ(status.substr(0, c.message.size()), c.message);
        EXPECT_EQ(status.substr(COLUMNS - 2), "+ ");  // the mark ends the count's field
        const std::string numbers = status_numbers(at_end);
        ASSERT_EQ(numbers.back(), '+');
        const long top = std::stol(numbers);
        const long count = std::stol(numbers.substr(numbers.find('/') + 1));
        EXPECT_LT(count, 40000);  // the text was cut
        const char end_mark = c.dosv ? DOSV_EOF_MARK : EOF_MARK;
        for (int row = 0; row <= LAST_TEXT_ROW; ++row) {
            EXPECT_EQ(at_end.real_rows[row].find(end_mark), std::string::npos) << "row " << row;
            EXPECT_NE(at_end.real_row(row), "") << "row " << row;
        }
        if (c.data == many_lines) {
            // The stored lines are numbered from 0: the last one is line `count`.
            const char lf_mark = c.dosv ? DOSV_LF_MARK : LF_MARK;
            EXPECT_EQ(at_end.real_row(LAST_TEXT_ROW), "line " + std::to_string(count) + lf_mark);
        }
        EXPECT_EQ(at_end.stderr_text, "");

        // k moves the window one line up, the title comes back and the mark
        // stays; a search for text past the cut finds nothing and leaves it
        // there; q ends the run.
        t = keys(s, t, {LINE_UP});
        scenario_result up = run_scenario(s);
        ASSERT_TRUE(up.waiting) << up.describe();
        EXPECT_EQ(up.real_rows[1], at_end.real_rows[0]);
        EXPECT_EQ(up.real_rows[STATUS_ROW].substr(0, 7), "DOC.TXT");
        EXPECT_EQ(status_numbers(up), std::to_string(top - 1) + "/" +
                                           std::to_string(count) + "+");
        t = type_text(s.machine, t, "/zzz\r");
        scenario_result searched = run_scenario(s);
        ASSERT_TRUE(searched.waiting) << searched.describe();
        EXPECT_EQ(searched.real_rows[1], at_end.real_rows[0]);
        keys(s, t, {QUIT});
        scenario_result r = run_scenario(s);
        expect_clean_end(r, baseline_of(s));
    }
}

// Not even the first line can be stored: the file is given up and the run
// ends as if the user had quit.
TEST(BadInput, NoMemoryForTheFirstLine) {
    scenario s = file_scenario("some text\n");
    s.machine.ems_present = false;
    s.machine.memory_block_limit = 0x1000;
    scenario_result r = run_scenario(s);
    expect_clean_end(r, baseline_of(s));
    EXPECT_EQ(r.stderr_text, "");
}

// ---- Carriage returns only --------------------------------------------------------------------

// In a named file every lone CR is a caret M; forty of them fill a row, and
// the end mark follows on a row of its own. Standard input drops them all.
TEST(BadInput, FileOfCarriageReturnsOnly) {
    struct cr_case {
        const char* what;
        size_t count;
        bool standard_input;
        std::vector<std::string> rows;
    };
    std::string full_row;
    for (int i = 0; i < 40; ++i) full_row += "^M";
    const cr_case cases[] = {
        {"one", 1, false, {std::string("^M") + EOF_MARK}},
        {"a row full", 40, false, {full_row, std::string(1, EOF_MARK)}},
        {"one more than a row", 41, false, {full_row, std::string("^M") + EOF_MARK}},
        {"three rows", 120, false, {full_row, full_row, full_row, std::string(1, EOF_MARK)}},
        {"through standard input", 120, true, {std::string(1, EOF_MARK)}},
    };
    for (const cr_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data(c.count, '\r');
        scenario s = file_scenario(data);
        if (c.standard_input) {
            s.argv = {"TAVO"};
            s.machine.stdin_is_file = true;
            s.machine.stdin_data = data;
        }
        scenario_result shown = run_scenario(s);
        ASSERT_TRUE(shown.waiting) << shown.describe();
        for (size_t row = 0; row < 6; ++row) {
            const std::string expected = row < c.rows.size() ? c.rows[row] : "";
            EXPECT_EQ(shown.real_rows[row], pad(expected)) << "row " << row;
        }
        keys(s, keys(s, 300000, {LAST_LINE}) + LOADING_US, {LINE_UP, QUIT});
        expect_clean_end(run_scenario(s), baseline_of(s));
    }
}

// ---- Shift-JIS cut inside a character
// ------------------------------------------------------------

TEST(BadInput, ShiftJisCutInsideACharacter) {
    struct cut_case {
        const char* what;
        std::string data;
        bool dosv;
        std::vector<std::string> rows;
    };
    const cut_case cases[] = {
        // The end of the file in place of the trail byte: the end mark
        // stands where the lead byte was.
        {"the file ends after a lead byte",
         "ab" + KANA_A + "\x82",
         true,
         {"ab" + KANA_A + DOSV_EOF_MARK}},
        {"a lead byte alone", "\x82", true, {std::string(1, DOSV_EOF_MARK)}},
        // A character that would start in the last cell moves to the next row
        // whole, the row it left marked as continued.
        {"a character cut by the window's edge",
         std::string(79, 'a') + KANA_A + "b\n",
         true,
         {std::string(79, 'a') + CONTINUED_MARK, KANA_A + "b" + DOSV_LF_MARK,
          std::string(1, DOSV_EOF_MARK)}},
        // Without DOS/V there are no double-byte characters: every byte is a cell.
        {"the same bytes in US mode", "ab\x82", false, {std::string("ab\x82") + EOF_MARK}},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.what);
        scenario s = file_scenario(c.data, c.dosv);
        scenario_result shown = run_scenario(s);
        ASSERT_TRUE(shown.waiting) << shown.describe();
        for (size_t row = 0; row < 4; ++row) {
            const std::string expected = row < c.rows.size() ? c.rows[row] : "";
            EXPECT_EQ(shown.real_rows[row], pad(expected)) << "row " << row;
        }
        uint64_t t = type_text(s.machine, 300000, "/b\r");
        keys(s, t, {QUIT});
        expect_clean_end(run_scenario(s), baseline_of(s));
    }
}

// A zero byte after a lead byte is stored as that character's trail byte, so
// the stored text ends early there: the row shows the lead byte alone and
// loses the rest of the line. Found by the line-building fuzz target; the
// sound answer is a stored line with no zero byte inside, whatever the
// bytes around it.
TEST(BadInput, ZeroByteAfterALeadByte) {
    // No character has a control code as its second byte: the lead byte
    // shows alone as '?', and the zero byte and the rest of the line follow.
    scenario s = file_scenario(std::string("a\x82\0"
                                           "bc\n",
                                           6),
                               true);
    scenario_result shown = run_scenario(s);
    ASSERT_TRUE(shown.waiting) << shown.describe();
    EXPECT_EQ(shown.real_row(0), "a?^@bc\x07");
    // A line end right after a lead byte still ends the line.
    scenario_result line_end = run_scenario(file_scenario("a\x82\nb", true));
    ASSERT_TRUE(line_end.waiting) << line_end.describe();
    EXPECT_EQ(line_end.real_row(0), "a?\x07");
    EXPECT_EQ(line_end.real_row(1), "b\x1f");
}

}  // namespace
