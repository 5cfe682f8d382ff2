// The whole program on the emulated PC with a UTF-8 display: texts of
// every script show as the file holds them, in the cells a terminal gives
// their characters; a UTF-8 name stands in the title; typed UTF-8 is
// searched for and found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/scenario.h"

namespace {

constexpr uint8_t PLAIN = 0x0F, HIGHLIGHTED = 0xF0;
constexpr int STATUS_ROW = 24;
const std::string LINE_END = "↓";  // the mark after a line's text

scenario utf8_file(const std::string& data, uint8_t ambiguous = 1) {
    scenario s;
    s.machine.utf8_text = true;
    s.machine.ambiguous_cells = ambiguous;
    s.machine.files.push_back({"C:\\DOC.TXT", data});
    s.argv = {"TAVO", "DOC.TXT"};
    return s;
}

scenario_result run(const scenario& s) {
    scenario_result r = run_scenario(s);
    EXPECT_TRUE(r.waiting) << r.describe();
    EXPECT_TRUE(r.faults.empty()) << r.describe();
    return r;
}

// The first column at or after `from` whose cell shows `text`; -1 if none.
int column_of(const scenario_result& r, int row, const std::string& text, int from = 0) {
    const std::vector<std::string>& cells = r.cells.at(static_cast<size_t>(row));
    for (size_t column = static_cast<size_t>(from); column < cells.size(); column++) {
        if (cells[column] == text) return static_cast<int>(column);
    }
    return -1;
}

// ---- Texts of every script ------------------------------------------------------------

struct shown_case {
    const char* text;
    uint8_t ambiguous;  // the cells the display gives an East Asian Ambiguous character
    int cells;          // the cells the text takes: its line-end mark stands in the next
};

const shown_case shown_cases[] = {
    {"Привет, мир — naïve café, Ελληνικά", 1, 34},
    {"Привет, мир — naïve café, Ελληνικά", 2, 52},  // Cyrillic and Greek are ambiguous
    {"中文字符和日本語のテキスト、한국어도", 1, 36},
    {"emoji: 😀 👍 and ✓ ✗ ★", 1, 22},
    {"emoji: 😀 👍 and ✓ ✗ ★", 2, 23},
    {"※注意 ○× → ①", 1, 12},
    {"※注意 ○× → ①", 2, 17},
    // A byte of no character and a bidi control show as U+FFFD, in its cells.
    {"a\xFF"
     "b\xE2\x80\xAE"
     "c",
     1, 5},
    {"a\xFF"
     "b\xE2\x80\xAE"
     "c",
     2, 7},
};

TEST(utf8_screen, every_script_shows_as_the_file_holds_it) {
    for (const shown_case& c : shown_cases) {
        SCOPED_TRACE(std::string(c.text) + ", ambiguous " + std::to_string(c.ambiguous));
        scenario_result r = run(utf8_file("first\n" + std::string(c.text) + "\n", c.ambiguous));
        std::string shown = c.text;
        for (size_t at; (at = shown.find("\xFF")) != std::string::npos;) shown.replace(at, 1, "�");
        for (size_t at; (at = shown.find("\xE2\x80\xAE")) != std::string::npos;)
            shown.replace(at, 3, "�");
        EXPECT_EQ(r.row(1), shown + LINE_END);
        EXPECT_EQ(column_of(r, 1, LINE_END), c.cells);
        EXPECT_EQ(r.attrs[1][static_cast<size_t>(c.cells) - 1], PLAIN);
    }
}

// Frames drawn with box characters line up, wide characters in them too,
// where the display gives the box characters one cell.
TEST(utf8_screen, tables_line_up) {
    const std::vector<std::string> table = {"┌──┬──┐", "│ab│cd│", "├──┼──┤", "│中│文│", "└──┴──┘"};
    std::string data = "table\n";
    for (const std::string& line : table) data += line + "\n";
    scenario_result r = run(utf8_file(data));
    const std::vector<std::string> middles = {"┬", "│", "┼", "│", "┴"};
    const std::vector<std::string> rights = {"┐", "│", "┤", "│", "┘"};
    for (size_t row = 0; row < table.size(); row++) {
        SCOPED_TRACE(table[row]);
        const int r_row = static_cast<int>(row) + 1;
        EXPECT_EQ(r.row(r_row), table[row] + LINE_END);
        EXPECT_EQ(r.cells[row + 1][3], middles[row]);
        EXPECT_EQ(r.cells[row + 1][6], rights[row]);
        EXPECT_EQ(column_of(r, r_row, LINE_END), 7);
    }
    EXPECT_EQ(r.cells[4][1], "中");
    EXPECT_EQ(r.cells[4][2], "");  // its right half
}

// ---- The title -------------------------------------------------------------------

struct title_case {
    const char* what;
    std::string argument;
    uint16_t columns;
    std::string title;  // the status row's start
    int dot_column;     // the cell of the title's "."
};

// With 20 columns the title has room for eleven cells, with 19 for ten.
const title_case title_cases[] = {
    {"a name of wide characters", "日本.TXT", 80, "日本.TXT", 4},
    {"a name of two-byte characters", "Жук.TXT", 80, "Жук.TXT", 3},
    {"a path cut in its middle: \"...\" and its last eight cells", "C:\\中文\\日本AB.TXT", 20,
     "...本AB.TXT", 7},
    {"a wide character that would be cut is left out", "C:\\中文\\日本AB.TXT", 19, "...AB.TXT", 5},
};

TEST(utf8_screen, a_utf8_name_stands_in_the_title) {
    for (const title_case& c : title_cases) {
        SCOPED_TRACE(c.what);
        scenario s = utf8_file("text\n");
        s.machine.columns = c.columns;
        s.machine.files.push_back({"C:\\中文\\日本AB.TXT", "text\n"});
        s.machine.files.push_back({"C:\\日本.TXT", "text\n"});
        s.machine.files.push_back({"C:\\Жук.TXT", "text\n"});
        s.argv = {"TAVO", c.argument};
        scenario_result r = run(s);
        EXPECT_EQ(r.row(STATUS_ROW).substr(0, c.title.size() + 1), c.title + " ");
        EXPECT_EQ(column_of(r, STATUS_ROW, ".", 3), c.dot_column);
    }
}

// ---- Searching for typed UTF-8 -----------------------------------------------------------

// "line 1" to "line 80"; three lines further down carry words in other scripts.
scenario search_file() {
    std::string data;
    for (int i = 1; i <= 80; i++) {
        data += "line " + std::to_string(i);
        if (i == 40) data += " say Привет";
        if (i == 50) data += " smile 😀 ok";
        if (i == 60) data += " 日本語 text";
        data += "\n";
    }
    return utf8_file(data);
}

// The rows of the window that are highlighted, by their text.
std::vector<std::string> highlighted(const scenario_result& r) {
    std::vector<std::string> rows;
    for (int row = 0; row < STATUS_ROW; row++) {
        if (r.attrs[static_cast<size_t>(row)][0] == HIGHLIGHTED) rows.push_back(r.row(row));
    }
    return rows;
}

struct search_case {
    const char* pattern;  // typed after "/", a key word for each byte
    const char* found;    // the highlighted line
};

const search_case search_cases[] = {
    {"Привет", "line 40 say Привет↓"},
    {"😀", "line 50 smile 😀 ok↓"},
    {"日本語", "line 60 日本語 text↓"},
    {"e 😀 o", "line 50 smile 😀 ok↓"},
};

TEST(utf8_screen, typed_utf8_is_searched_for_and_found) {
    for (const search_case& c : search_cases) {
        SCOPED_TRACE(c.pattern);
        scenario s = search_file();
        typist keys{s};
        keys.type("/").type(c.pattern);
        // The prompt, on the window's last row, shows the pattern as typed.
        scenario typing = s;
        scenario_result r = run(typing);
        EXPECT_EQ(r.row(STATUS_ROW - 1), std::string("Search Forward :") + c.pattern);
        keys.type("\r");
        r = run(s);
        EXPECT_EQ(highlighted(r), std::vector<std::string>{c.found});
    }
}

// ---- Cells kept and given back -----------------------------------------------------------

// A prompt saves the cells of its row and puts them back, wide characters
// whole; the screen found at start comes back when the pager ends.
TEST(utf8_screen, cells_under_a_prompt_and_at_start_come_back) {
    std::string data;
    for (int i = 1; i <= 23; i++) data += "line " + std::to_string(i) + "\n";
    data += "中文字符 😀 ※\n";
    scenario s = utf8_file(data);
    s.machine.initial_rows = {"C:\\>TAVO DOC.TXT 中文"};
    s.machine.cursor_row = 1;
    typist keys{s};
    keys.type("/").type("中x").press(KEY_ESC);
    scenario_result r = run(s);
    EXPECT_EQ(r.row(23), "中文字符 😀 ※↓");
    EXPECT_EQ(column_of(r, 23, "※"), 12);
    keys.type("q");
    r = run_scenario(s);
    EXPECT_EQ(r.end, pc_end::exited) << r.describe();
    EXPECT_EQ(r.real_row(0), "C:\\>TAVO DOC.TXT 中文");
    EXPECT_TRUE(r.faults.empty()) << r.describe();
}

}  // namespace
