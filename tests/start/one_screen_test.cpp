// -F: a text that fits on one screen is printed as it is and the pager ends
// at once, leaving it on the screen; a longer one is shown as always.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/scenario.h"

namespace {

std::string numbered_lines(int count) {
    std::string data;
    for (int i = 1; i <= count; ++i) data += "line " + std::to_string(i) + "\n";
    return data;
}

// 24 lines that fill the screen's width in what shows: coloured, and bold by overstrike.
std::string full_coloured_lines() {
    std::string data;
    for (int i = 0; i < 12; ++i) data += "\x1b[1;31m" + std::string(80, 'c') + "\x1b[m\n";
    for (int i = 0; i < 12; ++i) {
        for (int c = 0; c < 80; ++c) data += "b\bb";
        data += "\n";
    }
    return data;
}

struct one_screen_case {
    const char* what;
    std::vector<std::string> argv;
    std::string tavo;  // the TAVO variable; empty: not set
    std::string data;
    bool printed;
};

const one_screen_case one_screen_cases[] = {
    {"nine lines", {"TAVO", "-F", "DOC.TXT"}, "", numbered_lines(9), true},
    {"24 lines fill the rows above the status row", {"TAVO", "-F", "DOC.TXT"}, "",
     numbered_lines(24), true},
    {"25 lines do not", {"TAVO", "-F", "DOC.TXT"}, "", numbered_lines(25), false},
    {"a last line without its end", {"TAVO", "-f", "DOC.TXT"}, "", "one\ntwo", true},
    {"an empty file", {"TAVO", "-F", "DOC.TXT"}, "", "", true},
    {"long lines take the rows they wrap into", {"TAVO", "-F", "DOC.TXT"}, "",
     std::string(12, '\n') + std::string(12 * 80 + 1, 'x'), false},
    {"tabs take the cells to the next stop", {"TAVO", "-F", "DOC.TXT"}, "",
     std::string(23, '\n') + std::string(10, '\t') + "x", false},
    {"from TAVO", {"TAVO", "DOC.TXT"}, "-F", numbered_lines(3), true},
    {"-F- takes TAVO's back", {"TAVO", "-F-", "DOC.TXT"}, "-F", numbered_lines(3), false},
    {"without -F", {"TAVO", "DOC.TXT"}, "", numbered_lines(3), false},
    {"with -A colours and overstrikes take no columns", {"TAVO", "-F", "-A", "DOC.TXT"}, "",
     full_coloured_lines(), true},
    {"without -A they do", {"TAVO", "-F", "DOC.TXT"}, "", full_coloured_lines(), false},
};

TEST(OneScreen, AShortTextIsPrintedAndThePagerEnds) {
    for (const one_screen_case& c : one_screen_cases) {
        SCOPED_TRACE(c.what);
        scenario s;
        s.machine.files.push_back({"C:\\DOC.TXT", c.data});
        s.machine.initial_rows = {"C:\\>tavo -F doc.txt"};
        s.machine.cursor_row = 1;
        if (!c.tavo.empty()) s.machine.environment.push_back("TAVO=" + c.tavo);
        s.argv = c.argv;
        scenario_result r = run_scenario(s);
        if (!c.printed) {
            EXPECT_TRUE(r.waiting) << r.describe();
            EXPECT_EQ(r.stdout_text, "");
            continue;
        }
        ASSERT_EQ(r.end, pc_end::exited) << r.describe();
        EXPECT_EQ(r.exit_code, 0);
        std::string expected;
        for (char ch : c.data) expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        EXPECT_EQ(r.stdout_text, expected);
        // The user's screen stays, with the text below the command line
        // (until a text of a whole screen scrolls it away).
        if (std::count(c.data.begin(), c.data.end(), '\n') < 20) {
            EXPECT_EQ(r.real_rows[0].substr(0, 19), "C:\\>tavo -F doc.txt") << r.describe();
            if (c.data.rfind("line 1\n", 0) == 0) {
                EXPECT_EQ(r.real_rows[1].substr(0, 7), "line 1 ");
            }
        }
    }
}

// Standard input from a pipe is read again from its start when it is longer.
TEST(OneScreen, RedirectedInputThatIsLongerIsShownFromItsStart) {
    scenario s;
    s.machine.stdin_is_file = true;
    s.machine.stdin_data = numbered_lines(40);
    s.argv = {"TAVO", "-F"};
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(r.real_rows[0].substr(0, 6), "line 1");
    EXPECT_EQ(r.real_rows[24].substr(0, 7), "<STDIN>");
}

}  // namespace
