// Scenario tests: run the whole program on a configured emulated PC in a
// child process and read back what it left: screen rows, the real screen,
// standard error, the exit code and machine state.
//
// Each scenario forks. The child starts from the program's initial state,
// whatever this process holds, because the entry begins with pager_start;
// and it may end from deep inside (an editor command, an abort) as it would
// on the real machine.
//
//     scenario s;
//     s.machine.files = {{"C:\\MEMO.TXT", "one\r\ntwo\r\n"}};
//     s.argv = {"TAVO", "MEMO.TXT"};
//     uint64_t t = press(s.machine, 500000, KEY_DOWN);
//     type_text(s.machine, t + 100000, "q");
//     scenario_result r = run_scenario(s);
//     EXPECT_EQ(r.end, pc_end::exited) << r.describe();
//     EXPECT_EQ(r.real_row(0), "two");
//
// The run ends when the program exits, aborts, or waits for a key the script
// will never bring (r.waiting); r.describe() shows the whole state for a
// failure message.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/pc/pc_machine.h"

struct scenario {
    pc_config machine;
    std::vector<std::string> argv = {"TAVO"};  // argv[0] included
    pc_entry entry = nullptr;                  // null: the program's entry, tavo_main
    uint32_t timeout_ms = 30000;               // real time before the run is killed
};

// What the program left behind (see pc_run_result: rows, real_rows, attrs,
// stderr_text, exit_code, waiting, commands_run, ems_handles_open, ...).
using scenario_result = pc_run_result;

// Runs the scenario's entry (tavo_main unless another is set).
scenario_result run_scenario(const scenario& s);

// Runs another entry, such as a test's own small program.
inline scenario_result run_scenario_with(const scenario& s, pc_entry entry) {
    return pc_run(s.machine, s.argv, entry, s.timeout_ms);
}

// ---- Keys -------------------------------------------------------------------------
// A key as the script presses it: its scan code, the character the BIOS
// buffers with it, whether it is a gray key (E0h prefix), the key word when
// the BIOS gives something else than scan << 8 | ch, and a shift, Ctrl or
// Alt key held around it (its scan code, 0 for none).
struct key {
    uint8_t scan;
    uint8_t ch = 0;
    bool extended = false;
    int32_t word = -1;
    uint8_t modifier = 0;
};

inline constexpr uint8_t SCAN_LEFT_SHIFT = 0x2A;
inline constexpr uint8_t SCAN_CTRL = 0x1D;
inline constexpr uint8_t SCAN_ALT = 0x38;

inline constexpr key KEY_ESC{0x01, 0x1B};
inline constexpr key KEY_ENTER{0x1C, 0x0D};
inline constexpr key KEY_TAB{0x0F, 0x09};
inline constexpr key KEY_BACKSPACE{0x0E, 0x08};
inline constexpr key KEY_SPACE{0x39, ' '};
// The gray cursor keys.
inline constexpr key KEY_UP{0x48, 0, true};
inline constexpr key KEY_DOWN{0x50, 0, true};
inline constexpr key KEY_LEFT{0x4B, 0, true};
inline constexpr key KEY_RIGHT{0x4D, 0, true};
inline constexpr key KEY_PGUP{0x49, 0, true};
inline constexpr key KEY_PGDN{0x51, 0, true};
inline constexpr key KEY_HOME{0x47, 0, true};
inline constexpr key KEY_END{0x4F, 0, true};
inline constexpr key KEY_INSERT{0x52, 0, true};
inline constexpr key KEY_DELETE{0x53, 0, true};
inline constexpr key KEY_F1{0x3B};
inline constexpr key KEY_F2{0x3C};
inline constexpr key KEY_ALT_F4{0x3E, 0, false, 0x6B00, SCAN_ALT};
inline constexpr key KEY_CTRL_BREAK{0x46, 0, true, 0x0000, SCAN_CTRL};
// The keypad's 2 and 8 with NumLock on: the cursor keys' scan codes with a digit.
inline constexpr key KEY_PAD_2{0x50, '2'};
inline constexpr key KEY_PAD_8{0x48, '8'};
// The Japanese keyboard's conversion keys: the BIOS buffers nothing for them.
inline constexpr key KEY_CONVERT{0x79};
inline constexpr key KEY_NO_CONVERT{0x7B};

// The key that types character c on a US keyboard (with Shift or Ctrl held
// where it needs them): letters, digits, punctuation, Enter for CR and LF,
// Tab, Backspace, Esc, and Ctrl+letter for the other control codes.
inline key key_for_char(char c) {
    constexpr std::string_view PLAIN = "1234567890-=qwertyuiop[]asdfghjkl;'`\\zxcvbnm,./";
    constexpr std::string_view SHIFTED = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"~|ZXCVBNM<>?";
    constexpr uint8_t SCANS[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                 0x18, 0x19, 0x1A, 0x1B, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23,
                                 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2B, 0x2C, 0x2D, 0x2E,
                                 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35};
    static_assert(PLAIN.size() == std::size(SCANS) && SHIFTED.size() == std::size(SCANS));
    const uint8_t ch = static_cast<uint8_t>(c);
    switch (ch) {
        case ' ':
            return KEY_SPACE;
        case '\r':
        case '\n':
            return KEY_ENTER;
        case '\t':
            return KEY_TAB;
        case '\b':
            return KEY_BACKSPACE;
        case 0x1B:
            return KEY_ESC;
        default:
            break;
    }
    if (const size_t at = PLAIN.find(c); at != std::string_view::npos) return key{SCANS[at], ch};
    if (const size_t at = SHIFTED.find(c); at != std::string_view::npos)
        return key{SCANS[at], ch, false, -1, SCAN_LEFT_SHIFT};
    if (ch >= 0x01 && ch <= 0x1A) {
        const key letter = key_for_char(static_cast<char>('a' + ch - 1));
        return key{letter.scan, ch, false, -1, SCAN_CTRL};
    }
    return key{0, ch};  // no key types it; type_text stuffs such bytes into the buffer
}

