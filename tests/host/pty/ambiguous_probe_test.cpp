// The built pager asks the terminal how wide it draws an ambiguous
// character as it takes the screen, unless TAVOAMBIGUOUS answers: the
// question is written once, on the second row, its character is gone from
// the screen that follows, and the terminal's answers (libvterm's own, or a
// terminal's that draws the character wide) reach the pager as no key: the
// view stays where it was and the next key moves it by one line.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "harness/scratch_directory.h"
#include "host/pty/pager_process.h"
#include "host/pty/terminal_checks.h"

namespace {

constexpr int START_MS = 10000;
constexpr int ANSWER_MS = 5000;
constexpr int END_MS = 5000;
constexpr char PROBE[] = "\x1b[2;1H\xe2\x97\x8b\x1b[6n";

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct probe_case {
    const char* what;
    const char* variable;  // TAVOAMBIGUOUS=...; null: unset
    bool probed;
    // Sent back in place of libvterm's answer to the probe; null: libvterm's.
    const char* wide_answer;
};
const probe_case PROBE_CASES[] = {
    {"libvterm's answer", nullptr, true, nullptr},
    {"a terminal that draws it wide", nullptr, true, "\x1b[2;3R"},
    {"TAVOAMBIGUOUS=2", "TAVOAMBIGUOUS=2", false, nullptr},
    {"TAVOAMBIGUOUS=1", "TAVOAMBIGUOUS=1", false, nullptr},
};

TEST(AmbiguousProbe, IsAskedOnceAndItsAnswerIsNoKey) {
    scratch_directory scratch;
    const std::string file = scratch.path() + "/text.txt";
    std::ofstream(file) << numbered_lines(100);
    for (const probe_case& c : PROBE_CASES) {
        SCOPED_TRACE(c.what);
        launch_rec launch{{file}};
        if (c.variable != nullptr) launch.environment.push_back(c.variable);
        pager_process pager(launch);
        ASSERT_TRUE(pager.wait_for_row(pager_process::STATUS_ROW, "text.txt", START_MS))
            << pager.screen_text();
        const std::string& out = pager.output();
        EXPECT_EQ(count_of(out, PROBE), c.probed ? 1u : 0u);
        EXPECT_EQ(count_of(out, "\x1b[6n"), c.probed ? 1u : 0u);
        std::string answers = pager.terminal().answers();
        if (c.probed) {
            EXPECT_LT(out.find(PROBE), out.find("\x1b[c"));
            // libvterm draws it in one cell: the cursor stands at column 2.
            const size_t report = answers.find("\x1b[2;2R");
            ASSERT_NE(report, std::string::npos) << answers;
            if (c.wide_answer != nullptr) answers.replace(report, 6, c.wide_answer);
        }
        // The terminal's answers reach the pager as a terminal sends them.
        pager.send(answers);
        pager.pump(200);
        EXPECT_EQ(pager.row(0), "line 1↓");
        EXPECT_EQ(pager.row(1), "line 2↓") << "the probe's character is cleared";
        EXPECT_EQ(pager.status_top(), 1);
        pager.send("j");
        EXPECT_TRUE(pager.wait_until([&] { return pager.status_top() == 2; }, ANSWER_MS))
            << pager.screen_text();
        pager.pump(100);
        EXPECT_EQ(pager.status_top(), 2) << "one line for one key";
        pager.send("q");
        const end_rec end = pager.wait_for_end(END_MS);
        EXPECT_TRUE(end.ended && !end.by_signal && end.code == 0) << describe(end);
        EXPECT_EQ(terminal_given_back(pager), "");
    }
}

}  // namespace
