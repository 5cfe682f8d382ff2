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

// 24 lines that fill the screen's width in what shows: coloured, and bold by
// overstrike, which is written (as_printed) as a colour sequence makes it.
enum class overstrike_form { as_read, as_printed };
std::string full_coloured_lines(overstrike_form form = overstrike_form::as_read) {
    std::string data;
    for (int i = 0; i < 12; ++i) data += "\x1b[1;31m" + std::string(80, 'c') + "\x1b[m\n";
    for (int i = 0; i < 12; ++i) {
        for (int c = 0; c < 80; ++c)
            data += form == overstrike_form::as_read ? "b\bb" : "\x1b[1mb\x1b[22m";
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
    std::string printed_as = "";  // what standard output gets, LF as CR LF; empty: the data
};

// A title set by an operating system command and colours: no escape of the
// text reaches the terminal but colours where they are shown.
const std::string ESCAPES = "title\x1b]0;pwned\x07\nred \x1b[31mx\x1b[m\x1b[K \x1b[2J\x7f\n";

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
     full_coloured_lines(), true, full_coloured_lines(overstrike_form::as_printed)},
    {"without -A they do", {"TAVO", "-F", "DOC.TXT"}, "", full_coloured_lines(), false},
    {"control characters in caret form", {"TAVO", "-F", "DOC.TXT"}, "", ESCAPES, true,
     "title^[]0;pwned^G\nred ^[[31mx^[[m^[[K ^[[2J^?\n"},
    {"with -A colours pass, other escapes do not", {"TAVO", "-F", "-A", "DOC.TXT"}, "", ESCAPES,
     true, "title^[]0;pwned^G\nred \x1b[31mx\x1b[m\x1b[K ^[[2J^?\n"},
    {"a sequence cut by the end", {"TAVO", "-F", "-A", "DOC.TXT"}, "", "a\x1b[3", true, "a^[[3"},
};

// Backspaces and CRs, which a terminal would obey: what -F writes for them,
// without colours and with them (-A), where an overstrike is shown as the
// pager shows it.
struct obeyed_case {
    const char* what;
    std::string data;
    std::string plain;    // written without -A, LF as CR LF
    std::string colours;  // with -A
};

const obeyed_case obeyed_cases[] = {
    {"a CR before LF ends the line", "a\r\nb\r\n", "a\r\nb\r\n", "a\r\nb\r\n"},
    {"a lone CR", "a\rb\n", "a^Mb\n", "a^Mb\n"},
    {"CRs before a CR LF", "a\r\r\r\n", "a^M^M\r\n", "a^M^M\r\n"},
    {"a CR at the end", "a\r", "a^M", "a^M"},
    {"a CR before an escape", "\r\x1b[31mx\n", "^M^[[31mx\n", "^M\x1b[31mx\n"},
    {"a backspace", "ab\bc\n", "ab^Hc\n", "ac\n"},
    {"a backspace first", "\bx\n", "^Hx\n", "^Hx\n"},
    {"a backspace at the end", "x\b", "x^H", "x^H"},
    {"a backspace before a line end", "x\b\n", "x^H\n", "x^H\n"},
    {"two backspaces", "x\b\bx\n", "x^H^Hx\n", "x^H^Hx\n"},
    {"bold", "b\bb\n", "b^Hb\n", "\x1b[1mb\x1b[22m\n"},
    {"underlined", "_\bu\n", "_^Hu\n", "\x1b[4mu\x1b[24m\n"},
    {"underlined the other way", "u\b_\n", "u^H_\n", "\x1b[4mu\x1b[24m\n"},
    {"bold and underlined", "_\bx\bx\n", "_^Hx^Hx\n", "\x1b[1m\x1b[4mx\x1b[24m\x1b[22m\n"},
    {"struck over a caret pair's letter", "\x01\bx\n", "^A^Hx\n", "^A^Hx\n"},
    {"a backspace after a CR", "\r\bx\n", "^M^Hx\n", "^M^Hx\n"},
};

TEST(OneScreen, NoBackspaceOrLoneCarriageReturnReachesTheTerminal) {
    for (const obeyed_case& c : obeyed_cases) {
        for (bool colours : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (colours ? ", -A" : ""));
            scenario s;
            s.machine.files.push_back({"C:\\DOC.TXT", c.data});
            s.argv = {"TAVO", "-F", "DOC.TXT"};
            if (colours) s.argv.insert(s.argv.begin() + 1, "-A");
            scenario_result r = run_scenario(s);
            ASSERT_EQ(r.end, pc_end::exited) << r.describe();
            // The machine's standard output turns LF into CR LF as DOS's
            // text mode does, a CR LF of the text included.
            std::string expected;
            for (char ch : colours ? c.colours : c.plain) {
                expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            }
            auto collapsed = [](std::string text) {
                for (size_t at = text.find("\r\r\n"); at != std::string::npos;
                     at = text.find("\r\r\n", at))
                    text.erase(at, 1);
                return text;
            };
            EXPECT_EQ(collapsed(r.stdout_text), collapsed(expected));
        }
    }
}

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
        for (char ch : c.printed_as.empty() ? c.data : c.printed_as) {
            expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        }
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
