// Moving through the text in the whole program on the emulated PC: single
// steps, windows and halves, top and bottom, the smooth and held-key scrolls
// with their three paces, the start line, the tab and width reloads, marks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness/scenario.h"

namespace {

constexpr int WINDOW_ROWS = 24, STATUS_ROW = 24;
// The emulated display's vertical retrace comes at 70 Hz.
constexpr uint64_t FRAME_US = 1000000 / 70;

constexpr key KEY_CTRL_G{0x22, 0x07, false, -1, SCAN_CTRL};

// "line 1" to "line N", each ended by LF; the store holds one more line,
// the end-of-file mark.
std::string numbered_lines(int lines, int first = 1) {
    std::string data;
    for (int i = first; i < first + lines; i++) data += "line " + std::to_string(i) + "\n";
    return data;
}

scenario file_scenario(const std::string& data, std::vector<std::string> options = {}) {
    scenario s;
    s.machine.files.push_back({"C:\\DOC.TXT", data});
    s.machine.ems_pages = 512;  // room for the longest of these files
    // Idle a second after the last key, long enough for every move made here
    // that looks at the keyboard on its way.
    s.machine.settle_us = 1000000;
    s.argv = {"TAVO"};
    s.argv.insert(s.argv.end(), options.begin(), options.end());
    s.argv.push_back("DOC.TXT");
    return s;
}

// The top line's number as the status row shows it, right before its "/".
long status_top_line(const scenario_result& r) {
    const std::string& row = r.rows[STATUS_ROW];
    size_t slash = row.find('/', 40);
    if (slash == std::string::npos) return -1;
    size_t first = row.find_last_not_of("0123456789", slash - 1) + 1;
    return std::strtol(row.substr(first, slash - first).c_str(), nullptr, 10);
}

// The number of the line on a row of the window; -1 for any other text.
long number_on_row(const scenario_result& r, int row) {
    const std::string& text = r.rows[static_cast<size_t>(row)];
    if (text.compare(0, 5, "line ") != 0) return -1;
    return std::strtol(text.c_str() + 5, nullptr, 10);
}

// What a row of the window shows for stored line n of a numbered file of
// `lines` lines.
std::string numbered_row(long n, long lines) {
    std::string text;
    if (n <= lines) {
        text = "line " + std::to_string(n) + "\x19";
    } else if (n == lines + 1) {
        text = "\x1b";
    }
    text.resize(80, ' ');
    return text;
}

// The whole window shows the numbered file from line `top` on, on the
// screen the user sees.
void expect_rows_from(const scenario_result& r, long top, long lines) {
    for (int row = 0; row < WINDOW_ROWS; row++) {
        EXPECT_EQ(r.real_rows[static_cast<size_t>(row)], numbered_row(top + row, lines))
            << "row " << row;
    }
}

// The window shows the file from line `top` on, and the status row agrees.
void expect_window_from(const scenario_result& r, long top, long lines) {
    expect_rows_from(r, top, lines);
    EXPECT_EQ(status_top_line(r), top);
}

// ---- Lines, halves, windows, top and bottom ----------------------------------------

struct move_case {
    const char* what;
    std::vector<key> keys;
    long top;                      // the top line afterwards
    const char* status = nullptr;  // the status row's text when a prompt stays there
};

std::vector<key> keys_of(std::string_view text) {
    std::vector<key> keys;
    for (char c : text) keys.push_back(key_for_char(c));
    return keys;
}

std::vector<key> operator+(std::vector<key> a, const std::vector<key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 100 lines and the end-of-file mark: the last window starts at line 78.
constexpr long MOVE_LINES = 100, LAST_TOP = 78;

// The case's keys pressed 0.15 s apart over a numbered file of MOVE_LINES
// lines leave the window at its top line, and the status row shows that line
// or the prompt that stays.
void expect_move(const move_case& c) {
    SCOPED_TRACE(c.what);
    scenario s = file_scenario(numbered_lines(MOVE_LINES));
    typist typed(s);
    for (const key& k : c.keys) typed.press(k, 150000);
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    expect_rows_from(r, c.top, MOVE_LINES);
    if (c.status != nullptr) {
        EXPECT_EQ(r.row(STATUS_ROW), c.status);
    } else {
        EXPECT_EQ(status_top_line(r), c.top);
    }
}

const move_case move_cases[] = {
    {"j", keys_of("j"), 2},
    {"^N and ^X", keys_of("\x0e\x18"), 3},
    {"k back", keys_of("jjk"), 2},
    {"^E and ^P back", keys_of("jjj\x05\x10"), 2},
    {"k at the first line", keys_of("k"), 1},
    {"Enter", {KEY_ENTER}, 2},
    {"Backspace", keys_of("jj") + std::vector<key>{KEY_BACKSPACE}, 2},
    {"keypad 2 with NumLock: one line", {KEY_PAD_2}, 2},
    {"keypad 8 with NumLock: one line", keys_of("jj") + std::vector<key>{KEY_PAD_8}, 2},
    {"^V a window", keys_of("\x16"), 25},
    {"^C a window", keys_of("\x03"), 25},
    {"PgDn", {KEY_PGDN}, 25},
    {"r back a window", keys_of("\x16\x16r"), 25},
    {"^R and ^Z back", keys_of("\x16\x16\x16\x12\x1a"), 25},
    {"PgUp", std::vector<key>{KEY_PGDN, KEY_PGDN, KEY_PGUP}, 25},
    {"d half a window of 24 rows", keys_of("d"), 13},
    {"^D", keys_of("\x04"), 13},
    {"Right", {KEY_RIGHT}, 13},
    {"u back", keys_of("ddu"), 13},
    {"Left back", keys_of("dd") + std::vector<key>{KEY_LEFT}, 13},
    {"u at the first line", keys_of("u"), 1},
    {"f a window, smoothly", keys_of("f"), 25},
    {"space", keys_of(" "), 25},
    {"^F", keys_of("\x06"), 25},
    {"b back", keys_of("ffb"), 25},
    {"^B back", keys_of("fff\x02"), 49},
    {"G to the end", keys_of("G"), LAST_TOP},
    {"> to the end", keys_of(">"), LAST_TOP},
    {"End", {KEY_END}, LAST_TOP},
    {"g to the first line", keys_of("Gg"), 1},
    {"<", keys_of("G<"), 1},
    {"Home", std::vector<key>{KEY_END, KEY_HOME}, 1},
    {"j at the end", keys_of("Gj"), LAST_TOP},
    {"a window past the end stops there", keys_of("\x16\x16\x16\x16"), LAST_TOP},
    {"f near the end stops at the end", keys_of("\026\026\026f"), LAST_TOP},
    {"half past the start stops there", keys_of("ju"), 1},
    {"b near the start stops there", keys_of("jjjb"), 1},
};

TEST(Moves, ByLinesHalvesWindowsAndToEitherEnd) {
    for (const move_case& c : move_cases) expect_move(c);
}

// The status row comes back whole after every move, and a window whose text
// ends early is blank below the end.
TEST(Moves, ShortFileKeepsItsBlankRowsAndStatusRow) {
    scenario before = file_scenario(numbered_lines(10));
    scenario_result shown = run_scenario(before);
    for (std::string_view keys : {"jk", "fb", "dGg", "\x16r"}) {
        SCOPED_TRACE(std::string(keys));
        scenario s = file_scenario(numbered_lines(10));
        typist(s).type(keys);
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_EQ(r.real_rows, shown.real_rows);
        EXPECT_EQ(r.real_attrs, shown.real_attrs);
    }
}

// Lines past 65535 are walked like any other: the end is the end, the top
// is line 1, however long the text.
TEST(Moves, ToTheEndAndBackOfALongFile) {
    constexpr long LINES = 70000;
    scenario s = file_scenario(numbered_lines(LINES));
    s.machine.settle_us = 5000000;  // G reads all 70000 lines, looking at the keyboard
    typist keys(s);
    keys.press(key_for_char('G'), 3000000);
    scenario_result at_end = run_scenario(s);
    ASSERT_TRUE(at_end.waiting) << at_end.describe();
    EXPECT_EQ(number_on_row(at_end, 0), LINES + 2 - WINDOW_ROWS);
    EXPECT_EQ(status_top_line(at_end), LINES + 2 - WINDOW_ROWS);
    EXPECT_EQ(at_end.real_rows[WINDOW_ROWS - 1], numbered_row(LINES + 1, LINES));

    keys.press(key_for_char('g'));
    scenario_result at_top = run_scenario(s);
    ASSERT_TRUE(at_top.waiting) << at_top.describe();
    expect_window_from(at_top, 1, LINES);
}

// ^G stops the way to the end where it is, and keys typed meanwhile are
// thrown away: a g (which would go back to the top) neither stops the way
// nor is carried out afterwards.
TEST(Moves, CtrlGStopsTheWayToTheEndAndOtherKeysAreLost) {
    constexpr long LINES = 200000;
    long tops[2] = {};
    for (bool g_typed : {false, true}) {
        SCOPED_TRACE(g_typed ? "g typed on the way" : "only ^G");
        scenario s = file_scenario(numbered_lines(LINES));
        typist keys(s);
        keys.press(key_for_char('G'), 20000);
        if (g_typed) keys.press(key_for_char('g'), 0);
        keys.pause(200000).press(KEY_CTRL_G);
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        long top = number_on_row(r, 0);
        EXPECT_GT(top, 1000);
        EXPECT_LT(top, LINES / 2);
        EXPECT_EQ(status_top_line(r), top);
        tops[g_typed] = top;
    }
    EXPECT_NEAR(tops[1], tops[0], tops[0] / 20);
}

TEST(Moves, BottomShowsTheLoadingMessageUntilItArrives) {
    scenario s = file_scenario(numbered_lines(200000));
    // Stopped while G still runs (its first look at the keyboard after the
    // key came up ends the run): the message stands on the status row.
    s.machine.settle_us = 0;
    typist(s).press(key_for_char('G'), 0);
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_LT(number_on_row(r, 0), 10000);
    EXPECT_EQ(r.real_rows[STATUS_ROW].substr(0, 22), " Loading...(^G:abort) ");
}

// ---- Held keys -------------------------------------------------------------------------

// A held key scrolls one line per wait for exactly as long as it is held:
// the number of lines moved is the hold time over the pace. With the event
// wait the first two lines come together (the first step does not wait, the
// second waits for the interval the first started).
struct hold_case {
    const char* what;
    const char* wait_option;
    key held;
    bool backward;  // starts at the end of the file and goes back
    uint32_t hold_us;
    long lines_moved;  // expected
    long tolerance;
};

const hold_case hold_cases[] = {
    {"Down, retrace", "-V", KEY_DOWN, false, 1000000, 1000000 / FRAME_US, 2},
    // Long enough for the keyboard's repeats to fill the buffer were they kept.
    {"Down, retrace, 2 s", "-V", KEY_DOWN, false, 2000000, 2000000 / FRAME_US, 2},
    {"Down, event wait 20 ms", "-V20000", KEY_DOWN, false, 1000000, 1 + 1000000 / 20000, 2},
    {"Down, event wait 50 ms, short", "-V50000", KEY_DOWN, false, 300000, 1 + 300000 / 50000, 1},
    {"conversion key, retrace", "-V", KEY_CONVERT, false, 500000, 500000 / FRAME_US, 2},
    {"Up, retrace", "-V", KEY_UP, true, 1000000, 1000000 / FRAME_US, 2},
    {"Up, event wait 20 ms", "-V20000", KEY_UP, true, 600000, 1 + 600000 / 20000, 2},
    {"non-conversion key, event wait 20 ms", "-V20000", KEY_NO_CONVERT, true, 400000,
     1 + 400000 / 20000, 2},
    // A second's wait: the first step does not wait, the second draws its line
    // and waits for the interval the first began; the key is up by then.
    {"first step not delayed", "-V1000000", KEY_DOWN, false, 50000, 2, 0},
};

TEST(HeldKeys, ScrollForExactlyAsLongAsTheKeyIsHeld) {
    constexpr long LINES = 3000, END_TOP = LINES + 2 - WINDOW_ROWS;
    for (const hold_case& c : hold_cases) {
        SCOPED_TRACE(c.what);
        scenario s = file_scenario(numbered_lines(LINES), {c.wait_option});
        typist keys(s);
        if (c.backward) keys.press(key_for_char('G'), 500000);
        keys.hold(c.held, c.hold_us);
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        long from = c.backward ? END_TOP : 1;
        long top = number_on_row(r, 0);
        long moved = c.backward ? from - top : top - from;
        EXPECT_NEAR(moved, c.lines_moved, c.tolerance);
        expect_window_from(r, top, LINES);
        EXPECT_FALSE(r.event_wait_running);
        EXPECT_EQ(r.bells, 0u);  // no repeat found the keyboard buffer full
    }
}

// Only the repeats of the key that pages are thrown away while a smooth page
// runs: the j typed during the windowful moves a line once it ends.
TEST(HeldKeys, KeysTypedDuringASmoothPageAreKept) {
    constexpr long LINES = 3000, END_TOP = LINES + 2 - WINDOW_ROWS;
    for (bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "b" : "f");
        scenario s = file_scenario(numbered_lines(LINES), {"-V"});
        typist keys(s);
        if (backward) keys.press(key_for_char('G'), 500000);
        press(s.machine, keys.at, key_for_char(backward ? 'b' : 'f'));
        press(s.machine, keys.at + 150000, key_for_char('j'));
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        expect_window_from(r, (backward ? END_TOP - WINDOW_ROWS : 1 + WINDOW_ROWS) + 1, LINES);
    }
}

// A key that is already up when its command is carried out moves nothing
// and draws nothing.
TEST(HeldKeys, ATapAlreadyReleasedMovesNothing) {
    for (key tapped : {KEY_DOWN, KEY_UP, KEY_CONVERT, KEY_NO_CONVERT}) {
        SCOPED_TRACE(tapped.scan);
        scenario s = file_scenario(numbered_lines(200));
        typist keys(s);
        keys.press(key_for_char('d'));
        scenario_result before = run_scenario(s);
        keys.hold(tapped, 1);
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_EQ(r.real_rows, before.real_rows);
        EXPECT_EQ(r.real_attrs, before.real_attrs);
    }
}

// While a smooth scroll runs, the status row: forward it stays blank;
// backward with no wait the lines leaving the window's bottom pass through
// it. The run is stopped in the middle of the scroll to look.
struct status_case {
    const char* what;
    bool from_end;
    key pressed;
    bool held;             // held for ever, else tapped
    bool shows_text_line;  // a line of the file stands on the status row
};

const status_case status_cases[] = {
    {"Down held", false, KEY_DOWN, true, false},
    {"f", false, key_for_char('f'), false, false},
    {"Up held", true, KEY_UP, true, true},
    {"b", true, key_for_char('b'), false, true},
};

TEST(HeldKeys, StatusRowDuringASmoothScrollWithoutWait) {
    for (const status_case& c : status_cases) {
        SCOPED_TRACE(c.what);
        scenario s = file_scenario(numbered_lines(3000), {"-V-"});
        typist keys(s);
        if (c.from_end) keys.press(key_for_char('G'), 500000);
        if (c.held) {
            keys.hold_for_ever(c.pressed);
            s.machine.settle_us = 100000;
        } else {
            keys.hold(c.pressed, 10000);
            s.machine.settle_us = 0;
        }
        s.machine.runaway_us = 0;
        scenario_result r = run_scenario(s);
        ASSERT_EQ(r.end, pc_end::ran_away) << r.describe();
        const std::string& status = r.real_rows[STATUS_ROW];
        if (c.shows_text_line) {
            EXPECT_EQ(status.compare(0, 5, "line "), 0) << status;
            // The line that left the bottom row last, or the one before it
            // when the run stopped between a scroll and its drawn line.
            long left = std::strtol(status.c_str() + 5, nullptr, 10);
            long bottom = number_on_row(r, WINDOW_ROWS - 1);
            EXPECT_TRUE(left == bottom + 1 || left == bottom) << left << " " << bottom;
        } else {
            EXPECT_EQ(status, std::string(80, ' '));
            EXPECT_EQ(r.real_attrs[STATUS_ROW][0], 0x0F);
        }
    }
}

// Right after the conversion or non-conversion key went down or came up,
// f does not page; any other key in between lets it page again. The f is put
// into the buffer without passing the keyboard intercept, as a key typed
// ahead would wait there.
struct last_scan_case {
    const char* what;
    std::vector<key> before;  // pressed before the f
    long top;
};

const last_scan_case last_scan_cases[] = {
    {"f alone pages", {}, 25},
    {"after the non-conversion key (FBh)", {KEY_NO_CONVERT}, 1},
    {"after the conversion key tapped (F9h)", {KEY_CONVERT}, 1},
    {"a key after the conversion key", {KEY_CONVERT, key_for_char('j')}, 26},
};

TEST(HeldKeys, ConversionKeyLastStopsThePageForward) {
    for (const last_scan_case& c : last_scan_cases) {
        SCOPED_TRACE(c.what);
        scenario s = file_scenario(numbered_lines(200));
        typist keys(s);
        for (const key& k : c.before) keys.hold(k, 1);
        keys.stuff('f');
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        expect_window_from(r, c.top, 200);
    }
}

// A smooth scroll that ends while its event wait still runs cancels it: with
// a 30-second wait, a scroll of one line leaves the first interval running.
struct cancel_case {
    const char* what;
    int lines;  // of the file
    std::vector<key> before;
    key pressed;
    uint32_t hold_us;
    long top;
};

const cancel_case cancel_cases[] = {
    {"f with one line left", 24, {}, key_for_char('f'), 50000, 2},
    {"b with one line before the top", 100, keys_of("j"), key_for_char('b'), 50000, 1},
    {"Down let go during the first step", 100, {}, KEY_DOWN, 1000, 2},
    {"Up let go during the first step", 100, keys_of("jj"), KEY_UP, 1000, 2},
};

TEST(HeldKeys, NoEventWaitIsLeftRunning) {
    for (const cancel_case& c : cancel_cases) {
        SCOPED_TRACE(c.what);
        scenario s = file_scenario(numbered_lines(c.lines), {"-V30000000"});
        typist keys(s);
        for (const key& k : c.before) keys.press(k);
        keys.hold(c.pressed, c.hold_us);
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_FALSE(r.event_wait_running);
        expect_window_from(r, c.top, c.lines);
    }
}

// ---- Start line ------------------------------------------------------------------------

struct start_case {
    const char* option;
    long top;
};

const start_case start_cases[] = {
    {"-1", 1},
    {"-50", 50},
    {"-78", 78},
    {"-999999", 78},  // past the end: the window ends at the end of the file
};

TEST(StartLine, TheWindowStartsThere) {
    for (const start_case& c : start_cases) {
        SCOPED_TRACE(c.option);
        scenario_result r = run_scenario(file_scenario(numbered_lines(100), {c.option}));
        ASSERT_TRUE(r.waiting) << r.describe();
        expect_window_from(r, c.top, 100);
    }
}

TEST(StartLine, ShowsAWaitMessageWhileItMoves) {
    scenario s = file_scenario(numbered_lines(200000), {"-150000"});
    // No keys: the jump's first look at the keyboard ends the run on the way.
    s.machine.settle_us = 0;
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(r.real_rows[STATUS_ROW].substr(0, 18), "  Wait a Moment...");
}

// ---- Tab size and width ----------------------------------------------------------------

struct tab_case {
    const char* what;
    std::vector<std::string> options;
    int tabs;  // TAB pressed this many times
    const char* first_row;
};

const tab_case tab_cases[] = {
    {"tab size 8 at first", {}, 0, "a       b"}, {"8 -> 4", {}, 1, "a   b"},
    {"8 -> 4 -> 8", {}, 2, "a       b"},         {"-T3 shows 3", {"-T3"}, 0, "a  b"},
    {"-T3 -> 4", {"-T3"}, 1, "a   b"},           {"-T3 -> 4 -> 8", {"-T3"}, 2, "a       b"},
};

// TAB shows the file again from its first line with the other tab size.
TEST(TabAndWidth, TabSwitchesBetweenFourAndEight) {
    const std::string data = "a\tb\n" + numbered_lines(99, 2);
    for (const tab_case& c : tab_cases) {
        SCOPED_TRACE(c.what);
        scenario s = file_scenario(data, c.options);
        typist keys(s);
        keys.type("dj");  // away from the top
        for (int i = 0; i < c.tabs; i++) keys.press(KEY_TAB, 300000);
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        long top = c.tabs == 0 ? 14 : 1;
        EXPECT_EQ(status_top_line(r), top);
        if (top == 1) {
            EXPECT_EQ(r.row(0), std::string(c.first_row) + "\x19");
        }
    }
}

struct width_case {
    const char* what;
    uint16_t columns;
    std::vector<std::string> options;
    int presses;   // of w
    size_t width;  // of the window afterwards: where the long first line is cut
};

const width_case width_cases[] = {
    {"80 columns: w keeps 80", 80, {}, 1, 80},
    {"132 columns at first", 132, {}, 0, 132},
    {"132 -> 80", 132, {}, 1, 80},
    {"132 -> 80 -> 132", 132, {}, 2, 132},
    {"-W60 -> 80", 132, {"-W60"}, 1, 80},
    {"-W60 -> 80 -> 132", 132, {"-W60"}, 2, 132},
};

// w shows the file again from its first line in a window of 80 columns or of
// the whole screen; on an 80-column screen it still reloads.
TEST(TabAndWidth, WidthSwitchesBetweenEightyAndTheScreen) {
    const std::string data = std::string(200, 'x') + "\n" + numbered_lines(99, 2);
    for (const width_case& c : width_cases) {
        SCOPED_TRACE(c.what);
        scenario s = file_scenario(data, c.options);
        s.machine.columns = c.columns;
        typist keys(s);
        keys.type("dj");
        for (int i = 0; i < c.presses; i++) keys.press(key_for_char('w'), 300000);
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        ASSERT_EQ(r.columns, c.columns);
        long top = c.presses == 0 ? 14 : 1;
        EXPECT_EQ(status_top_line(r), top);
        if (top != 1) continue;
        EXPECT_EQ(r.row(0), std::string(c.width, 'x'));
        EXPECT_EQ(r.row(1).substr(0, 5), "xxxxx");
        EXPECT_EQ(r.row(1).find(' '), std::string::npos);
    }
}

// After TAB or w no mark is left: going to one changes nothing.
TEST(TabAndWidth, ReloadsClearTheMarks) {
    for (char reload : {'\t', 'w'}) {
        SCOPED_TRACE(static_cast<int>(reload));
        scenario s = file_scenario(numbered_lines(200));
        typist keys(s);
        keys.type("dma");
        keys.press(key_for_char(reload), 300000);
        keys.type("jj'a");
        scenario_result r = run_scenario(s);
        ASSERT_TRUE(r.waiting) << r.describe();
        EXPECT_EQ(number_on_row(r, 0), 3);
        EXPECT_EQ(r.row(STATUS_ROW), " Jump to mark('A'..'Z') ?");
    }
}

// ---- Marks -----------------------------------------------------------------------------

const move_case mark_cases[] = {
    {"set a, go to a", keys_of("dmaG'a"), 13, nullptr},
    {"a and A are one mark", keys_of("dmaG'A"), 13, nullptr},
    {"A and a are one mark", keys_of("dmZG'z"), 13, nullptr},
    {"a later mark replaces the earlier", keys_of("dmajmaG'a"), 14, nullptr},
    {"other marks are apart", keys_of("dmajmbG'a"), 13, nullptr},
    {"a digit is ignored at the mark prompt", keys_of("dm1aG'a"), 13, nullptr},
    {"ESC cancels the mark prompt", keys_of("dm\x1bG'a"), LAST_TOP, " Jump to mark('A'..'Z') ?"},
    {"^G cancels the mark prompt", keys_of("dm") + std::vector<key>{KEY_CTRL_G} + keys_of("G'a"),
     LAST_TOP, " Jump to mark('A'..'Z') ?"},
    // Console input gives an arrow as 0 and then its scan code, 48h, which is
    // an H: the arrow is one ignored key, not the mark H.
    {"an arrow is ignored at the mark prompt",
     keys_of("dm") + std::vector<key>{KEY_UP} + keys_of("aG'h"), LAST_TOP,
     " Jump to mark('A'..'Z') ?"},
    {"an unset mark: the prompt stays", keys_of("G'q"), LAST_TOP, " Jump to mark('A'..'Z') ?"},
    {"not a letter at the jump prompt", keys_of("dmaG'1"), LAST_TOP, nullptr},
    {"an arrow at the jump prompt", keys_of("dmhG'") + std::vector<key>{KEY_UP}, LAST_TOP, nullptr},
};

TEST(Marks, SetAndVisited) {
    for (const move_case& c : mark_cases) expect_move(c);
}

// The mark keeps the line number with the line: on a file past 65535 lines
// the status row shows the number the line had.
TEST(Marks, KeepTheTopLinesNumber) {
    constexpr long LINES = 70000;
    scenario s = file_scenario(numbered_lines(LINES), {"-66000"});
    typist keys(s);
    keys.pause(3000000).type("mk").press(key_for_char('g'), 500000).type("'k");
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    expect_window_from(r, 66000, LINES);
}

TEST(Marks, PromptsStandOnTheStatusRow) {
    scenario s = file_scenario(numbered_lines(100));
    typist(s).type("m");
    scenario_result r = run_scenario(s);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(r.row(STATUS_ROW), " Mark('A'..'Z') ?");
    EXPECT_EQ(r.real_attrs[STATUS_ROW][1], 0x0A);  // the message colour
}

}  // namespace
