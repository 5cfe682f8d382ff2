// The prompts in the whole program on the emulated PC: "#" going to a line
// number, the "FileName:" question at start-up, and a field longer than
// the room its prompt has on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness/scenario.h"

namespace {

constexpr key ENTER = KEY_ENTER;
constexpr key ESC = KEY_ESC;
const key HASH = key_for_char('#');


// "line 1" to "line 200", each ended by LF: 201 stored lines with the end mark.
scenario numbered_file() {
    scenario s;
    std::string data;
    for (int i = 1; i <= 200; i++) data += "line " + std::to_string(i) + "\n";
    s.machine.files.push_back({"C:\\DOC.TXT", data});
    s.argv = {"TAVO", "DOC.TXT"};
    return s;
}

std::string first_word_pair(const std::string& row) {
    size_t end = row.find_first_of("\x19\x1b ", 5);
    return row.substr(0, end);
}

// ---- "#" --------------------------------------------------------------------

struct goto_case {
    const char* what;
    std::vector<std::string> answers;  // each typed after "#" and ended with Enter
    int top_line;
    bool cancel_last = false;  // the last answer ends with Esc instead
};

const goto_case goto_cases[] = {
    {"a line in the file", {"40"}, 40},
    {"blanks, a sign and a stop", {"  +40x7"}, 40},
    {"empty goes to the first line", {"50", ""}, 1},
    {"0 goes to the first line", {"50", "0"}, 1},
    {"a negative number goes to the first line", {"50", "-5"}, 1},
    {"back from further down, nearer the first line", {"120", "30"}, 30},
    {"back a little, nearer the top", {"120", "100"}, 100},
    // 201 stored lines: the last one at the bottom leaves line 178 on top.
    {"past the end leaves the last line at the bottom", {"1000"}, 178},
    {"a number past 32 bits is past the end", {"99999999999"}, 178},
    {"Esc moves nothing", {"50", "40"}, 50, true},
};

TEST(goto_line, answers) {
    for (const goto_case& c : goto_cases) {
        scenario s = numbered_file();
        typist keys{s};
        for (size_t i = 0; i < c.answers.size(); i++) {
            keys.press(HASH).type(c.answers[i]);
            keys.press(c.cancel_last && i + 1 == c.answers.size() ? ESC : ENTER);
        }
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << c.what << r.crash;
        std::string top = "line " + std::to_string(c.top_line);
        EXPECT_EQ(first_word_pair(r.rows[0]), top) << c.what;
        EXPECT_NE(r.rows[24].find(std::to_string(c.top_line) + "/"), std::string::npos)
            << c.what << ": " << r.rows[24];
    }
}

// The question waits on the last text row with the cursor shown; the row
// comes back afterwards.
TEST(goto_line, the_prompt_on_the_last_text_row) {
    scenario s = numbered_file();
    typist(s).press(HASH).type("12");
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.crash;
    EXPECT_EQ(r.rows[23].substr(0, 16), "Line number:12  ");
    EXPECT_NE(r.cursor_shape, 0x2000);
    EXPECT_EQ(r.cursor_row, 23);
    EXPECT_EQ(r.cursor_column, 14);

    scenario back = numbered_file();
    typist(back).press(HASH).type("12").press(ESC);
    scenario_result after = run_scenario(back);
    EXPECT_EQ(first_word_pair(after.rows[23]), "line 24");
    EXPECT_EQ(after.cursor_shape, 0x2000);
}

// ---- "FileName:" --------------------------------------------------------------

scenario asking() {
    scenario s;
    s.machine.files.push_back({"C:\\DOC.TXT", "first line\n"});
    s.machine.cursor_row = 5;
    s.argv = {"TAVO", "-S0"};
    return s;
}

TEST(file_name_prompt, asks_on_the_cursors_row) {
    scenario s = asking();
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.crash;
    EXPECT_EQ(r.rows[5].substr(0, 9), "FileName:");
    EXPECT_EQ(r.cursor_row, 5);
    EXPECT_EQ(r.cursor_column, 9);
}

TEST(file_name_prompt, the_answer_is_shown) {
    scenario s = asking();
    typist(s).type("doc.txt").press(ENTER);
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.crash;
    EXPECT_EQ(r.rows[0].substr(0, 10), "first line");
    EXPECT_EQ(r.rows[24].substr(0, 7), "doc.txt");
}

TEST(file_name_prompt, esc_prints_the_usage_and_ends) {
    scenario s = asking();
    typist(s).type("doc").press(ESC);
    scenario_result r = run_scenario(s);
    EXPECT_FALSE(r.waiting);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.stderr_text.find("TAVO"), std::string::npos) << r.stderr_text;
}

// ---- A field longer than its room ---------------------------------------------------

// A path of 47 characters and an editor whose command takes it whole: on
// every width the command run is the one expanded, with nothing cut, and
// the prompt shows the end of it with the cursor there.
const char* const LONG_PATH = "FOLDER01\\FOLDER02\\FOLDER03\\FOLDER04\\MEMO0001.TXT";

TEST(long_field, the_editors_command_runs_whole_on_narrow_screens) {
    const std::string command = std::string("vi +1 ") + LONG_PATH;
    for (uint16_t columns : {20, 30, 40, 80}) {
        scenario s;
        s.machine.columns = columns;
        s.machine.environment = {"COMSPEC=C:\\COMMAND.COM", "TAVOEDIT=vi +%t %s"};
        s.machine.files.push_back({std::string("C:\\") + LONG_PATH, "memo\r\n"});
        s.argv = {"TAVO", LONG_PATH};
        typist keys{s};
        keys.type("v");
        scenario_result asked = run_scenario(s);
        ASSERT_TRUE(asked.waiting) << columns << asked.describe();
        // The prompt's row and the one after it hold "Call Editor As:", the
        // shown part of the command and the cursor after it.
        const std::string rows = asked.rows[23] + asked.rows[24];
        const size_t field = 15;
        const size_t room = std::min<size_t>(2 * columns, 128) - field - 2;
        const size_t shown = std::min(command.size(), room - 1);
        EXPECT_EQ(rows.substr(0, field), "Call Editor As:") << columns;
        EXPECT_EQ(rows.substr(field, shown), command.substr(command.size() - shown)) << columns;
        EXPECT_EQ((asked.cursor_row - 23) * columns + asked.cursor_column, field + shown)
            << columns;

        keys.press(ENTER);
        scenario_result r = run_scenario(s);
        ASSERT_EQ(r.end, pc_end::exited) << columns << r.describe();
        ASSERT_EQ(r.commands_run.size(), 1u) << columns;
        EXPECT_EQ(r.commands_run[0], "C:\\COMMAND.COM /C " + command) << columns;
        EXPECT_TRUE(r.faults.empty()) << columns << r.describe();
    }
}

}  // namespace
