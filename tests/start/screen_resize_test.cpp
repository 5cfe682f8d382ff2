// Following a screen that changed its size: the machine puts a key word no
// key gives into the buffer, and the pager lays the text out again with the
// same line of the file at the top.
#include <gtest/gtest.h>

#include <string>

#include "harness/scenario.h"
#include "platform/keyboard.h"

namespace {

// Nine short lines, a line three stored lines long, then short lines again.
std::string text_with_a_long_line() {
    std::string data;
    for (int i = 1; i <= 9; ++i) data += "L" + std::to_string(i) + "\n";
    data += std::string(200, 'x') + "\n";
    for (int i = 11; i <= 100; ++i) data += "L" + std::to_string(i) + "\n";
    return data;
}

void resize_at(pc_config& c, uint64_t at_us) {
    pc_key_event resized{at_us, 0, 0, false, false, KEY_SCREEN_RESIZED};
    resized.stuffed = true;
    c.keys.push_back(resized);
}

struct resize_case {
    const char* what;
    int lines_down;           // j presses before the resize
    std::string top_after;    // the top row after it
    const char* status_top;   // the status row's "top/" after it
};

const resize_case resize_cases[] = {
    {"top on a line of its own", 12, "L11\x19", "13/"},
    {"top in the middle of a wrapped line goes to its start", 10, std::string(80, 'x'),
     "10/"},
    {"at the first line", 0, "L1\x19", "1/"},
};

TEST(ScreenResize, KeepsTheSameLineOfTheFileAtTheTop) {
    for (const resize_case& c : resize_cases) {
        SCOPED_TRACE(c.what);
        scenario s;
        s.machine.files.push_back({"C:\\DOC.TXT", text_with_a_long_line()});
        s.argv = {"TAVO", "DOC.TXT"};
        uint64_t t = 100000;
        for (int i = 0; i < c.lines_down; ++i) t = press(s.machine, t, key_for_char('j')) + 50000;
        resize_at(s.machine, t + 100000);
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_EQ(r.real_row(0), c.top_after);
        EXPECT_NE(r.real_row(24).find(c.status_top), std::string::npos) << r.real_row(24);
        EXPECT_TRUE(r.faults.empty());
    }
}

}  // namespace
