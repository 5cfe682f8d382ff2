// Every screen of the pager on screens down to one cell, on the emulated PC
// with and without DOS/V:
// the machine notes any cell written outside the screen (a row or column
// computed past its edge), and each screen shows the part of itself that
// fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "harness/scenario.h"

namespace {

struct screen_size_case {
    uint16_t columns;
    uint16_t rows;
};
const screen_size_case tiny_sizes[] = {{1, 1}, {10, 1}, {5, 2}, {20, 3}, {16, 4}};

scenario tiny_screen(screen_size_case size) {
    scenario s;
    s.machine.columns = size.columns;
    s.machine.rows = size.rows;
    std::string data;
    for (int i = 1; i <= 40; i++) data += "line " + std::to_string(i) + "\r\n";
    s.machine.files.push_back({"C:\\DOC.TXT", data});
    s.argv = {"TAVO", "DOC.TXT"};
    return s;
}

// The row a prompt stands on: the last text row, or the status row itself
// where the screen has no text row.
int prompt_row(screen_size_case size) {
    return std::max(0, size.rows - 2);
}

// The text as a row of `columns` shows it, without trailing blanks.
std::string fitted(const std::string& text, uint16_t columns) {
    std::string shown = text.substr(0, columns);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    return shown;
}

struct tiny_screen_case {
    const char* what;
    std::function<void(typist&)> keys;
    // Where the screen shows itself while it is open, and what it shows
    // there from column 0 (cut to the screen's width); an empty text or a
    // row of -1 is not looked at.
    std::function<int(screen_size_case)> row;
    std::string shown;
    std::string shown_under_dosv = "";  // when it differs (empty: as `shown`)
};

const tiny_screen_case tiny_screen_cases[] = {
    {"the view", [](typist&) {}, [](screen_size_case) { return 0; }, ""},
    {"the view, paged and scrolled",
     [](typist& keys) { keys.type("jjf").pause(1000000).type("bG<"); },
     [](screen_size_case) { return 0; }, ""},
    {"the search prompt", [](typist& keys) { keys.type("/ne"); }, prompt_row, "Search Forward :ne"},
    {"a search answered", [](typist& keys) { keys.type("/ne 3\r"); },
     [](screen_size_case) { return 0; }, ""},
    {"the command prompt", [](typist& keys) { keys.type("!dir"); }, prompt_row, "Dos Command :dir"},
    {"a command run and back", [](typist& keys) { keys.type("!dir\r").pause(1000000).type("x"); },
     [](screen_size_case) { return 0; }, ""},
    {"the line number prompt", [](typist& keys) { keys.type("#12\r"); },
     [](screen_size_case) { return 0; }, ""},
    {"the help screen", [](typist& keys) { keys.type("h"); },
     [](screen_size_case size) { return size.rows > 1 ? 0 : -1; }, "------ Roll-Up/Down Pager",
     // DOS/V's short list on a narrow screen; its Japanese does not fit.
     "^X ^N j ENTER DOWN "},
    {"the help screen left", [](typist& keys) { keys.type("hj"); },
     [](screen_size_case) { return 0; }, ""},
    {"the selector", [](typist& keys) { keys.type("E\r"); }, [](screen_size_case) { return 0; },
     ""},
    {"a message", [](typist& keys) { keys.type("v"); },
     [](screen_size_case size) { return size.rows - 1; }, ""},
    {"the width command", [](typist& keys) { keys.type("w"); }, [](screen_size_case) { return 0; },
     ""},
};

TEST(tiny_screen, nothing_is_written_outside_and_each_screen_shows_what_fits) {
    for (bool dosv : {false, true})
        for (const screen_size_case& size : tiny_sizes) {
            for (const tiny_screen_case& c : tiny_screen_cases) {
                scenario s = tiny_screen(size);
                s.machine.dosv = dosv;
                s.machine.dosv_rows = size.rows;
                typist keys{s};
                c.keys(keys);
                scenario_result r = run_scenario(s);
                const std::string where =
                    std::string(c.what) + " on " + std::to_string(size.columns) + "x" +
                    std::to_string(size.rows) + (dosv ? " (DOS/V)" : "") + "\n" + r.describe();
                ASSERT_TRUE(r.waiting) << where;
                EXPECT_TRUE(r.faults.empty()) << where;
                ASSERT_EQ(r.rows.size(), size.rows) << where;
                const int row = c.row(size);
                const std::string& shown =
                    dosv && !c.shown_under_dosv.empty() ? c.shown_under_dosv : c.shown;
                if (!shown.empty() && row >= 0) {
                    EXPECT_EQ(r.real_row(row), fitted(shown, size.columns)) << where;
                }
            }
        }
}

// The screen shrinks to one row while a prompt waits: the prompt moves onto
// the one row there is, the typed text goes on, and Enter answers it.
TEST(tiny_screen, a_prompt_open_while_the_screen_shrinks_to_one_row) {
    struct prompt_case {
        const char* key;
        const char* prompt;
    };
    const prompt_case prompts[] = {
        {"/", "Search Forward :"}, {"!", "Dos Command :"}, {"#", "Line number:"}};
    for (uint16_t columns : {1, 5, 10}) {
        for (const auto& [prompt, shown] : prompts) {
            scenario s = tiny_screen({80, 25});
            typist keys{s};
            keys.type(prompt).type("1").resize(columns, 1).type("2");
            scenario_result open = run_scenario(s);
            const std::string where = std::string(prompt) + " at " + std::to_string(columns) +
                                      " columns\n" + open.describe();
            ASSERT_TRUE(open.waiting) << where;
            EXPECT_TRUE(open.faults.empty()) << where;
            ASSERT_EQ(open.rows.size(), 1u) << where;
            // The prompt stands on the status row's own row; the count of a
            // file read again for the new size is not drawn over it.
            EXPECT_EQ(open.real_row(0), fitted(shown, columns)) << where;
            keys.type("\r").pause(1000000).type("x");
            scenario_result answered = run_scenario(s);
            ASSERT_TRUE(answered.waiting) << where << answered.describe();
            EXPECT_TRUE(answered.faults.empty()) << where << answered.describe();
        }
    }
}

}  // namespace
