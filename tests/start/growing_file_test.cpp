// A file that another program writes while the pager shows it: the window
// shows what was added where it shows the end, F follows the end until a
// key, and a file rewritten meanwhile is read again from its start with a
// note on the status row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/code_page_932.h"
#include "harness/scenario.h"
#include "platform/keyboard.h"

namespace {

constexpr char PATH[] = "C:\\LOG.TXT";
const std::string LF_MARK = "\x19";
const std::string EOF_MARK = "\x1b";
constexpr int LAST_TEXT_ROW = 23;
constexpr int STATUS_ROW = 24;

const char* const NOTE_FOLLOWING = "Following the end of the file (any key stops)";
const char* const NOTE_READ_AGAIN = "The file shrank or was replaced: read again from its start";

// "word first\n" to "word last\n".
std::string lines_of(const std::string& word, int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) text += word + " " + std::to_string(i) + "\n";
    return text;
}

// What happens in a run: the file at start, and at moments of virtual time
// another program's writes and the user's keys.
struct step {
    uint64_t at_us;
    enum { append, rewrite, key, resize } what;
    std::string text;  // what is written, or the keys typed, a tenth of a second apart
};

scenario log_scenario(const std::string& data, const std::vector<step>& steps, bool dosv = false) {
    scenario s;
    s.machine.dosv = dosv;
    s.machine.files.push_back({PATH, data});
    s.argv = {"TAVO", "LOG.TXT"};
    for (const step& st : steps) {
        if (st.what == step::key) {
            type_text(s.machine, st.at_us, st.text);
        } else if (st.what == step::resize) {
            pc_key_event resized{st.at_us, 0, 0, false, false, KEY_SCREEN_RESIZED};
            resized.stuffed = true;
            s.machine.keys.push_back(resized);
        } else {
            s.machine.others.push_back({st.at_us,
                                        st.what == step::append ? pc_other_action::append_file
                                                                : pc_other_action::rewrite_file,
                                        st.text, PATH});
        }
    }
    return s;
}

// The status row's last number: the count of stored lines.
long status_count(const scenario_result& r) {
    const std::string status = r.real_row(STATUS_ROW);
    return std::stol(status.substr(status.find_last_of(' ') + 1));
}
bool status_begins(const scenario_result& r, const std::string& text) {
    return r.real_row(STATUS_ROW).rfind(text, 0) == 0;
}

struct growth_case {
    const char* what;
    std::string data;
    std::vector<step> steps;
    std::vector<std::pair<int, std::string>> rows;  // rows of the window at the end
    long count;
};

const growth_case growth_cases[] = {
    {"a window that shows the end shows the lines added",
     lines_of("line", 1, 10),
     {{1000000, step::append, lines_of("line", 11, 15)}},
     {{0, "line 1" + LF_MARK}, {14, "line 15" + LF_MARK}, {15, EOF_MARK}, {16, ""}},
     15},
    {"a last line without its end goes on",
     "line 1\nline 2 ha",
     {{1000000, step::append, "lf\nline 3"}},
     {{1, "line 2 half" + LF_MARK}, {2, "line 3" + EOF_MARK}, {3, ""}},
     2},
    {"after G the last row shows the first line added",
     lines_of("line", 1, 100),
     {{300000, step::key, "G"}, {1000000, step::append, lines_of("line", 101, 110)}},
     {{0, "line 78" + LF_MARK}, {LAST_TEXT_ROW, "line 101" + LF_MARK}},
     110},
    {"a window further up stays where it is",
     lines_of("line", 1, 100),
     {{1000000, step::append, lines_of("line", 101, 110)}},
     {{0, "line 1" + LF_MARK}, {LAST_TEXT_ROW, "line 24" + LF_MARK}},
     110},
    {"appends one after the other",
     lines_of("line", 1, 3),
     {{1000000, step::append, "line 4\n"},
      {1100000, step::append, "line 5\nli"},
      {1200000, step::append, "ne 6\n"}},
     {{5, "line 6" + LF_MARK}, {6, EOF_MARK}},
     6},
};

TEST(GrowingFile, TheCountGrowsAndTheWindowShowsWhatWasAddedAtTheEnd) {
    for (const growth_case& c : growth_cases) {
        SCOPED_TRACE(c.what);
        scenario_result r = run_scenario(log_scenario(c.data, c.steps));
        ASSERT_TRUE(r.waiting) << r.describe();
        for (const auto& [row, text] : c.rows) EXPECT_EQ(r.real_row(row), text) << "row " << row;
        EXPECT_EQ(status_count(r), c.count) << r.real_row(STATUS_ROW);
        EXPECT_TRUE(status_begins(r, "LOG.TXT")) << r.real_row(STATUS_ROW);
        EXPECT_TRUE(r.faults.empty());
    }
}

