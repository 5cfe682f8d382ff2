// Searching in the whole program on the emulated PC: / and ? with the
// highlighting of matching lines, n and N, aborts, and what survives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/scenario.h"

namespace {

constexpr key ENTER = KEY_ENTER;
constexpr key ESC = KEY_ESC;
const key CTRL_G = key_for_char('\x07');
constexpr key TAB = KEY_TAB;
constexpr key BACKSPACE = KEY_BACKSPACE;
const key SLASH = key_for_char('/');
const key QUESTION = key_for_char('?');
const key HASH = key_for_char('#');
const key NEXT = key_for_char('n');
const key REVERSE = key_for_char('N');
const key BOTTOM = key_for_char('>');

constexpr uint8_t PLAIN = 0x0F, HIGHLIGHTED = 0xF0;
constexpr int LAST_TEXT_ROW = 23, STATUS_ROW = 24;

// Presses keys one after the other; `pause` leaves time for a long scan.
struct typist {
    explicit typist(scenario& target) : s(target) {}
    scenario& s;
    uint64_t at = 300000;
    typist& press(key k) {
        ::press(s.machine, at, k);
        at += 100000;
        return *this;
    }
    typist& type(const std::string& text) {
        for (char c : text) press(key_for_char(c));
        return *this;
    }
    typist& search(key command, const std::string& pattern) {
        return press(command).type(pattern).press(ENTER);
    }
    typist& go_to(int line) { return press(HASH).type(std::to_string(line)).press(ENTER); }
    typist& pause(uint64_t us) {
        at += us;
        return *this;
    }
};

// "line 1" to "line N"; some lines carry a word after the number.
scenario fruit_file(int lines = 200) {
    scenario s;
    std::string data;
    for (int i = 1; i <= lines; i++) {
        data += "line " + std::to_string(i);
        if (i == 3 || i == 10 || i == 40 || i == 150) data += " apple";
        if (i == 60) data += " cherry";
        data += "\n";
    }
    s.machine.files.push_back({"C:\\FRUIT.TXT", data});
    s.argv = {"TAVO", "FRUIT.TXT"};
    return s;
}

int number_on_row(const scenario_result& r, int row) {
    const std::string& text = r.rows[static_cast<size_t>(row)];
    if (text.compare(0, 5, "line ") != 0) return -1;
    return std::stoi(text.substr(5));
}

// The rows of the window that are highlighted, by their line numbers.
std::vector<int> highlighted(const scenario_result& r) {
    std::vector<int> lines;
    for (int row = 0; row <= LAST_TEXT_ROW; row++) {
        uint8_t attr = r.attrs[static_cast<size_t>(row)][0];
        EXPECT_TRUE(attr == PLAIN || attr == HIGHLIGHTED) << "row " << row;
        if (attr == HIGHLIGHTED) lines.push_back(number_on_row(r, row));
    }
    return lines;
}

scenario_result run(const scenario& s) {
    scenario_result r = run_scenario(s);
    EXPECT_TRUE(r.waiting) << r.crash << r.stderr_text;
    return r;
}

// ---- Where the window goes ----------------------------------------------------

struct search_case {
    const char* what;
    void (*keys)(typist&);
    int top_line;                  // afterwards
    std::vector<int> highlighted;  // the matching lines in the window
};

const search_case search_cases[] = {
    {"/ highlights what the window shows and does not scroll",
     [](typist& t) { t.search(SLASH, "apple"); },
     1,
     {3, 10}},
    {"n then searches below the window; the match lands on the last row",
     [](typist& t) { t.search(SLASH, "apple").press(NEXT); },
     17,
     {40}},
    {"a forward match lands on the last row",
     [](typist& t) { t.search(SLASH, "cherry"); },
     37,
     {60}},
    {"a backward match lands on the first row",
     [](typist& t) { t.go_to(100).search(QUESTION, "apple"); },
     40,
     {40}},
    {"? highlights what the window shows",
     [](typist& t) { t.go_to(140).search(QUESTION, "apple"); },
     140,
     {150}},
    {"N after a forward search scans backward",
     [](typist& t) { t.go_to(50).search(SLASH, "apple").press(REVERSE); },
     40,
     {40}},
    {"n after N scans forward again",
     [](typist& t) { t.go_to(50).search(SLASH, "apple").press(REVERSE).press(NEXT); },
     127,
     {150}},
    {"n after a backward search scans backward",
     [](typist& t) { t.go_to(100).search(QUESTION, "apple").press(NEXT); },
     10,
     {10}},
    {"nothing found leaves the window",
     [](typist& t) { t.go_to(50).search(SLASH, "melon"); },
     50,
     {}},
    {"n before any search does nothing", [](typist& t) { t.press(NEXT).press(REVERSE); }, 1, {}},
    {"an empty answer searches nothing and forgets nothing",
     [](typist& t) {
         t.search(SLASH, "cherry").go_to(1).press(SLASH);
         for (int i = 0; i < 6; i++) t.press(BACKSPACE);
         t.press(ENTER).press(NEXT);
     },
     37,
     {60}},
    {"a cancelled answer searches nothing and forgets nothing",
     [](typist& t) {
         t.search(SLASH, "cherry").go_to(1).press(SLASH).type("zz").press(ESC).press(NEXT);
     },
     37,
     {60}},
    {"the pattern survives a reload",
     [](typist& t) { t.search(SLASH, "cherry").press(TAB).press(NEXT); },
     37,
     {60}},
    {"the last pattern is the prompt's initial text",
     [](typist& t) { t.search(SLASH, "cherry").go_to(1).press(SLASH).press(ENTER); },
     37,
     {60}},
};

TEST(search, where_the_window_goes) {
    for (const search_case& c : search_cases) {
        scenario s = fruit_file();
        typist t{s};
        c.keys(t);
        scenario_result r = run(s);
        EXPECT_EQ(number_on_row(r, 0), c.top_line) << c.what;
        EXPECT_EQ(highlighted(r), c.highlighted) << c.what;
        EXPECT_NE(r.rows[STATUS_ROW].find(std::to_string(c.top_line) + "/"), std::string::npos)
            << c.what << ": " << r.rows[STATUS_ROW];
    }
}

TEST(search, the_prompt_offers_the_last_pattern) {
    scenario s = fruit_file();
    typist(s).search(SLASH, "cherry").press(QUESTION);
    scenario_result r = run(s);
    EXPECT_EQ(r.rows[LAST_TEXT_ROW].substr(0, 24), "Search Backward :cherry ");
}

// At the end of the text a forward scan that finds nothing changes nothing
// on the screen.
TEST(search, forward_at_the_end_changes_nothing) {
    scenario at_end = fruit_file();
    typist(at_end).press(BOTTOM);
    scenario searched = fruit_file();
    typist(searched).press(BOTTOM).search(SLASH, "melon");
    scenario_result before = run(at_end), after = run(searched);
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(after.attrs, before.attrs);
}

// A match may run on from one stored line into the next: a word cut at the
// window's edge is found and its line highlighted.
TEST(search, a_word_cut_at_the_windows_edge) {
    scenario s;
    std::string data = std::string(76, '.') + "needle\nline 2\n";
    s.machine.files.push_back({"C:\\WIDE.TXT", data});
    s.argv = {"TAVO", "WIDE.TXT"};
    typist(s).search(SLASH, "needle");
    scenario_result r = run(s);
    EXPECT_EQ(r.attrs[0][0], HIGHLIGHTED);
    EXPECT_EQ(r.attrs[1][0], PLAIN);
}

// Thousands of lines of every width, over many blocks of memory, the word
// on three of them: the lines are looked at many at a time, and a line's
// width byte (75 is K) holding the word's first byte must change nothing.
TEST(search, over_many_blocks_of_lines_of_every_width) {
    struct pattern_case {
        const char* pattern;
        const char* what;
    };
    const pattern_case patterns[] = {
        {"Kiwi", "a word"},
        {"*Kiwi", "a word after a star"},
        {"\\Kiwi", "a word after a backslash"},
        {"?iwi", "a question mark first: every line is tried"},
    };
    for (const pattern_case& c : patterns) {
        scenario s;
        std::string data;
        for (int i = 1; i <= 4000; i++) {
            data += "line " + std::to_string(i) + " " + std::string(static_cast<size_t>(i * 7 % 66), '.');
            if (i == 1500 || i == 2601 || i == 3999) data += " Kiwi";
            data += "\n";
        }
        s.machine.files.push_back({"C:\\KIWI.TXT", data});
        s.argv = {"TAVO", "KIWI.TXT"};
        typist t{s};
        t.search(SLASH, c.pattern).pause(2000000);
        scenario_result first = run(s);
        EXPECT_EQ(number_on_row(first, 0), 1500 - 23) << c.what;
        t.press(NEXT).pause(2000000);
        scenario_result second = run(s);
        EXPECT_EQ(number_on_row(second, 0), 2601 - 23) << c.what;
        t.press(NEXT).pause(2000000);
        scenario_result third = run(s);
        EXPECT_EQ(number_on_row(third, 0), 3999 - 23) << c.what;
        EXPECT_EQ(highlighted(third), std::vector<int>{3999}) << c.what;
    }
}

// ---- Aborts and loading ------------------------------------------------------------

// A long file whose only match is at its end. The abort key comes while the
// scan runs; had the scan ended first, the key would have quit the pager.
scenario long_file(int lines = 30000) {
    scenario s;
    std::string data;
    for (int i = 1; i <= lines; i++)
        data += "line " + std::to_string(i) + (i == lines ? " end\n" : "\n");
    s.machine.files.push_back({"C:\\LONG.TXT", data});
    s.argv = {"TAVO", "LONG.TXT"};
    return s;
}

TEST(search, esc_or_ctrl_g_stops_a_forward_scan) {
    for (key abort : {ESC, CTRL_G}) {
        scenario s = long_file();
        typist t{s};
        t.search(SLASH, "end");
        t.at -= 90000;  // soon after Enter
        t.press(abort);
        scenario_result r = run(s);
        EXPECT_EQ(number_on_row(r, 0), 1);
        EXPECT_TRUE(highlighted(r).empty());
    }
}

TEST(search, esc_stops_a_backward_scan) {
    scenario at_end = long_file();
    typist(at_end).press(BOTTOM);
    scenario s = long_file();
    typist t{s};
    t.press(BOTTOM).pause(5000000).search(QUESTION, "line 1\\n");
    t.at -= 90000;
    t.press(ESC);
    scenario_result before = run(at_end), after = run(s);
    EXPECT_EQ(number_on_row(before, 0), 30001 - 23);
    EXPECT_EQ(after.rows, before.rows);
}

// While the search prompt waits the file goes on loading; the other prompts
// wait in the keyboard BIOS.
TEST(search, loading_goes_on_at_the_search_prompt) {
    auto line_count = [](const scenario_result& r) {
        const std::string& status = r.rows[STATUS_ROW];
        size_t slash = status.rfind('/');
        return std::stol(status.substr(slash + 1));
    };
    // Long enough that the idle loader is still at it when the prompt comes.
    constexpr int LINES = 200000;
    scenario searching = long_file(LINES);
    typist(searching).press(SLASH);
    scenario going = long_file(LINES);
    typist(going).press(HASH);
    long while_searching = line_count(run(searching));
    long while_going = line_count(run(going));
    EXPECT_GT(while_searching, while_going);
}

}  // namespace
