// The built pager in small terminals:
// - one that shrinks to one row while a prompt waits: the prompt takes the
//   one row there is, the typed text goes on, and Enter answers it; nothing
//   is written outside the screen (the sanitized build of this suite catches
//   a write past the video buffer), and the terminal is given back;
// - a narrow one, where the editor's command is longer than the prompt's
//   room: the command runs whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "harness/scratch_directory.h"
#include "host/pty/pager_process.h"
#include "host/pty/terminal_checks.h"

namespace {

constexpr int START_MS = 10000;
constexpr int ANSWER_MS = 5000;
constexpr int END_MS = 5000;

struct shrink_case {
    const char* prompt_key;
    const char* prompt;  // as the prompt's row begins
    int columns;         // of the one row
};
const shrink_case shrink_cases[] = {
    {"/", "Search Forward :", 1}, {"/", "Search Forward :", 10}, {"!", "Dos Command :", 1},
    {"!", "Dos Command :", 7},    {"#", "Line number:", 4},
};

TEST(tiny_terminal, a_prompt_open_while_the_terminal_shrinks_to_one_row) {
    scratch_directory scratch;
    const std::string file = scratch.path() + "/text.txt";
    std::ofstream(file) << numbered_lines(100);
    for (const shrink_case& c : shrink_cases) {
        const std::string what = std::string(c.prompt_key) + " at " + std::to_string(c.columns);
        pager_process pager(launch_rec{{file}, {"SHELL=/bin/sh"}});
        ASSERT_TRUE(pager.wait_for_row(0, "line 1", START_MS)) << what;
        pager.send(c.prompt_key);
        ASSERT_TRUE(pager.wait_for_row(pager_process::STATUS_ROW - 1, c.prompt, ANSWER_MS))
            << what << "\n"
            << pager.screen_text();
        pager.send("12");
        pager.resize(1, c.columns);
        const std::string shown = std::string(c.prompt).substr(0, c.columns);
        EXPECT_TRUE(pager.wait_until(
            [&] {
                return pager.row(0).rfind(shown.substr(0, shown.find_last_not_of(' ') + 1), 0) == 0;
            },
            ANSWER_MS))
            << what << "\n[" << pager.row(0) << "]\n"
            << pager.output().substr(pager.output().size() > 600 ? pager.output().size() - 600 : 0);
        pager.send("3\r");
        // A command comes back at a key once it has run; a search or a jump
        // needs none.
        if (std::string(c.prompt_key) == "!") {
            ASSERT_TRUE(pager.wait_until(
                [&] { return pager.output().find("Hit any key") != std::string::npos; }, ANSWER_MS))
                << what;
            EXPECT_NE(pager.output().find("123"), std::string::npos) << what;
            pager.pump(100);
            pager.send("x");
        }
        pager.pump(300);
        ASSERT_TRUE(pager.running()) << what << ": " << describe(pager.wait_for_end(0));
        pager.resize(pager_process::ROWS, pager_process::COLUMNS);
        ASSERT_TRUE(pager.wait_for_row(0, "line", ANSWER_MS)) << what << "\n"
                                                              << pager.screen_text();
        pager.send("q");
        end_rec end = pager.wait_for_end(END_MS);
        EXPECT_TRUE(end.ended && !end.by_signal && end.code == 0) << what << ": " << describe(end);
        EXPECT_EQ(terminal_given_back(pager), "") << what;
    }
}

// A path of 90 characters on a terminal of 30 columns: the editor's command
// holds it whole, so the file the command makes from it is there.
TEST(tiny_terminal, the_editors_command_runs_whole_on_a_narrow_terminal) {
    scratch_directory scratch;
    std::string folder = scratch.path();
    while (folder.size() < 70) {
        folder += "/folder-of-a-long-path";
        mkdir(folder.c_str(), 0700);
    }
    std::string file = folder + "/";
    file += std::string(90 - std::min<size_t>(file.size(), 80), 'n') + ".txt";
    std::ofstream(file) << numbered_lines(10);
    pager_process pager(launch_rec{{file}, {"SHELL=/bin/sh", "TAVOEDIT=touch %s.seen"}});
    pager.resize(pager_process::ROWS, 30);
    ASSERT_TRUE(pager.wait_for_row(0, "line 1", START_MS)) << pager.screen_text();
    pager.send("v");
    ASSERT_TRUE(pager.wait_until(
        [&] { return pager.screen_text().find("Call Editor As:") != std::string::npos; },
        ANSWER_MS))
        << pager.screen_text();
    pager.send("\r");
    end_rec end = pager.wait_for_end(END_MS);
    EXPECT_TRUE(end.ended && !end.by_signal && end.code == 0) << describe(end);
    EXPECT_EQ(access((file + ".seen").c_str(), F_OK), 0) << file;
    pager.resize(pager_process::ROWS, pager_process::COLUMNS);
    EXPECT_EQ(terminal_given_back(pager), "");
}

}  // namespace
