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
        data +=
            "L" + std::string(4 - number.size(), '0') + number + " " + std::string(84, 'x') + "\n";
    }
    return data;
}

// Lines of 88 characters, "L001 " and x's: two stored lines each at 80
// columns, one at 100, three at 40.
std::string text_of_88_columns(int lines) {
    std::string data;
    for (int i = 1; i <= lines; ++i) {
        std::string number = std::to_string(i);
        data += "L" + std::string(3 - number.size(), '0') + number + " " +
                std::string(83, 'x') + "\n";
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
    std::string keys;             // typed before the first resize
    std::vector<size_rec> sizes;  // the screen's sizes, one after the other; 0x0: the same size
    std::string top_after;        // the start of the top row after the last one
    const char* status_top;       // the status row's "top/" after it
};

const resize_case resize_cases[] = {
    {"top on a line of its own",
     text_with_a_long_line(),
     std::string(12, 'j'),
     {{0, 0}},
     "L11\x19",
     "13/"},
    {"top in the middle of a wrapped line keeps its row",
     text_with_a_long_line(),
     std::string(10, 'j'),
     {{0, 0}},
     std::string(80, 'x'),
     "11/"},
    {"at the first line", text_with_a_long_line(), "", {{0, 0}}, "L1\x19", "1/"},
    {"far down, wider", text_of_wrapped_lines(), "#2001\r", {{100, 25}}, "L1001 x", "1001/"},
    {"far down, wider and back",
     text_of_wrapped_lines(),
     "#4001\r",
     {{100, 25}, {80, 25}},
     "L2001 x",
     "4001/"},
    {"larger in both ways", text_of_wrapped_lines(), "#4001\r", {{100, 30}}, "L2001 x", "2001/"},
    {"smaller in both ways",
     text_of_wrapped_lines(),
     "#2001\r",
     {{100, 25}, {60, 20}},
     "L1001 x",
     "2001/"},
    // The top stays the same line even where the window then shows less
    // than a full screen of text.
    {"a line's first row, wider", text_of_88_columns(30), "#21\r", {{100, 25}}, "L011 x", "11/"},
    {"a line's first row, narrower",
     text_of_88_columns(30),
     "#21\r",
     {{40, 25}},
     "L011 x",
     "31/"},
    {"a line's second row, the same size",
     text_of_88_columns(30),
     "#22\r",
     {{0, 0}},
     "xxxxxxxx\x19",
     "22/"},
    {"a line's second row, fewer rows",
     text_of_88_columns(30),
     "#22\r",
     {{80, 10}},
     "xxxxxxxx\x19",
     "22/"},
    {"a line's second row, narrower: the row holding the same cell",
     text_of_88_columns(30),
     "#22\r",
     {{40, 25}},
     "xxxxxxxx\x19",
     "33/"},
    {"wider and back",
     text_of_88_columns(30),
     "#21\r",
     {{100, 25}, {80, 25}},
     "L011 x",
     "21/"},
    {"many alternations",
     text_of_88_columns(30),
     "#21\r",
     {{100, 25}, {80, 25}, {100, 25}, {60, 20}, {100, 30}, {80, 25}, {120, 25}, {40, 25},
      {100, 25}, {80, 25}, {100, 25}, {80, 25}},
     "L011 x",
     "21/"},
    {"after G, wider", text_of_88_columns(30), "G", {{100, 25}}, "L019 x", "19/"},
    {"after G, wider and back",
     text_of_88_columns(30),
     "G",
     {{100, 25}, {80, 25}},
     "L019 x",
     "37/"},
    // The search shows line 23 down the window, with line 11's second row at the top.
    {"after a search",
     text_of_88_columns(30),
     "/L023\r",
     {{0, 0}, {100, 25}, {80, 25}},
     "L011 x",
     "21/"},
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

// Resizes that come faster than the text is laid out again, hundreds of
// them, leave the top where it was.
TEST(ScreenResize, ABurstOfResizesKeepsTheTop) {
    scenario s;
    s.machine.files.push_back({"C:\\DOC.TXT", text_of_88_columns(200)});
    s.argv = {"TAVO", "DOC.TXT"};
    typist keys(s);
    keys.type("G").pause(500000);
    constexpr size_rec SIZES[] = {{100, 25}, {80, 30}, {60, 25}, {120, 20}, {80, 25}};
    for (int i = 0; i < 400; ++i) {
        keys.resize(SIZES[i % 5].columns, SIZES[i % 5].rows);
        keys.at -= 95000;  // 5 ms apart
    }
    keys.pause(2000000);
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    ASSERT_EQ(r.columns, 80);
    ASSERT_EQ(r.real_rows.size(), 25u);
    EXPECT_EQ(r.real_row(0).substr(0, 6), "L189 x") << r.describe();
    EXPECT_NE(r.real_row(24).find("377/"), std::string::npos) << r.real_row(24);
    EXPECT_TRUE(r.faults.empty());
}

// ---- Resizes while a dialog is up ----------------------------------------------

std::string short_lines() {
    std::string data;
    for (int i = 1; i <= 100; ++i) data += "L" + std::to_string(i) + "\n";
    return data;
}

struct dialog_case {
    const char* what;
    void (*open)(typist& keys);  // from the view with line 4 at the top
    int row;                     // a row the dialog shows on the 100x30 screen,
    size_t column;               // a column,
    const char* holds;           // and what it holds there, right after the resize
    std::string ends;            // the keys that end the dialog
};

const dialog_case dialog_cases[] = {
    {"help", [](typist& k) { k.type("h"); }, 0, 0, "------ Roll-Up/Down Pager", "x"},
    {"search prompt", [](typist& k) { k.type("/L9"); }, 28, 0, "Search Forward :L9", "\x1b"},
    {"line number prompt", [](typist& k) { k.type("#"); }, 28, 0, "Line number:", "\x1b"},
    {"file selector", [](typist& k) { k.type("E\r"); }, 0, 84, "\xc9", "\x1b\x1b"},
    {"mark prompt", [](typist& k) { k.type("m"); }, 29, 1, "Mark('A'..'Z') ?", "a"},
};

// Opens the dialog, resizes the screen to 100x30, and ends the dialog or not.
void check_dialog(const dialog_case& c, bool ended) {
    scenario s;
    s.machine.files.push_back({"C:\\DOC.TXT", short_lines()});
    s.machine.files.push_back({"C:\\OTHER.TXT", "other\n"});
    s.argv = {"TAVO", "DOC.TXT"};
    typist keys(s);
    keys.type("jjj").pause(300000);
    c.open(keys);
    keys.pause(300000).resize(100, 30).pause(300000);
    if (ended) keys.type(c.ends);
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    ASSERT_EQ(r.columns, 100) << r.describe();
    ASSERT_EQ(r.real_rows.size(), 30u);
    if (!ended) {
        EXPECT_EQ(r.real_row(c.row).find(c.holds), c.column) << r.describe();
        return;
    }
    EXPECT_EQ(r.real_row(0), "L4\x19") << r.describe();
    EXPECT_EQ(r.real_row(28), "L32\x19") << r.describe();
    EXPECT_NE(r.real_row(29).find("4/"), std::string::npos) << r.describe();
    EXPECT_TRUE(r.faults.empty());
}

TEST(ScreenResize, DialogsFollowTheNewSizeAtOnceAndTheViewAfterThem) {
    for (const dialog_case& c : dialog_cases) {
        for (bool ended : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (ended ? ", ended" : ", still up"));
            check_dialog(c, ended);
        }
    }
}

// Resizes that come where nothing can follow them at once: a held scroll
// empties the buffer of its repeats, a scan to the end takes keys looking for
// ^G, and before any file is shown there is no view to lay out.
struct later_case {
    const char* what;
    std::vector<std::string> argv;
    void (*keys)(typist& keys);
};

const later_case later_cases[] = {
    {"held Down",
     {"TAVO", "DOC.TXT"},
     [](typist& k) {
         typist during(k.s);
         during.at = k.at + 800000;
         during.resize(100, 30);
         k.hold(KEY_DOWN, 1500000);
     }},
    {"to the end",
     {"TAVO", "DOC.TXT"},
     [](typist& k) {
         typist during(k.s);
         during.at = k.at + 20000;
         during.resize(100, 30);
         k.type("G");
     }},
    {"the file selector at the start",
     {"TAVO"},
     [](typist& k) { k.pause(200000).resize(100, 30).pause(200000).type("\r"); }},
};

void check_later(const later_case& c, const std::string& text) {
    scenario s;
    s.machine.files.push_back({"C:\\DOC.TXT", text});
    s.argv = c.argv;
    typist keys(s);
    c.keys(keys);
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(r.columns, 100);
    ASSERT_EQ(r.real_rows.size(), 30u);
    EXPECT_NE(r.real_row(29).find("DOC.TXT"), std::string::npos) << r.describe();
    EXPECT_NE(r.real_row(29).find("/20000"), std::string::npos) << r.describe();
    EXPECT_NE(r.real_row(0), "") << r.describe();
}

TEST(ScreenResize, IsFollowedWhenTheCommandEnds) {
    std::string text;
    for (int i = 1; i <= 20000; ++i) text += "L" + std::to_string(i) + "\n";
    for (const later_case& c : later_cases) {
        SCOPED_TRACE(c.what);
        check_later(c, text);
    }
}

// Before any file is shown the window's width follows the screen's: the
// file named or chosen after the resize is laid out at the new width.
TEST(ScreenResize, BeforeTheFirstFileTheWindowTakesTheNewWidth) {
    struct first_dialog_case {
        const char* what;
        std::vector<std::string> argv;
        const char* answer;
    };
    const first_dialog_case cases[] = {
        {"the question for a name", {"TAVO", "-S0"}, "DOC.TXT\r"},
        {"the file selector", {"TAVO"}, "\r"},
    };
    for (const first_dialog_case& c : cases) {
        SCOPED_TRACE(c.what);
        scenario s;
        s.machine.files.push_back({"C:\\DOC.TXT", std::string(130, 'x') + "\nL2\n"});
        s.argv = c.argv;
        typist keys(s);
        keys.pause(200000).resize(100, 30).pause(200000).type(c.answer);
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_EQ(r.columns, 100);
        EXPECT_EQ(r.real_row(0), std::string(100, 'x')) << r.describe();
        EXPECT_EQ(r.real_row(1), std::string(30, 'x') + "\x19") << r.describe();
    }
}

}  // namespace

