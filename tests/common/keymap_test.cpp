// The key map and the keyboard hook, on the emulated PC.
#include <gtest/gtest.h>

#include <vector>

#include "common/keymap.h"
#include "harness/in_process.h"
#include "harness/machine_start.h"
#include "harness/scenario.h"
#include "platform/keyboard.h"
#include "platform/pc/pc_machine.h"

namespace {

pc_key_event make(uint64_t at, uint8_t scan, uint8_t ch, bool extended = false) {
    return pc_key_event{at, scan, ch, false, extended};
}
pc_key_event brk(uint64_t at, uint8_t scan, bool extended = false) {
    return pc_key_event{at, scan, 0, true, extended};
}

// The tests here run the key map in this process, each on a machine and a
// pager state started afresh.
class KeyTest : public ::testing::Test {};

// Starts a machine with the given key events and the hook installed.
void start_with_keys(std::vector<pc_key_event> keys) {
    pc_config config;
    config.keys = std::move(keys);
    start_machine(config);
    ASSERT_EQ(scankey_init(), 0);
}

struct key_case {
    const char* what;
    key pressed;
    command_code expected;
};

// The character decides before the scan code; keys with no character fall
// back to their scan code; keys in neither map give CMD_NONE.
const key_case key_cases[] = {
    {"q", key_for_char('q'), CMD_QUIT},
    {"Esc", KEY_ESC, CMD_QUIT},
    {"Alt+F4", KEY_ALT_F4, CMD_QUIT},
    {"Backspace", KEY_BACKSPACE, CMD_BACKSPACE},
    {"Ctrl+H", key_for_char('\x08'), CMD_BACKSPACE},
    {"Tab", KEY_TAB, CMD_TAB},
    {"Ctrl+I", key{0x17, 0x09, false, -1, SCAN_CTRL}, CMD_TAB},
    {"Enter", KEY_ENTER, CMD_ENTER},
    {"Ctrl+M", key{0x32, 0x0D, false, -1, SCAN_CTRL}, CMD_ENTER},
    {"space", KEY_SPACE, CMD_SMOOTH_DOWN},
    {"apostrophe", key_for_char('\''), CMD_GOTO_MARK},
    {"Ctrl+Z", key_for_char('\x1a'), CMD_PAGE_UP},
    {"gray Down", KEY_DOWN, CMD_LINE_DOWN},
    {"End", KEY_END, CMD_BOTTOM},
    {"F1", KEY_F1, CMD_HELP},
    {"keypad 2 with NumLock", KEY_PAD_2, CMD_LINE_DOWN},
    {"keypad 9 with NumLock", key{0x49, '9'}, CMD_PAGE_UP},
    {"Ctrl+L", key_for_char('\x0c'), CMD_REDRAW},
    {"F", key_for_char('F'), CMD_FOLLOW},
    {"F2", KEY_F2, CMD_NONE},
    {"Ctrl+Break", KEY_CTRL_BREAK, CMD_NONE},
    {"x", key_for_char('x'), CMD_NONE},
};

TEST_F(KeyTest, EachKeyGivesItsCommandAndKeyWord) {
    for (const key_case& c : key_cases) {
        SCOPED_TRACE(c.what);
        pc_config config;
        press(config, 1000, c.pressed);
        start_machine(config);
        ASSERT_EQ(scankey_init(), 0);
        uint16_t key_word = 0xFFFF;
        const pc_end end = run_until_end([&] { EXPECT_EQ(read_command(&key_word), c.expected); });
        EXPECT_EQ(end, pc_end::running) << "no key arrived: " << pc_end_name(end);
        EXPECT_EQ(key_word & 0xFF, c.pressed.ch);
    }
}

TEST_F(KeyTest, HeldConversionKeyWinsOverTheBufferAndKeepsItsKeys) {
    // j is typed while the conversion key is held: every call gives
    // CMD_LINE_DOWN with 7900h, and j stays in the keyboard buffer.
    start_with_keys({make(1000, SCAN_CONVERT, 0), make(2000, 0x24, 'j'), brk(2500, 0x24)});
    uint16_t key_word = 0;
    do {
        EXPECT_EQ(read_command(&key_word), CMD_LINE_DOWN);
        EXPECT_EQ(key_word, SCAN_CONVERT << 8);
        key_waiting();  // lets virtual time pass, as the command loop's loading does
    } while (pc_now_us() < 3000);
    EXPECT_TRUE(key_waiting());
}

TEST_F(KeyTest, BothConversionKeysHeldGiveLineDown) {
    start_with_keys({make(1000, SCAN_NO_CONVERT, 0), make(1100, SCAN_CONVERT, 0),
                     make(900000, 0x10, 'q')});
    uint16_t key_word = 0;
    // Wait until both are down: the first call may see only the first.
    while (!(key_down[SCAN_CONVERT] && key_down[SCAN_NO_CONVERT])) key_waiting();
    EXPECT_EQ(read_command(&key_word), CMD_LINE_DOWN);
    EXPECT_EQ(key_word, SCAN_CONVERT << 8);
}

TEST_F(KeyTest, TracksPressAndReleaseAndTheLastCode) {
    start_with_keys({make(1000, SCAN_CONVERT, 0), brk(3000, SCAN_CONVERT), make(5000, 0x10, 'q')});
    uint16_t key_word = 0;
    EXPECT_EQ(read_command(&key_word), CMD_LINE_DOWN);  // held
    EXPECT_EQ(last_scan, SCAN_CONVERT);
    // After the release the next key through the buffer is q.
    while (key_down[SCAN_CONVERT]) key_waiting();
    EXPECT_EQ(last_scan, SCAN_CONVERT | 0x80);
    EXPECT_EQ(read_command(&key_word), CMD_QUIT);
}

TEST_F(KeyTest, GrayKeyPrefixClearsItsOwnEntryAndSetsTheKeypadOne) {
    // A gray Down sends E0h then 50h: the prefix clears key_down[60h], the
    // code sets the keypad Down's entry.
    start_with_keys({make(1000, 0x50, 0, true), make(800000, 0x10, 'q')});
    key_down[0x60] = 1;
    uint16_t key_word = 0;
    EXPECT_EQ(read_command(&key_word), CMD_LINE_DOWN);
    EXPECT_EQ(key_down[0x50], 1);
    EXPECT_EQ(key_down[0x60], 0);
}

TEST_F(KeyTest, ReleaseOfAKeyPressedBeforeTheHookClearsIt) {
    start_with_keys({brk(1000, 0x50), make(2000, 0x10, 'q')});
    key_down[0x50] = 1;  // went down before the hook was installed
    EXPECT_EQ(read_command(nullptr), CMD_QUIT);
    EXPECT_EQ(key_down[0x50], 0);
}

TEST_F(KeyTest, UnhookPutsBackTheHandlerFound) {
    start_machine(pc_config{});
    int15_handler found = get_int15_handler();
    ASSERT_EQ(scankey_init(), 0);
    EXPECT_NE(get_int15_handler(), found);
    scankey_unhook();
    EXPECT_EQ(get_int15_handler(), found);
}

}  // namespace
