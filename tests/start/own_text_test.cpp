// The pager's own texts reach the screen and standard error through
// own_text: on an emulated PC that marks each text it is given (the case of
// its letters swapped), every message, prompt, help line, usage text and
// error shows marked, while the names and characters joined with them do
// not, and the double-byte characters of a Japanese text stay whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/code_page_932.h"
#include "harness/scenario.h"

namespace {

enum class shown_on : uint8_t { screen, standard_error, standard_output };

struct own_text_case {
    const char* what;
    bool dosv;
    std::vector<std::string> argv;
    const char* keys;      // typed after the first screen
    shown_on where;
    std::string expected;  // as it stands there, marked (UTF-8 for Japanese)
};

const std::string DOC = "DOC.TXT";

const own_text_case own_text_cases[] = {
    {"the search prompt", false, {"TAVO", DOC}, "/", shown_on::screen, "sEARCH fORWARD :"},
    {"the line number prompt", false, {"TAVO", DOC}, "#", shown_on::screen, "lINE NUMBER:"},
    {"the mark prompt", false, {"TAVO", DOC}, "m", shown_on::screen, "mARK('a'..'z') ?"},
    {"the English help", false, {"TAVO", DOC}, "h", shown_on::screen,
     "------ rOLL-uP/dOWN pAGER \"tavo.eXe\" vERSION 1.04A------"},
    // ファ is 83h 74h: its trail byte is a letter, which stays as it is.
    {"the Japanese help", true, {"TAVO", DOC}, "h", shown_on::screen,
     "< home : gO TO FIRST LINE.                           (ファイルの先頭へ)"},
    {"the editor's message on standard input", false, {"TAVO"}, "v", shown_on::screen,
     "yOU CAN NOT EDIT <stdin> !"},
    {"the title of standard input", false, {"TAVO"}, "", shown_on::screen, "<stdin>"},
    {"the usage text", false, {"TAVO", "-?"}, "", shown_on::standard_error,
     "> tavo {-OPTIONS} [FILENAME]"},
    {"an option's error, the option's letter as typed", false, {"TAVO", "-Z"}, "",
     shown_on::standard_error, "bAD oPTION :\"Z\""},
    {"a file that cannot be opened, its name as typed", false, {"TAVO", "NONE.TXT"}, "",
     shown_on::standard_error, "TAVO: NONE.TXT: "},
    {"the version", false, {"TAVO", "--version"}, "", shown_on::standard_output, "TAVO 1.04A"},
};

scenario own_text_scenario(const own_text_case& c) {
    scenario s;
    s.machine.mark_own_texts = true;
    s.machine.dosv = c.dosv;
    s.machine.files.push_back({"C:\\DOC.TXT", "one\ntwo\n"});
    if (c.argv.size() == 1) {
        s.machine.stdin_is_file = true;
        s.machine.stdin_data = "piped\n";
    }
    s.argv = c.argv;
    type_text(s.machine, 300000, c.keys);
    return s;
}

bool on_some_row(const scenario_result& r, const std::string& text) {
    for (const std::string& row : r.real_rows) {
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(OwnTexts, EveryKindReachesTheMachineThroughOwnText) {
    for (const own_text_case& c : own_text_cases) {
        SCOPED_TRACE(c.what);
        const scenario_result r = run_scenario(own_text_scenario(c));
        const std::string expected = c.dosv ? to_cp932(c.expected) : c.expected;
        switch (c.where) {
            case shown_on::screen:
                EXPECT_TRUE(on_some_row(r, expected)) << r.describe();
                break;
            case shown_on::standard_error:
                EXPECT_NE(r.stderr_text.find(expected), std::string::npos) << r.stderr_text;
                break;
            case shown_on::standard_output:
                EXPECT_NE(r.stdout_text.find(expected), std::string::npos) << r.stdout_text;
                break;
        }
    }
}

}  // namespace
