// The line editor, the prompt around it and Tab completion, called in-process
// on the emulated PC with scripted key words.
#include "dialogs/line_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/text_window.h"
#include "harness/dosv_machine.h"
#include "harness/machine_start.h"
#include "platform/dos.h"
#include "platform/pc/pc_machine.h"
#include "platform/video.h"
#include "screen/output.h"
#include "screen/video_setup.h"
#include "start/screen_resize.h"

namespace {

// ---- Key words --------------------------------------------------------------

constexpr uint16_t TAB = 0x0F09, CTRL_I = 0x1709;
// In these words the high byte is the scan code and the low byte the character: 011Bh is scan code
// 01h with character 1Bh. A key and its Ctrl twin such as Esc and Ctrl+[ share the character and
// differ in the scan code.
constexpr uint16_t ESC = 0x011B, CTRL_BRACKET = 0x1B1B, CTRL_G = 0x2207;
constexpr uint16_t ENTER = 0x1C0D, CTRL_M = 0x320D;
// Del has no character, so its low byte is 0 and just the scan code tells it, while Ctrl+D carries
// the character 04h. The arrows pair with Ctrl+B and Ctrl+F in the same way.
constexpr uint16_t DEL = 0x5300, CTRL_D = 0x2004;
constexpr uint16_t BACKSPACE = 0x0E08, CTRL_H = 0x2308;
constexpr uint16_t RIGHT = 0x4D00, CTRL_F = 0x2106;
constexpr uint16_t LEFT = 0x4B00, CTRL_B = 0x3002;
constexpr uint16_t HOME = 0x4700, END = 0x4F00, UP = 0x4800, CTRL_A = 0x1E01, F1 = 0x3B00;

// A character typed by itself; a double-byte character arrives as two key
// words with no scan code, as the input method sends them.
uint16_t ch(uint8_t c) {
    // The high byte stays 0, which is what makes script() send the word as stuffed and not as a
    // key pressed and let go.
    return c;
}

using keys = std::vector<uint16_t>;
// One word for each byte, not for each character: KANA_A gives the two words 0082h and 00A0h, in
// the order of the text.
keys text_keys(const std::string& text) {
    keys result;
    for (unsigned char c : text) result.push_back(ch(c));
    return result;
}
// The left operand is taken by value, so the appending changes a copy and the named scripts can be
// joined again and again.
keys operator+(keys a, const keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
keys repeat(uint16_t key, int times) {
    // The parentheses matter: they ask for a count of equal words, where braces would ask for a
    // list of two elements.
    return keys(static_cast<size_t>(times), key);
}

// Turns key words into timed events. The first comes at 0.3 s and the others follow 0.1 s apart,
// so word n (from 0) arrives at 300000 + n * 100000 microseconds. The resize case below places its
// event by this timing, so a change here must be carried over there.
void script(pc_config& config, const keys& words) {
    uint64_t at = 300000;
    for (uint16_t word : words) {
        auto scan = static_cast<uint8_t>(word >> 8);
        // A word with no scan code belongs to no physical key, so it becomes a single stuffed
        // event without a release.
        if (scan == 0) {
            pc_key_event stuffed{at, 0, static_cast<uint8_t>(word), false, false, word};
            stuffed.stuffed = true;
            config.keys.push_back(stuffed);
        } else {
            config.keys.push_back({at, scan, static_cast<uint8_t>(word), false, false, word});
            // The release follows 20 ms after the press, well before the next word at 100 ms.
            // Scripted keys therefore never overlap, and the events are appended in order of time.
            config.keys.push_back({at + 20000, scan, 0, true, false});
        }
        at += 100000;
    }
}

// ---- The machine ----------------------------------------------------------------

std::string row_text(int row, int column, size_t count) {
    // The column is used as a byte offset, which holds where a cell is a byte, as on the DOS/V
    // screen. A UTF-8 row has characters whose bytes and cells differ in number, so those cases
    // cut pc_row_text themselves.
    return pc_row_text(row).substr(static_cast<size_t>(column), count);
}

// ---- The editor ------------------------------------------------------------------

struct edit_case {
    const char* what;
    std::string initial;
    // The script must hold its own closing key, Enter or one that cancels, since nothing is added
    // to it.
    keys typed;
    std::string text;  // the buffer afterwards
    // The length of the text in bytes after Enter, or -1 after a cancel. A cancel still leaves the
    // edited text in the buffer, so text is checked in both cases.
    int result;
    // Counts the ending zero byte, so 65 leaves room for 64 bytes of text.
    uint16_t capacity = 65;
};

// Against the usual capacity of 65, X64 fills the field and X63 leaves one byte free. They must
// stand above the table, because objects at file scope are built in the order of their definitions
// and the table copies them.
const std::string X63(63, 'x'), X64(64, 'x');
const std::string KANA_A = "\x82\xA0";  // a double-byte character

// Two rows at the limits: X63 followed by 82h 'A' would need 65 bytes where 64 fit, so both bytes
// are dropped and the y after them takes the last place, giving 64. With capacity 5 there is room
// for 4 bytes; "abc" and a double-byte character make 5, and as half a character is never kept the
// text is cut to 3.
const edit_case edit_cases[] = {
    {"Enter at once keeps the initial text", "abc", {ENTER}, "abc", 3},
    {"Enter on an empty field", "", {ENTER}, "", 0},
    {"Ctrl+M is Enter", "ab", {CTRL_M}, "ab", 2},
    {"Esc cancels and keeps the text", "", text_keys("ab") + keys{ESC}, "ab", -1},
    {"Ctrl+G cancels", "ab", {CTRL_G}, "ab", -1},
    {"Ctrl+[ cancels", "ab", {CTRL_BRACKET}, "ab", -1},
    {"typing appends at the cursor", "", text_keys("hello") + keys{ENTER}, "hello", 5},
    {"left then insert", "abc", keys{LEFT} + text_keys("X") + keys{ENTER}, "abXc", 4},
    {"Ctrl+B, Ctrl+F move as the arrows", "abc",
     keys{CTRL_B, CTRL_B, CTRL_F} + text_keys("X") + keys{ENTER}, "abXc", 4},
    {"left stops at the start", "ab", repeat(LEFT, 5) + text_keys("X") + keys{ENTER}, "Xab", 3},
    {"right stops at the end", "ab", keys{LEFT, RIGHT, RIGHT, RIGHT} + text_keys("X") + keys{ENTER},
     "abX", 3},
    {"Delete takes the character under the cursor", "abc", keys{LEFT, LEFT, DEL, ENTER}, "ac", 2},
    {"Ctrl+D is Delete; nothing at the end", "abc", keys{CTRL_D, LEFT, CTRL_D, ENTER}, "ab", 2},
    {"Backspace takes the character before", "abc", keys{LEFT, BACKSPACE, ENTER}, "ac", 2},
    {"Ctrl+H is Backspace; nothing at the start", "ab", keys{CTRL_H, LEFT, CTRL_H, ENTER}, "a", 1},
    {"other keys are ignored", "ab",
     keys{HOME, END, UP, F1, CTRL_A, ch(0x7F), ch(0x01)} + text_keys("c") + keys{ENTER}, "abc", 3},
    {"half-width katakana cannot be typed", "",
     keys{ch(0xB1), ch(0xDF), ch(0xA1), ch(0x80)} + keys{ENTER}, "", 0},
    {"a double-byte character is typed as two key words", "a", keys{ch(0x82), ch(0xA0), ENTER},
     "a" + KANA_A, 3},
    {"left steps over a double-byte character", "a" + KANA_A + "b",
     keys{LEFT, LEFT} + text_keys("X") + keys{ENTER}, "aX" + KANA_A + "b", 5},
    {"right steps over a double-byte character", "a" + KANA_A + "b",
     repeat(LEFT, 3) + keys{RIGHT, RIGHT} + text_keys("X") + keys{ENTER}, "a" + KANA_A + "Xb", 5},
    {"Backspace takes both bytes", "a" + KANA_A, keys{BACKSPACE, ENTER}, "a", 1},
    {"Delete takes both bytes", KANA_A + "b", keys{LEFT, LEFT, DEL, ENTER}, "b", 1},
    {"a full field ignores characters", X64, text_keys("yz") + keys{ENTER}, X64, 64},
    {"a full field still takes Backspace", X64,
     text_keys("y") + keys{BACKSPACE} + text_keys("z") + keys{ENTER}, X63 + "z", 64},
    {"a double-byte character that does not fit is dropped whole", X63,
     keys{ch(0x82), ch('A')} + text_keys("y") + keys{ENTER}, X63 + "y", 64},
    {"a double-byte character fits with one byte to spare", std::string(62, 'x'),
     keys{ch(0x82), ch(0xA0), ENTER}, std::string(62, 'x') + KANA_A, 64},
    {"a lead byte before a key that is no second byte", "ab", keys{ch(0x82), ENTER}, "ab", 2},
    {"a lone lead byte at the end of the initial text is one character", "ab\x82",
     keys{BACKSPACE, ENTER}, "ab", 2},
    {"an initial text longer than the field is cut", "abcdefg", {ENTER}, "abcd", 4, 5},
    {"an initial text is cut before a double-byte character", "abc" + KANA_A, {ENTER}, "abc", 3, 5},
};

TEST(edit_line, key_scripts) {
    for (const edit_case& c : edit_cases) {
        // Every case gets a machine of its own, so keys left unread by one script cannot reach the
        // next.
        pc_config config;
        script(config, c.typed);
        start_dosv_machine(config);
        // Zero-filled, so the copied text ends in a zero byte without one being written. It is
        // larger than the capacity because "abcdefg" goes in whole with capacity 5, and it is
        // edit_line that must cut it to "abcd".
        char buffer[128] = {};
        std::memcpy(buffer, c.initial.data(), c.initial.size());
        // The column comes first here and the row second, while the screen helpers below take the
        // row first.
        int result = edit_line(10, 5, buffer, c.capacity, 0x1E, follow_resize_without_view);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(std::string(buffer), c.text) << c.what;
        // The text stands on the screen as edited, in the given colour.
        EXPECT_EQ(row_text(5, 10, c.text.size()), c.text) << c.what;
        // An empty text has no character at the field's first cell whose colour could be checked.
        if (!c.text.empty()) {
            EXPECT_EQ(pc_cell_attr(5, 10), 0x1E) << c.what;
        }
    }
}

// ---- The editor on UTF-8 ----------------------------------------------------------
//
// A typed character of several bytes comes as a key word for each byte,
// scan code 0, first byte first.

const std::string PRIVET = "Привет", CJK = "中", SMILE = "\xF0\x9F\x98\x80";
// Two bytes and no cell of its own: "e" with the mark is three bytes in one cell, which is why the
// cursor cells below cannot be had from byte counts.
const std::string ACUTE = "\xCC\x81";  // a combining mark

// Unlike edit_case, typed leaves out the closing Enter, which the test adds, and there is no
// result field: every script ends with Enter, so the result must be the length of text in bytes.
struct utf8_edit_case {
    const char* what;
    std::string initial;
    keys typed;
    std::string text;  // the buffer afterwards
    // Cells and not bytes: "a", a wide character and an emoji are 1 + 3 + 4 = 8 bytes but 1 + 2 +
    // 2 = 5 cells.
    int cursor_cells;  // the cursor's cell after the field's start, before Enter
    uint16_t capacity = 65;
};

// The row of broken sequences runs so: F0h 9Fh wait for more bytes, x cannot go on and drops them,
// and is typed itself; E4h then waits, Left drops it and moves before the x, and y gives "yx" with
// the cursor at 1. In the last row 7 bytes fit, so 5 and an emoji of 4 are too many, but 5 and "y"
// are not.
const utf8_edit_case utf8_edit_cases[] = {
    {"two-byte characters", "", text_keys(PRIVET), PRIVET, 6},
    {"three and four bytes: a wide character and an emoji", "a", text_keys(CJK + SMILE),
     "a" + CJK + SMILE, 5},
    {"left steps over a character of four bytes", "a" + SMILE + "b",
     keys{LEFT, LEFT} + text_keys("X"), "aX" + SMILE + "b", 2},
    {"Backspace takes all of a wide character", "a" + CJK, keys{BACKSPACE}, "a", 1},
    {"a combining mark stays with its character: Backspace takes both", "x",
     text_keys("e" + ACUTE) + keys{BACKSPACE}, "x", 1},
    {"the cursor never stands between a character and its mark", "e" + ACUTE + "z",
     keys{LEFT, LEFT} + text_keys("X"), "Xe" + ACUTE + "z", 1},
    {"Delete takes a character with its mark", "ae" + ACUTE + "b", keys{LEFT, LEFT, DEL}, "ab", 1},
    {"a key that cannot go on a sequence drops it and counts by itself", "",
     keys{ch(0xF0), ch(0x9F)} + text_keys("x") + keys{ch(0xE4), LEFT} + text_keys("y"), "yx", 1},
    {"a byte that begins no character is not typed", "", keys{ch(0x98), ch(0xFF)} + text_keys("z"),
     "z", 1},
    {"a C1 control is not typed", "", keys{ch(0xC2), ch(0x85)} + text_keys("z"), "z", 1},
    {"a character that does not fit is dropped whole", std::string(5, 'x'),
     text_keys(SMILE) + text_keys("y"), std::string(5, 'x') + "y", 6, 8},
};

TEST(edit_line, utf8_key_scripts) {
    for (const utf8_edit_case& c : utf8_edit_cases) {
        pc_config config;
        config.utf8_text = true;
        script(config, c.typed + keys{ENTER});
        start_machine(config);
        // Static, so that the lambda can write to it without a capture; a lambda with a capture
        // would not convert to the plain function the hook takes.
        static int cursor_column;
        // A static keeps the value of the case before. The reset to -1, which is no column, makes
        // a case fail if the hook is not called at all.
        cursor_column = -1;
        // Each idle call overwrites the column, so what remains is the cursor's place at the last
        // wait, when the typed keys are done and Enter is still to come.
        set_input_idle_hook([](file_rec*) { cursor_column = get_cursor_position(0).column; },
                            nullptr);
        char buffer[128] = {};
        std::memcpy(buffer, c.initial.data(), c.initial.size());
        int result = edit_line(10, 5, buffer, c.capacity, 0x1E, follow_resize_without_view);
        // The hook is set apart from the machine, so it is taken out here before the next case
        // starts.
        set_input_idle_hook(nullptr, nullptr);
        EXPECT_EQ(std::string(buffer), c.text) << c.what;
        EXPECT_EQ(result, static_cast<int>(c.text.size())) << c.what;
        EXPECT_EQ(cursor_column, 10 + c.cursor_cells) << c.what;
        // The text stands on the screen as edited, the row as a terminal shows it.
        EXPECT_EQ(pc_row_text(5).substr(10, c.text.size() + 2), c.text + "  ") << c.what;
        EXPECT_TRUE(pc_faults().empty()) << c.what;
    }
}

// The two blanks after the text wipe the cells of a deleted double-byte
// character, and the cursor comes back where it was.
TEST(edit_line, deleted_characters_leave_no_cells_behind) {
    pc_config config;
    // A screen full of '#' shows which cells the editor wrote: a blank is its work, a '#' was left
    // alone.
    config.initial_rows = std::vector<std::string>(25, std::string(80, '#'));
    config.cursor_row = 2;
    config.cursor_column = 3;
    script(config, keys{ch(0x82), ch(0xA0), BACKSPACE, ENTER});
    start_dosv_machine(config);
    char buffer[65] = "a";
    EXPECT_EQ(edit_line(10, 5, buffer, sizeof buffer, 0x1E, follow_resize_without_view), 1);
    // The row from column 8: "a" stands at 10, the double-byte character stood at 11 and 12, and
    // the two blanks behind it at 13 and 14. After Backspace those four cells are blank, and
    // column 15 was never touched.
    EXPECT_EQ(row_text(5, 8, 8), "##a    #");
    pc_run_result state = pc_snapshot();
    EXPECT_EQ(state.cursor_row, 2);
    EXPECT_EQ(state.cursor_column, 3);
}

TEST(edit_line, no_heap_for_the_width_table) {
    pc_config config;
    // With no heap to be had the editor must give up with INPUT_NO_HEAP before it draws, so the
    // '#' cells of the field stay although the buffer holds "abc".
    config.heap_limit = 0;
    config.initial_rows = std::vector<std::string>(25, std::string(80, '#'));
    // The Enter is not meant to be read. Should the editor start after all, it lets the call end
    // with a wrong result instead of waiting for a key.
    script(config, keys{ENTER});
    start_dosv_machine(config);
    char buffer[65] = "abc";
    EXPECT_EQ(edit_line(10, 5, buffer, sizeof buffer, 0x1E, follow_resize_without_view),
              INPUT_NO_HEAP);
    EXPECT_EQ(row_text(5, 10, 3), "###");
}

// In the 320x200 graphics mode the cell at the cursor is shown by flipping
// the lowest bit of its 64 pixels while a key is awaited.
uint8_t graphics_pixel(int x, int y) {
    // Mode 13h keeps one byte a pixel from segment A000h, 320 to a row: pixel (56, 24) lies at 24
    // * 320 + 56 = 7736. The last pixel, at 63999, still fits the 16-bit offset.
    return far_bytes(far_addr{static_cast<uint16_t>(y * 320 + x), 0xA000}, 1)[0];
}
// -1 cannot be a sum of pixels, so it tells that the hook has not run.
int flipped_while_waiting = -1;

TEST(edit_line, the_graphics_cursor) {
    pc_config config;
    script(config, keys{ENTER});
    start_dosv_machine(config);
    // The mode is set after the machine has started, since it is a change to the running machine's
    // screen.
    set_video_mode(0x13);
    flipped_while_waiting = -1;
    set_input_idle_hook(
        [](file_rec*) {
            // The cursor stands after "ab" at column 5 + 2, row 3.
            int sum = 0;
            // Cells are 8 by 8 pixels here, so column 7 covers x 56 to 63 and row 3 covers y 24 to
            // 31.
            for (int y = 24; y < 32; y++) {
                for (int x = 56; x < 64; x++) sum += graphics_pixel(x, y);
            }
            // The black cell's pixels go from 0 to 1, so the sum is 64 when all of them are
            // flipped. One pixel just right of the cell and one just left are added, so that a
            // cursor drawn too wide on either side of that row spoils the sum.
            flipped_while_waiting = sum + graphics_pixel(64, 24) + graphics_pixel(55, 24);
        },
        nullptr);
    char buffer[65] = "ab";
    EXPECT_EQ(edit_line(5, 3, buffer, sizeof buffer, 0x0F, follow_resize_without_view), 2);
    set_input_idle_hook(nullptr, nullptr);
    EXPECT_EQ(flipped_while_waiting, 64);
    // Two opposite corners of the cell are 0 again: the flip is undone before the editor returns.
    EXPECT_EQ(graphics_pixel(56, 24), 0);
    EXPECT_EQ(graphics_pixel(63, 31), 0);
}

// ---- The prompt ------------------------------------------------------------------

// Idle hook for the tests: counts its calls and notes a screen row the first
// time.
struct idle_record {
    // Also the guard for the first call, so a test must start from a fresh idle_record or nothing
    // is noted.
    int calls = 0;
    int row = 0;       // the row to note
    std::string seen;  // its text at the first call
    // Filled by the test of the colours alone; note_idle leaves it at 0.
    uint16_t cursor_shape = 0;
};
// At file scope because the hook is a plain function and has no other way to hand back what it
// saw. It outlives a test, so each one that uses it assigns a new record before it sets the hook.
idle_record idle;

void note_idle(file_rec*) {
    // The count is tested before it goes up, so the row is read once, at the first wait, before
    // any scripted key has changed the text.
    if (idle.calls++ == 0) idle.seen = pc_row_text(idle.row);
}

TEST(line_input, prompt_on_the_row_then_the_row_back) {
    pc_config config;
    config.initial_rows.assign(25, std::string(80, '.'));
    // The two rows get different letters, so a restore that mixes them up or reaches too far
    // shows.
    config.initial_rows[23] = std::string(80, 'R');
    config.initial_rows[24] = std::string(80, 'S');
    script(config, text_keys("xyz") + keys{ENTER});
    start_dosv_machine(config);
    idle = idle_record{};
    idle.row = 23;
    input_idle_hook previous = set_input_idle_hook(note_idle, nullptr);
    char buffer[PATH_STORAGE];
    // The initial text counts as typed: "abc" and "xyz" make 6 bytes.
    EXPECT_EQ(line_input(23, "Search Forward :", buffer, "abc", follow_resize_without_view), 6);
    EXPECT_EQ(std::string(buffer), "abcxyz");
    // While it waited: the prompt, the initial text and blanks after it.
    EXPECT_EQ(idle.seen.substr(0, 22), "Search Forward :abc   ");
    EXPECT_GT(idle.calls, 0);
    // Afterwards the rows are as they were and the cursor is hidden again.
    EXPECT_EQ(pc_row_text(23), std::string(80, 'R'));
    EXPECT_EQ(pc_row_text(24), std::string(80, 'S'));
    EXPECT_EQ(pc_snapshot().cursor_shape, CURSOR_HIDDEN);
    // The hook is left as it was installed.
    input_idle_hook mine = set_input_idle_hook(previous.function, previous.argument);
    EXPECT_EQ(mine.function, note_idle);
}

TEST(line_input, the_prompt_colours_and_the_visible_cursor) {
    pc_config config;
    script(config, keys{ENTER});
    start_dosv_machine(config);
    idle = idle_record{};
    idle.row = 23;
    set_input_idle_hook(
        [](file_rec*) {
            if (idle.calls++ == 0) {
                // Three attributes packed into a string as bytes. "Line number:" is 12 characters
                // long, so column 0 lies in the prompt, column 12 is the first cell of the field,
                // and column 79 is the end of the row.
                idle.seen = std::string(1, static_cast<char>(pc_cell_attr(23, 0))) +
                            static_cast<char>(pc_cell_attr(23, 12)) +
                            static_cast<char>(pc_cell_attr(23, 79));
                idle.cursor_shape = pc_snapshot().cursor_shape;
            }
        },
        nullptr);
    char buffer[PATH_STORAGE];
    line_input(23, "Line number:", buffer, "7", follow_resize_without_view);
    set_input_idle_hook(nullptr, nullptr);
    // Stops the test if the hook did not run, because the string would then be empty and the
    // indexing below would read past its end. An attribute of 0 still counts as a byte of the
    // string.
    ASSERT_EQ(idle.seen.size(), 3u);
    // The cast takes away the sign that a char may have; without it an attribute of 80h or more
    // could compare as a negative number.
    EXPECT_EQ(static_cast<uint8_t>(idle.seen[0]), settings.prompt_attr);
    EXPECT_EQ(static_cast<uint8_t>(idle.seen[1]), settings.status_attr);  // the field
    EXPECT_EQ(static_cast<uint8_t>(idle.seen[2]), settings.status_attr);  // the cleared row
    EXPECT_EQ(idle.cursor_shape, 0x0607);
}

TEST(line_input, a_negative_row_is_the_cursors_row) {
    pc_config config;
    config.initial_rows.assign(25, std::string(80, '.'));
    config.cursor_row = 7;
    script(config, text_keys("a") + keys{ENTER});
    start_dosv_machine(config);
    idle = idle_record{};
    idle.row = 7;
    set_input_idle_hook(note_idle, nullptr);
    char buffer[PATH_STORAGE];
    // Row -1 stands for row 7, where the cursor was put above. The null initial text means an
    // empty field, so the one typed letter gives a result of 1.
    EXPECT_EQ(line_input(-1, "FileName:", buffer, nullptr, follow_resize_without_view), 1);
    set_input_idle_hook(nullptr, nullptr);
    EXPECT_EQ(idle.seen.substr(0, 9), "FileName:");
    EXPECT_EQ(pc_row_text(7), std::string(80, '.'));
}

// A change of the screen's size sets the pager's mode again, which homes the
// cursor; the question is asked again with the text typed so far, and the
// cursor still goes back where it was when the question was first asked.
TEST(line_input, a_resize_keeps_the_text_and_gives_the_cursor_back) {
    pc_config config;
    config.cursor_row = 7;
    config.cursor_column = 3;
    script(config, text_keys("ab") + keys{ch('c'), ENTER});
    // Between "b" (at 0.4 s) and "c" (at 0.5 s).
    config.others.push_back({450000, pc_other_action::resize_screen, "", "", 0, 0, 100, 30});
    start_machine(config);
    // A global that outlives the test, so it is put to -1 again right after the call and later
    // tests do not inherit the mode.
    program_mode = 3;
    char buffer[PATH_STORAGE];
    EXPECT_EQ(line_input(-1, "Find:", buffer, nullptr, follow_resize_without_view), 3);
    program_mode = -1;
    EXPECT_STREQ(buffer, "abc");
    // Proves that the resize took place during the question; without this check the test could
    // pass on a screen that never changed.
    EXPECT_EQ(bios_columns(), 100);
    const pc_run_result state = pc_snapshot();
    EXPECT_EQ(state.cursor_row, 7);
    EXPECT_EQ(state.cursor_column, 3);
}

TEST(line_input, the_initial_text_may_be_the_buffer_itself) {
    pc_config config;
    script(config, keys{ENTER});
    start_dosv_machine(config);
    char buffer[PATH_STORAGE] = "edit FILE.TXT";
    // Source and destination are the same 13 characters, so taking over the initial text must not
    // clear or cut the buffer before it is read.
    EXPECT_EQ(line_input(23, "Call Editor As:", buffer, buffer, follow_resize_without_view), 13);
    EXPECT_EQ(std::string(buffer), "edit FILE.TXT");
}

// On the bottom row only the cells up to the screen's end are saved; the
// field holds more than it shows there, and nothing is drawn past them.
TEST(line_input, the_bottom_row_of_a_narrow_screen) {
    pc_config config;
    config.columns = 40;
    config.initial_rows.assign(25, std::string(40, '.'));
    script(config, text_keys(std::string(40, 'k')) + keys{ENTER});
    start_dosv_machine(config);
    char buffer[PATH_STORAGE];
    // The result counts the whole text, all 40 bytes, although the row has just 31 cells after the
    // prompt.
    EXPECT_EQ(line_input(24, "FileName:", buffer, nullptr, follow_resize_without_view), 40);
    EXPECT_EQ(std::string(buffer), std::string(40, 'k'));
    EXPECT_EQ(pc_row_text(24), std::string(40, '.'));
    EXPECT_TRUE(pc_faults().empty());
}

// ---- A field longer than its room ---------------------------------------------------
//
// On the bottom row of a 40-column screen "FileName:" leaves 31 cells: 29
// for the text and the two blanks after it. The part of the text shown
// follows the cursor, and a double-byte character shows whole or not at all.

struct field_view_case {
    const char* what;
    std::string initial;
    keys typed;         // before the last look, which Enter then ends
    // 31 characters on a DOS/V screen and fewer in UTF-8, where a wide character fills two of the
    // cells.
    std::string shown;  // the row's 31 cells after "FileName:" (the prompt cleared the row)
    // Counted from the row's left edge, so the 9 cells of "FileName:" are in it.
    int cursor_column;  // where the cursor stands then
};

const std::string KANJI = "\x8A\xBF";  // a double-byte character
std::string kanji(int count) {
    std::string text;
    for (int i = 0; i < count; i++) text += KANJI;
    return text;
}

// The cursor needs a cell within the 29. After 40 letters it stands behind the last one, so 28
// letters show, then its cell and the two blanks, and it is at 9 + 28 = 37. From there 25 steps
// left put it at letter 15; the part shown starts at 12, so nothing scrolls and it is at 9 + 3.
// With 35 steps it is at letter 5, left of the part, which then starts at 5.
const field_view_case field_view_cases[] = {
    {"the end of a long text, the cursor after it",
     std::string(40, 'k'),
     {},
     std::string(28, 'k') + "   ",
     37},
    {"typed past the room", "", text_keys(std::string(30, 'a') + "bc"),
     std::string(26, 'a') + "bc   ", 37},
    {"back at the start", std::string(20, 'a') + std::string(20, 'b'), repeat(LEFT, 40),
     std::string(20, 'a') + std::string(9, 'b') + "  ", 9},
    {"the cursor within the part shown moves alone", std::string(20, 'a') + std::string(20, 'b'),
     repeat(LEFT, 25), std::string(8, 'a') + std::string(20, 'b') + "   ", 9 + 3},
    {"the cursor left of the part shown takes it along",
     std::string(20, 'a') + std::string(20, 'b'), repeat(LEFT, 35),
     std::string(15, 'a') + std::string(14, 'b') + "  ", 9},
    {"moving right again, the part follows", std::string(20, 'a') + std::string(20, 'b'),
     repeat(LEFT, 40) + repeat(RIGHT, 30), std::string(18, 'a') + std::string(11, 'b') + "  ",
     9 + 28},
    {"a double-byte character at the left edge shows whole",
     "a" + kanji(20),
     {},
     kanji(14) + "   ",
     37},
    {"one that does not fit at the right edge is left out", "ab" + kanji(20), repeat(LEFT, 22),
     "ab" + kanji(13) + "   ", 9},
    {"erased from the end, the part shows more again", std::string(40, 'k'), repeat(BACKSPACE, 15),
     std::string(25, 'k') + "      ", 34},
};

struct field_look {
    std::string row;
    cursor_position cursor;
};
// At file scope for the same reason as idle, but overwritten at every call: these cases want the
// last wait and not the first.
field_look last_look;

// Each character fills two cells whether it has three bytes or four, so 14 of either take the same
// 28 cells.
std::string wide(int count, const std::string& character = "中") {
    std::string text;
    for (int i = 0; i < count; i++) text += character;
    return text;
}

// On a UTF-8 display, wide characters of three bytes and four: the same
// edges, never through a character.
const field_view_case utf8_field_view_cases[] = {
    {"a wide character at the left edge shows whole", "a" + wide(20), {}, wide(14) + "   ", 37},
    {"one that does not fit at the right edge is left out", "ab" + wide(20), repeat(LEFT, 22),
     "ab" + wide(13) + "   ", 9},
    {"emoji typed past the room", "", text_keys("x" + wide(15, SMILE)),
     wide(14, SMILE) + "   ", 37},
};

void look_at_long_fields(const field_view_case* cases, size_t count, bool utf8) {
    // The tables arrive as a pointer and a count, which the span joins again for the loop.
    for (const field_view_case& c : std::span(cases, count)) {
        pc_config config;
        config.columns = 40;
        config.initial_rows.assign(25, std::string(40, '.'));
        config.utf8_text = utf8;
        script(config, c.typed + keys{ENTER});
        start_dosv_machine(config);
        // Cleared so that a case in which the hook never runs cannot pass on the look of the case
        // before.
        last_look = field_look{};
        set_input_idle_hook(
            [](file_rec*) {
                last_look = field_look{pc_row_text(24), get_cursor_position(0)};
            },
            nullptr);
        char buffer[PATH_STORAGE];
        line_input(24, "FileName:", buffer, c.initial.c_str(), follow_resize_without_view);
        set_input_idle_hook(nullptr, nullptr);
        // Just the DOS/V row has a byte for each of its 40 cells; the length of a UTF-8 row
        // depends on its characters.
        if (!utf8) {
            ASSERT_EQ(last_look.row.size(), 40u) << c.what;
        }
        // The prompt is plain ASCII, so byte 9 is cell 9 in both encodings.
        EXPECT_EQ(last_look.row.substr(9), c.shown) << c.what;
        EXPECT_EQ(last_look.cursor.row, 24) << c.what;
        EXPECT_EQ(last_look.cursor.column, c.cursor_column) << c.what;
        EXPECT_TRUE(pc_faults().empty()) << c.what;
    }
}

TEST(line_input, a_long_field_shows_the_part_at_the_cursor) {
    look_at_long_fields(field_view_cases, std::size(field_view_cases), false);
    look_at_long_fields(utf8_field_view_cases, std::size(utf8_field_view_cases), true);
}

// An initial text longer than the buffer is refused before anything is
// drawn; the buffer and the screen are left as they were.
TEST(line_input, an_initial_text_that_does_not_fit_is_refused) {
    pc_config config;
    config.initial_rows.assign(25, std::string(80, '.'));
    // One Enter serves both calls. The refused one must return without reading it, or the second
    // would have no key to end it.
    script(config, keys{ENTER});
    start_dosv_machine(config);
    char buffer[8] = "old";
    // The ending zero byte counts: "12345678" needs 9 bytes and is refused by a buffer of 8, while
    // the "1234567" below needs exactly 8.
    EXPECT_EQ(
        line_input(23, "Find:", buffer, "12345678", sizeof buffer, follow_resize_without_view),
        INPUT_TOO_LONG);
    EXPECT_STREQ(buffer, "old");
    EXPECT_EQ(pc_row_text(23), std::string(80, '.'));
    EXPECT_EQ(line_input(23, "Find:", buffer, "1234567", sizeof buffer, follow_resize_without_view),
              7);
    EXPECT_STREQ(buffer, "1234567");
}

// ---- Completion ------------------------------------------------------------------

std::vector<pc_file> disk() {
    // A name that ends in a backslash is a directory. The third field holds DOS attributes: 22h is
    // hidden and archive, 27h adds read-only and system. SECRET.TXT would be the one match for
    // "se" if hidden files were found.
    return {
        {"C:\\AUTOEXEC.BAT", "@echo off\r\n"},
        {"C:\\CONFIG.SYS", "files=30\r\n"},
        {"C:\\DOCS\\", ""},
        {"C:\\DOCS\\README.TXT", "read me\r\n"},
        {"C:\\DOCS\\READ.ME", "me too\r\n"},
        {"C:\\DOCS\\NOTES.TXT", "notes\r\n"},
        {"C:\\DOCS\\NOTES\\", ""},
        {"C:\\SRC\\", ""},
        {"C:\\SRCLIST.TXT", "list\r\n"},
        {"C:\\SECRET.TXT", "hidden\r\n", 0x22},
        {"C:\\IO.SYS", "system\r\n", 0x27},
    };
}

struct completion_case {
    const char* what;
    const char* text;
    const char* completed;
    // 0 when a name was found, even if the text did not grow by it, and 1 when the text is left
    // alone for want of a match or of room.
    int result;
    uint16_t capacity = 65;
};

// README.TXT and READ.ME agree up to "READ", so the text stops there. For the empty text the names
// share no first letter, so it stays empty, yet the result is 0. "AUTOEXEC.BAT" takes 12 bytes and
// a zero, so 13 just holds it; "type AUTOEXEC.BAT" would need 18 and is refused at 12.
const completion_case completion_cases[] = {
    {"the only match", "type c:\\auto", "type c:\\AUTOEXEC.BAT", 0},
    {"a name part after the drive", "c:conf", "c:CONFIG.SYS", 0},
    {"one directory gets a separator", "cd do", "cd DOCS\\", 0},
    {"two names share a prefix", "docs\\re", "docs\\READ", 0},
    {"a dot in the name part appends only a star", "docs\\read.", "docs\\READ.ME", 0},
    {"a directory first, then a longer name", "sr", "SRC", 0},
    {"a name that ends where a directory begins", "docs\\no", "docs\\NOTES\\", 0},
    {"no match leaves the text", "type zz", "type zz", 1},
    {"hidden and system files are not found", "se", "se", 1},
    {"a drive that is not ready finds nothing", "a:\\x", "a:\\x", 1},
    {"an empty text matches every name", "", "", 0},
    {"a completion that does not fit leaves the text", "type au", "type au", 1, 12},
    {"a completion that just fits", "au", "AUTOEXEC.BAT", 0, 13},
};

TEST(complete_file_name, from_the_directory) {
    for (const completion_case& c : completion_cases) {
        pc_config config;
        config.files = disk();
        start_dosv_machine(config);
        char text[PATH_STORAGE];
        std::strcpy(text, c.text);
        EXPECT_EQ(complete_file_name(text, c.capacity), c.result) << c.what;
        EXPECT_EQ(std::string(text), c.completed) << c.what;
    }
}

// Names of a UTF-8 display: the common prefix of two names never ends
// inside a character, though the bytes of their next ones begin alike.
TEST(complete_file_name, names_in_utf8) {
    // In the second row the names go on with characters coded E6h 9Ch ACh and E6h 96h 87h. A
    // prefix taken by bytes would end after the shared E6h, so it has to step back to the end of
    // the first character.
    const completion_case cases[] = {
        {"two names share two wide characters", "type 中", "type 中文", 0},
        {"the next characters share a first byte, no more", "日", "日", 0},
        {"one directory gets a separator", "cd Ж", "cd Жук\\", 0},
        {"a name after a directory of two-byte characters", "Жук\\Д", "Жук\\ДОМ.TXT", 0},
    };
    for (const completion_case& c : cases) {
        pc_config config;
        config.utf8_text = true;
        config.files = {{"C:\\中文A.TXT", "a"}, {"C:\\中文B.TXT", "b"},   {"C:\\日本.TXT", "c"},
                        {"C:\\日文.TXT", "d"},  {"C:\\Жук\\", ""}, {"C:\\Жук\\ДОМ.TXT", "e"}};
        start_machine(config);
        load_code_page();
        char text[PATH_STORAGE];
        std::strcpy(text, c.text);
        EXPECT_EQ(complete_file_name(text, c.capacity), c.result) << c.what;
        EXPECT_EQ(std::string(text), c.completed) << c.what;
    }
}

// As in edit_case, typed brings its own Enter. The keys after Tab show where it left the cursor,
// since an X typed next lands there.
struct tab_case {
    const char* what;
    std::string initial;
    keys typed;
    std::string text;
};

// In the third row the text has 15 characters, so 12 steps left put the cursor right after "au ".
// Tab still completes "c:\conf" at the end and not "au", and the X lands behind CONFIG.SYS.
const tab_case tab_cases[] = {
    {"Tab completes the last word", "type c:\\auto", keys{TAB, ENTER}, "type c:\\AUTOEXEC.BAT"},
    {"Ctrl+I is Tab", "type c:\\auto", keys{CTRL_I, ENTER}, "type c:\\AUTOEXEC.BAT"},
    {"the last word, not the one at the cursor; the cursor goes to the end", "au type c:\\conf",
     repeat(LEFT, 12) + keys{TAB} + text_keys("X") + keys{ENTER}, "au type c:\\CONFIG.SYSX"},
    {"no match moves the cursor to the end", "zz",
     keys{LEFT, LEFT, TAB} + text_keys("X") + keys{ENTER}, "zzX"},
};

TEST(complete_file_name, from_the_editor) {
    for (const tab_case& c : tab_cases) {
        pc_config config;
        config.files = disk();
        script(config, c.typed);
        start_dosv_machine(config);
        char buffer[PATH_STORAGE] = {};
        std::memcpy(buffer, c.initial.data(), c.initial.size());
        // Every script here ends with Enter, so the expected result is simply the length of the
        // final text.
        EXPECT_EQ(edit_line(0, 23, buffer, 65, 0x0F, follow_resize_without_view),
                  static_cast<int>(c.text.size()))
            << c.what;
        EXPECT_EQ(std::string(buffer), c.text) << c.what;
    }
}

}  // namespace
