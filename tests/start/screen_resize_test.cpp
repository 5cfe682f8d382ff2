// Following a screen that changed its size: the machine puts a key word no
// key gives into the buffer (and the next mode set takes the new size), and
// the pager lays the text out again with the same line of the file at the
// top and the status line on the new last row.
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

// 3000 lines of 90 characters: two stored lines each at 80 columns, one at
// 100; far enough down, the top line lies in a page of the pool that shares
// its frame slot, and so its addresses, with pages before it.
std::string text_of_wrapped_lines() {
    std::string data;
    for (int i = 1; i <= 3000; ++i) {
        std::string number = std::to_string(i);
        data += "L" + std::string(4 - number.size(), '0') + number + " " + std::string(84, 'x') +
                "\n";
    }
    return data;
}

struct size_rec {
    uint16_t columns;
    uint16_t rows;
};

struct resize_case {
    const char* what;
    std::string text;
    std::string keys;              // typed before the first resize
    std::vector<size_rec> sizes;   // the screen's sizes, one after the other; 0x0: the same size
    std::string top_after;         // the start of the top row after the last one
    const char* status_top;        // the status row's "top/" after it
};

const resize_case resize_cases[] = {
    {"top on a line of its own", text_with_a_long_line(), std::string(12, 'j'), {{0, 0}},
     "L11\x19", "13/"},
    {"top in the middle of a wrapped line goes to its start", text_with_a_long_line(),
     std::string(10, 'j'), {{0, 0}}, std::string(80, 'x'), "10/"},
    {"at the first line", text_with_a_long_line(), "", {{0, 0}}, "L1\x19", "1/"},
    {"far down, wider", text_of_wrapped_lines(), "#2001\r", {{100, 25}}, "L1001 x", "1001/"},
    {"far down, wider and back", text_of_wrapped_lines(), "#4001\r", {{100, 25}, {80, 25}},
     "L2001 x", "4001/"},
    {"larger in both ways", text_of_wrapped_lines(), "#4001\r", {{100, 30}}, "L2001 x",
     "2001/"},
    {"smaller in both ways", text_of_wrapped_lines(), "#2001\r", {{100, 25}, {60, 20}},
     "L1001 x", "2001/"},
};

TEST(ScreenResize, KeepsTheSameLineOfTheFileAtTheTop) {
    for (const resize_case& c : resize_cases) {
        SCOPED_TRACE(c.what);
        scenario s;
        s.machine.files.push_back({"C:\\DOC.TXT", c.text});
        s.argv = {"TAVO", "DOC.TXT"};
        typist keys(s);
        keys.type(c.keys).pause(500000);
        size_rec last{80, 25};
        for (const size_rec& size : c.sizes) {
            if (size.columns == 0) {
                keys.resize();
            } else {
                keys.resize(size.columns, size.rows);
                last = size;
            }
            keys.pause(500000);
        }
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_EQ(r.real_row(0).substr(0, c.top_after.size()), c.top_after);
        EXPECT_EQ(r.columns, last.columns);
        EXPECT_EQ(r.real_rows.size(), last.rows);
        EXPECT_NE(r.real_row(last.rows - 1).find(c.status_top), std::string::npos)
            << r.real_row(last.rows - 1);
        EXPECT_TRUE(r.faults.empty());
    }
}

}  // namespace
