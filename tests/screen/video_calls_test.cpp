// What a step costs the video BIOS: a one-line move is one window scroll and
// one drawn line (and the status row afresh); a smooth page is one scroll and
// one drawn line per row of the window.
#include <gtest/gtest.h>

#include <string>

#include "harness/scenario.h"

namespace {

scenario hundred_lines() {
    scenario s;
    std::string data;
    for (int i = 1; i <= 100; ++i) data += "line " + std::to_string(i) + "\n";
    s.machine.files.push_back({"C:\\DOC.TXT", data});
    s.argv = {"TAVO", "DOC.TXT"};
    return s;
}

struct video_calls {
    uint32_t scrolls, clears, refreshes;
};

video_calls calls_of(const scenario_result& r) {
    return video_calls{r.video_scrolls, r.video_clears, r.video_refreshes};
}

// The calls one key adds to a run that only shows the file.
video_calls calls_for(key pressed) {
    scenario before = hundred_lines();
    scenario after = hundred_lines();
    press(after.machine, 100000, pressed);
    const video_calls a = calls_of(run_scenario(before));
    const scenario_result r = run_scenario(after);
    EXPECT_TRUE(r.waiting) << r.describe();
    const video_calls b = calls_of(r);
    return video_calls{b.scrolls - a.scrolls, b.clears - a.clears, b.refreshes - a.refreshes};
}

// The status row: one clear, then the title, the count and the top line.
constexpr uint32_t STATUS_CLEARS = 1;
constexpr uint32_t STATUS_REFRESHES = 3;
// A drawn line: its cells, then the rest of the screen row cleared.
constexpr uint32_t LINE_CLEARS = 1;
constexpr uint32_t LINE_REFRESHES = 1;

TEST(VideoCalls, OneLineIsOneScrollAndOneDrawnLine) {
    const video_calls step = calls_for(key_for_char('j'));
    EXPECT_EQ(step.scrolls, 1u);
    EXPECT_EQ(step.clears, LINE_CLEARS + STATUS_CLEARS);
    EXPECT_EQ(step.refreshes, LINE_REFRESHES + STATUS_REFRESHES);
}

TEST(VideoCalls, SmoothPageIsOneScrollAndOneDrawnLinePerRow) {
    const uint32_t rows = 24;
    const video_calls page = calls_for(key_for_char('f'));
    EXPECT_EQ(page.scrolls, rows);
    EXPECT_EQ(page.refreshes, rows * LINE_REFRESHES + STATUS_REFRESHES);
    // The status row is blanked once as the page starts to move, and drawn at the end.
    EXPECT_EQ(page.clears, rows * LINE_CLEARS + 2 * STATUS_CLEARS);
}

}  // namespace