// Presses the key at `at_us` and lets it go `hold_us` later (a held key
// repeats after the typematic delay). Returns the moment it was let go.
inline uint64_t press(pc_config& c, uint64_t at_us, key k, uint32_t hold_us = 50000) {
    const uint64_t up = at_us + hold_us;
    if (k.modifier != 0) c.keys.push_back(pc_key_event{at_us, k.modifier, 0, false, false});
    c.keys.push_back(pc_key_event{at_us, k.scan, k.ch, false, k.extended, k.word});
    c.keys.push_back(pc_key_event{up, k.scan, k.ch, true, k.extended, k.word});
    if (k.modifier != 0) c.keys.push_back(pc_key_event{up, k.modifier, 0, true, false});
    return up;
}

// The scan code and character given directly.
inline uint64_t press_key(pc_config& c, uint64_t at_us, uint8_t scan, uint8_t ch,
                          uint32_t hold_us = 50000) {
    return press(c, at_us, key{scan, ch}, hold_us);
}

// Types the text, a key every `gap_us` from `at_us` on. Bytes that no key
// types (Shift-JIS, say) go into the buffer as an input method puts them, a
// key word with scan code 0 each. Returns the moment after the last key.
inline uint64_t type_text(pc_config& c, uint64_t at_us, std::string_view text,
                          uint32_t gap_us = 100000) {
    uint64_t t = at_us;
    for (const char ch : text) {
        const key k = key_for_char(ch);
        if (k.scan == 0) {
            pc_key_event stuffed{t, 0, static_cast<uint8_t>(ch), false, false};
            stuffed.stuffed = true;
            c.keys.push_back(stuffed);
        } else {
            press(c, t, k, std::min<uint32_t>(50000, gap_us / 2));
        }
        t += gap_us;
    }
    return t;
}

// Presses keys one after the other, a tenth of a second apart, from 0.3 s on.
//
//     typist(s).press(key_for_char('/')).type("apple\r").pause(1000000).type("n");
struct typist {
    explicit typist(scenario& target) : s(target) {}
    scenario& s;
    uint64_t at = 300000;  // when the next key goes down
    // Presses and lets go the key; the next comes `gap_us` after this one.
    typist& press(key k, uint64_t gap_us = 100000) {
        ::press(s.machine, at, k);
        at += gap_us;
        return *this;
    }
    // Holds the key down for `hold_us` (it repeats after the typematic delay);
    // the next key comes a tenth of a second after it is let go.
    typist& hold(key k, uint32_t hold_us) {
        at = ::press(s.machine, at, k, hold_us) + 100000;
        return *this;
    }
    // Presses the key and never lets it go: the keyboard repeats it to the end.
    typist& hold_for_ever(key k) {
        s.machine.keys.push_back(pc_key_event{at, k.scan, k.ch, false, k.extended, k.word});
        return *this;
    }
    // Puts the character's key word into the buffer without passing the
    // keyboard intercept, as a program that stuffs keys does.
    typist& stuff(char c) {
        pc_key_event stuffed{at, key_for_char(c).scan, static_cast<uint8_t>(c), false, false};
        stuffed.stuffed = true;
        s.machine.keys.push_back(stuffed);
        at += 100000;
        return *this;
    }
    // The key word a machine puts into the buffer when the screen changes
    // its size, as a terminal window's resize does.
    typist& resize() {
        pc_key_event resized{at, 0, 0, false, false, KEY_SCREEN_RESIZED};
        resized.stuffed = true;
        s.machine.keys.push_back(resized);
        at += 100000;
        return *this;
    }
    // The screen becomes columns x rows, as a terminal window resized: the
    // same key word, and every mode set from then on takes the new size.
    typist& resize(uint16_t columns, uint16_t rows) {
        pc_other_program resized{at, pc_other_action::resize_screen, ""};
        resized.columns = columns;
        resized.rows = rows;
        s.machine.others.push_back(resized);
        at += 100000;
        return *this;
    }
    // The UTF-8 display says only now that an ambiguous character takes
    // `cells` cells, as a terminal's late answer: the same key word as a
    // resize's, and the text code page says so from then on.
    typist& ambiguous_answer(uint8_t cells) {
        pc_other_program answered{at, pc_other_action::ambiguous_answered, ""};
        answered.columns = cells;
        s.machine.others.push_back(answered);
        at += 100000;
        return *this;
    }
    // Types the text as type_text does (Shift-JIS bytes go into the buffer).
    typist& type(std::string_view text) {
        at = type_text(s.machine, at, text);
        return *this;
    }
    // Leaves time before the next key: for a long scan, or a command to run out.
    typist& pause(uint64_t us) {
        at += us;
        return *this;
    }
};