// A rewritten file (a log's rotation) is read again from its start, and the
// status row says so in the display's language until the next key.
TEST(GrowingFile, ARewrittenFileIsReadAgainWithANoteUntilTheNextKey) {
    for (bool dosv : {false, true}) {
        SCOPED_TRACE(dosv ? "DOS/V" : "US");
        const std::string note =
            dosv ? to_cp932("ファイルが縮んだか置き換わったので先頭から読み直しました")
                 : NOTE_READ_AGAIN;
        const std::string lf = dosv ? "\x07" : LF_MARK;
        std::vector<step> steps = {{300000, step::key, "G"},
                                   {1000000, step::rewrite, lines_of("new", 1, 3)}};
        scenario_result r = run_scenario(log_scenario(lines_of("old", 1, 100), steps, dosv));
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_EQ(r.real_row(0), "new 1" + lf);
        EXPECT_EQ(r.real_row(2), "new 3" + lf);
        EXPECT_EQ(r.real_row(4), "");
        EXPECT_EQ(status_count(r), 3);
        EXPECT_TRUE(status_begins(r, note)) << r.real_row(STATUS_ROW);

        steps.push_back({1500000, step::key, "j"});
        r = run_scenario(log_scenario(lines_of("old", 1, 100), steps, dosv));
        EXPECT_TRUE(status_begins(r, "LOG.TXT")) << r.real_row(STATUS_ROW);
        EXPECT_TRUE(r.faults.empty());
    }
}

struct follow_case {
    const char* what;
    std::vector<step> steps;  // after F at 0.3 s
    std::vector<std::pair<int, std::string>> rows;
    const char* status;  // how the status row begins
    long count;
};

const follow_case follow_cases[] = {
    {"F goes to the end and follows it",
     {{1000000, step::append, lines_of("line", 51, 60)},
      {1500000, step::append, lines_of("line", 61, 70)}},
     {{LAST_TEXT_ROW - 1, "line 70" + LF_MARK}, {LAST_TEXT_ROW, EOF_MARK}},
     NOTE_FOLLOWING,
     70},
    {"a key ends it and does nothing else",
     {{1000000, step::append, lines_of("line", 51, 60)},
      {1500000, step::key, "g"},
      {2000000, step::append, lines_of("line", 61, 70)}},
     {{0, "line 38" + LF_MARK},
      {LAST_TEXT_ROW - 1, "line 60" + LF_MARK},
      {LAST_TEXT_ROW, "line 61" + LF_MARK}},
     "LOG.TXT",
     70},
    {"a change of the screen's size is no key",
     {{1000000, step::resize, ""}, {1500000, step::append, lines_of("line", 51, 60)}},
     {{LAST_TEXT_ROW - 1, "line 60" + LF_MARK}, {LAST_TEXT_ROW, EOF_MARK}},
     NOTE_FOLLOWING,
     60},
    {"a rewritten file is followed from its start, and the note says so",
     {{1000000, step::rewrite, lines_of("new", 1, 30)}, {1500000, step::append, "new 31\n"}},
     {{LAST_TEXT_ROW - 1, "new 31" + LF_MARK}, {LAST_TEXT_ROW, EOF_MARK}},
     NOTE_READ_AGAIN,
     31},
};

TEST(GrowingFile, FFollowsTheEndUntilAKey) {
    for (const follow_case& c : follow_cases) {
        SCOPED_TRACE(c.what);
        std::vector<step> steps = {{300000, step::key, "F"}};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        scenario_result r = run_scenario(log_scenario(lines_of("line", 1, 50), steps));
        ASSERT_TRUE(r.waiting) << r.describe();
        for (const auto& [row, text] : c.rows) EXPECT_EQ(r.real_row(row), text) << "row " << row;
        EXPECT_TRUE(status_begins(r, c.status)) << r.real_row(STATUS_ROW);
        EXPECT_EQ(status_count(r), c.count);
        EXPECT_TRUE(r.faults.empty());
    }
}

// A forward search from the end finds what was added while its pattern was
// typed.
TEST(GrowingFile, ASearchFindsWhatCameWhileItsPatternWasTyped) {
    const std::vector<step> steps = {{300000, step::key, "G"},
                                     {500000, step::key, "/needle\r"},
                                     {750000, step::append, "hay\nneedle\nhay\n"}};
    scenario_result r = run_scenario(log_scenario(lines_of("hay", 1, 40), steps));
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(r.real_row(LAST_TEXT_ROW), "needle" + LF_MARK);
    EXPECT_EQ(status_count(r), 43);
}

}  // namespace
