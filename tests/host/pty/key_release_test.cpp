// Taps of Down in a terminal that reports releases, as kitty sends them
// (the answer to the protocol's query first): a tap moves one line, whether
// its release came with its press or a moment after the scroll began, for
// the release is seen in the step's frame, before another step is made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "host/pty/pager_process.h"

namespace {

constexpr int START_MS = 10000;
constexpr int ANSWER_MS = 5000;
constexpr char REPORTS_RELEASES[] = "\x1b[?3u";
constexpr char DOWN_PRESS[] = "\x1b[B";
constexpr char DOWN_RELEASE[] = "\x1b[1;1:3B";

TEST(ReportedRelease, ATapMovesOneLine) {
    struct case_rec {
        const char* what;
        int release_after_ms;  // -1: in the press's write
    };
    const case_rec cases[] = {{"released with the press", -1}, {"released 3 ms later", 3}};
    for (const case_rec& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_directory directory;
        pager_process pager({.arguments = {directory.write("lines.txt", numbered_lines(500))}});
        ASSERT_TRUE(pager.wait_for_row(0, "line 1", START_MS)) << pager.screen_text();
        pager.send(REPORTS_RELEASES);
        for (int tap = 1; tap <= 3; ++tap) {
            if (c.release_after_ms < 0) {
                pager.send(std::string(DOWN_PRESS) + DOWN_RELEASE);
            } else {
                pager.send(DOWN_PRESS);
                usleep(static_cast<useconds_t>(c.release_after_ms) * 1000);
                pager.send(DOWN_RELEASE);
            }
            pager.pump(150);
            ASSERT_TRUE(pager.wait_until([&] { return pager.status_top() == 1 + tap; }, ANSWER_MS))
                << "tap " << tap << ": " << pager.row(pager_process::STATUS_ROW);
        }
        pager.pump(200);
        EXPECT_EQ(pager.status_top(), 4);
        pager.send("q");
        EXPECT_TRUE(pager.wait_for_end(ANSWER_MS).ended);
    }
}

}  // namespace
