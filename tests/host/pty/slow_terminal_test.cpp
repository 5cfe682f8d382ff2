// A terminal on a slow link: one that stops reading for a while, and one
// that gets a key's sequence in two pieces. The pager answers every key as
// it was typed all the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "host/pty/pager_process.h"
#include "host/pty/terminal_checks.h"

namespace {

constexpr int START_MS = 10000;
constexpr int ANSWER_MS = 5000;

void pause_ms(int milliseconds) {
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

// ---- A key split by the link ---------------------------------------------------------------

TEST(SplitKey, AnArrowWhoseRestComesLateIsOneKey) {
    struct split_case {
        const char* what;
        std::vector<std::string> environment;
        int gap_ms;    // between the ESC and the rest of Down's sequence
        bool scrolls;  // Down, not Esc (which quits) and two characters
    };
    const split_case cases[] = {
        {"split by 25 ms", {}, 25, true},
        {"split by 60 ms", {}, 60, true},
        {"split by 250 ms with TAVOESC=500", {"TAVOESC=500"}, 250, true},
        {"split by 60 ms with TAVOESC=5", {"TAVOESC=5"}, 60, false},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_directory directory;
        pager_process pager({.arguments = {directory.write("lines.txt", numbered_lines(1000))},
                             .environment = c.environment});
        ASSERT_TRUE(pager.wait_for_row(0, "line 1", START_MS)) << pager.screen_text();
        pager.send("\x1b");
        pause_ms(c.gap_ms);
        pager.send("[B");
        if (c.scrolls) {
            EXPECT_TRUE(pager.wait_for_row(0, "line 2", ANSWER_MS)) << pager.screen_text();
            // q comes once Down has been let go, as a hand types it.
            pager.pump(300);
            EXPECT_TRUE(pager.running());
            pager.send("q");
        }
        end_rec end = pager.wait_for_end(ANSWER_MS);
        EXPECT_TRUE(end.ended && end.code == 0) << describe(end);
        EXPECT_EQ(terminal_given_back(pager), "");
    }
}

}  // namespace
