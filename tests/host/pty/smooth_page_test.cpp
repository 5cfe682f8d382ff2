// A smooth page (f, b) throws away keys typed while it scrolls, but a key
// typed as soon as its last step is on the screen is the next command: the
// user saw the page end and went on.
#include <gtest/gtest.h>

#include <string>

#include "host/pty/pager_process.h"

namespace {

constexpr int START_MS = 10000;
constexpr int ANSWER_MS = 5000;

TEST(SmoothPage, AKeyTypedOnceTheLastStepShowsIsKept) {
    scratch_directory directory;
    pager_process pager({.arguments = {directory.write("lines.txt", numbered_lines(500))}});
    ASSERT_TRUE(pager.wait_for_row(0, "line 1", START_MS)) << pager.screen_text();
    for (int page = 1; page <= 5; ++page) {
        const std::string top = "line " + std::to_string(1 + 24 * page);
        pager.send("f");
        // The harness sees the last step within a few milliseconds, well
        // inside the step's frame.
        ASSERT_TRUE(pager.wait_for_row(0, top, ANSWER_MS)) << pager.screen_text();
        pager.send("j");
        const std::string next = "line " + std::to_string(2 + 24 * page);
        ASSERT_TRUE(pager.wait_for_row(0, next, ANSWER_MS))
            << "page " << page << ": j was lost\n" << pager.screen_text();
        pager.send("k");
        ASSERT_TRUE(pager.wait_for_row(0, top, ANSWER_MS)) << pager.screen_text();
    }
    pager.send("q");
    EXPECT_TRUE(pager.wait_for_end(ANSWER_MS).ended);
}

}  // namespace