// ---- A late answer about ambiguous characters ----------------------------------

// On the UTF-8 code page, a display that says only after the first screen
// how many cells an ambiguous character takes gets the stored lines of a
// pager that knew it from the start: lines of 60 ambiguous characters after
// their number, which take one stored line each at one cell a character and
// two at two.
TEST(ScreenResize, ALateAnswerAboutAmbiguousCharactersLaysTheTextOutAgain) {
    std::string text;
    for (int i = 1; i <= 30; ++i) {
        text += "L" + std::to_string(i) + " ";
        for (int k = 0; k < 60; ++k) text += "\xe2\x97\x8b";  // U+25CB, ambiguous
        text += "\n";
    }
    auto run = [&text](uint8_t cells_at_start, uint8_t answered) {
        scenario s;
        s.machine.utf8_text = true;
        s.machine.ambiguous_cells = cells_at_start;
        s.machine.files.push_back({"C:\\DOC.TXT", text});
        s.argv = {"TAVO", "DOC.TXT"};
        typist keys(s);
        keys.pause(500000);
        if (answered != 0) keys.ambiguous_answer(answered).pause(500000);
        return run_scenario(s);
    };
    struct answer_case {
        uint8_t cells_at_start;
        uint8_t answered;
    };
    for (const answer_case& c : {answer_case{1, 2}, answer_case{2, 1}, answer_case{2, 2}}) {
        SCOPED_TRACE(std::to_string(c.cells_at_start) + " then " + std::to_string(c.answered));
        const scenario_result late = run(c.cells_at_start, c.answered);
        const scenario_result known = run(c.answered, 0);
        ASSERT_TRUE(late.waiting) << late.describe();
        ASSERT_TRUE(known.waiting) << known.describe();
        // The count of stored lines and the top on the status row.
        EXPECT_EQ(late.real_row(24), known.real_row(24));
        EXPECT_EQ(late.real_row(0).substr(0, 3), "L1 ");
        EXPECT_TRUE(late.faults.empty());
    }
}
