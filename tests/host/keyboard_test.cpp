// The host's keyboard: terminal keys through the intercept into the BIOS
// buffer, releases real and inferred, the buffer as the data area holds it,
// and the event wait.
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/host/host_input.h"
#include "platform/host/host_machine.h"
#include "platform/video.h"

namespace {

// Every code the intercept saw; a code in drop_code has its carry cleared.
std::vector<uint8_t> codes_seen;
int drop_code = -1;
void recording_intercept(int15_regs& regs) {
    codes_seen.push_back(regs.al);
    if (regs.al == drop_code) regs.carry = false;
}

class HostKeyboard : public testing::Test {
  protected:
    void SetUp() override {
        capture_ = &host_machine_start_capture(display_charset::us);
        codes_seen.clear();
        drop_code = -1;
        set_int15_handler(recording_intercept);
        base_ = host_now_us();
    }
    void keys_at(const std::string& bytes, uint64_t after_us) {
        events_input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                     base_ + after_us);
    }
    void expire_at(uint64_t after_us) { events_expire(base_ + after_us); }
    void resize(uint16_t columns, uint16_t rows) {
        capture_->set_size(columns, rows);
        events_terminal_resized();
    }
    std::vector<uint8_t> take_codes() { return std::exchange(codes_seen, {}); }
    static void scroll_step() { scroll_window_up(1, 0x07, screen_rect{0, 0, 23, 79}); }

    capture_terminal* capture_ = nullptr;
    uint64_t base_ = 0;
};

capture_terminal* capture_of_test = nullptr;  // for hooks, which take no argument

const std::vector<uint8_t> DOWN_MAKE = {0xE0, 0x50};
const std::vector<uint8_t> DOWN_BREAK = {0xE0, 0xD0};

TEST_F(HostKeyboard, KeysReachTheBufferAfterTheIntercept) {
    keys_at("j\x1b[B", 0);
    EXPECT_EQ(take_codes(), (std::vector<uint8_t>{0x24, 0xE0, 0x50}));
    ASSERT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 0x246A);
    EXPECT_EQ(read_key(), 0x5000);
    EXPECT_FALSE(key_waiting());
}

TEST_F(HostKeyboard, AnInterceptThatClearsTheCarryKeepsTheKeyFromTheBios) {
    drop_code = 0x24;
    keys_at("jk", 0);
    EXPECT_EQ(read_key(), 0x256B);
    EXPECT_FALSE(key_waiting());
}

TEST_F(HostKeyboard, TextWithoutAKeyHasNoKeyboardCodes) {
    host_machine_start_capture(display_charset::japanese);
    set_int15_handler(recording_intercept);
    codes_seen.clear();
    events_input(reinterpret_cast<const uint8_t*>("\xe3\x81\x82"), 3, host_now_us());
    EXPECT_TRUE(codes_seen.empty());
    for (uint16_t byte : {0x00E3, 0x0081, 0x0082}) {
        ASSERT_TRUE(key_waiting());
        EXPECT_EQ(read_key(), byte);
    }
}

// A tap of Down moves exactly one line: the key counts as held until the
// first scroll after the program took its key word.
TEST_F(HostKeyboard, ATapIsLetGoAtTheFirstScrollAfterItWasRead) {
    keys_at("\x1b[B", 0);
    EXPECT_EQ(take_codes(), DOWN_MAKE);
    scroll_step();  // a scroll before the key was read changes nothing
    EXPECT_TRUE(take_codes().empty());
    EXPECT_EQ(read_key(), 0x5000);
    scroll_step();
    EXPECT_EQ(take_codes(), DOWN_BREAK);
}

TEST_F(HostKeyboard, APressThatNothingScrollsIsLetGoAfterAWhile) {
    keys_at("\x1b[B", 0);
    take_codes();
    expire_at(399000);
    EXPECT_TRUE(take_codes().empty());
    expire_at(400000);
    EXPECT_EQ(take_codes(), DOWN_BREAK);
}

// Two notches of the wheel, in one read: six taps of Down, each down until
// the scroll it started, the next going through the intercept only when the
// program asks for a key again, so that no scroll sees it held.
TEST_F(HostKeyboard, WheelNotchesAreTapsThatNeverHold) {
    keys_at("\x1b[<65;1;1M\x1b[<65;1;1M", 0);
    for (int tap = 0; tap < 2 * WHEEL_NOTCH_LINES; ++tap) {
        SCOPED_TRACE(tap);
        ASSERT_TRUE(key_waiting());
        EXPECT_EQ(take_codes(), DOWN_MAKE);
        EXPECT_EQ(read_key(), 0x5000);
        scroll_step();
        EXPECT_EQ(take_codes(), DOWN_BREAK);
        scroll_step();
        EXPECT_TRUE(take_codes().empty()) << "the next tap came while a scroll ran";
    }
    EXPECT_FALSE(key_waiting());
}

// At the text's end a tap scrolls nothing: it is let go when the program
// asks for its next key, and that key follows at once.
TEST_F(HostKeyboard, ATapThatScrollsNothingIsLetGoWhenTheProgramAsksAgain) {
    keys_at("\x1b[<65;1;1Mj", 0);
    EXPECT_EQ(take_codes(), DOWN_MAKE);
    EXPECT_EQ(read_key(), 0x5000);
    ASSERT_TRUE(key_waiting());
    EXPECT_EQ(take_codes(), (std::vector<uint8_t>{0xE0, 0xD0, 0xE0, 0x50}));
}

// The terminal's repeats come after its repeat delay, then at a steady
// interval: the first repeat is a press of its own, the next two alike in
// their spacing hold the key down until the repeats stop for a little
// longer than that interval.
TEST_F(HostKeyboard, RepeatsKeepTheKeyDownUntilTheyStop) {
    const std::vector<uint8_t> MAKE_BREAK = {0xE0, 0x50, 0xE0, 0xD0};
    keys_at("\x1b[B", 0);
    EXPECT_EQ(read_key(), 0x5000);
    scroll_step();
    EXPECT_EQ(take_codes(), MAKE_BREAK);
    keys_at("\x1b[B", 250000);
    EXPECT_EQ(read_key(), 0x5000);
    scroll_step();
    EXPECT_EQ(take_codes(), MAKE_BREAK) << "the first repeat is let go as a tap";
    uint64_t last = 0;
    for (uint64_t at = 283000; at <= 283000 + 10 * 33000; at += 33000) {
        keys_at("\x1b[B", at);
        expire_at(at + 30000);
        scroll_step();
        last = at;
    }
    std::vector<uint8_t> codes = take_codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xD0), 0) << "let go while it repeats";
    expire_at(last + 50000);
    EXPECT_TRUE(take_codes().empty());
    expire_at(last + 52000);
    EXPECT_EQ(take_codes(), DOWN_BREAK);

}

// Taps as even as a terminal's repeats are still taps where no repeat can
// be: after another key was pressed (a terminal repeats the key pressed
// last), or after a pause longer than any keyboard's repeat delay.
TEST_F(HostKeyboard, EvenTapsThatNoKeyboardRepeatsAreTaps) {
    const std::vector<uint8_t> MAKE_BREAK = {0xE0, 0x50, 0xE0, 0xD0};
    struct case_rec {
        const char* what;
        const char* before;  // typed at 0, before the taps; null: a Down, longer before
    };
    for (const case_rec& c : {case_rec{"after another key", "g"}, case_rec{"after a long pause", nullptr}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        const uint64_t pause = c.before != nullptr ? 400000 : 1500000;
        keys_at(c.before != nullptr ? c.before : "\x1b[B", 0);
        read_key();
        scroll_step();
        take_codes();
        for (int tap = 0; tap < 10; ++tap) {
            SCOPED_TRACE(tap);
            const uint64_t at = pause + static_cast<uint64_t>(tap) * 106000;
            keys_at("\x1b[B", at);
            EXPECT_EQ(read_key(), 0x5000);
            scroll_step();
            EXPECT_EQ(take_codes(), MAKE_BREAK) << "taken for a held key";
            expire_at(at + 60000);
        }
    }
}

TEST_F(HostKeyboard, ReportedReleasesAreTheOnlyOnes) {
    keys_at("\x1b[?3u", 0);
    EXPECT_TRUE(events_kitty_active());
    keys_at("\x1b[B", 0);
    EXPECT_EQ(read_key(), 0x5000);
    scroll_step();
    expire_at(900000);
    EXPECT_EQ(take_codes(), DOWN_MAKE);
    keys_at("\x1b[1;1:2B", 500000);
    EXPECT_EQ(take_codes(), DOWN_MAKE) << "a repeat is a make code again";
    EXPECT_EQ(read_key(), 0x5000);
    keys_at("\x1b[1;1:3B", 600000);
    EXPECT_EQ(take_codes(), DOWN_BREAK);
    EXPECT_FALSE(key_waiting()) << "a release puts nothing into the buffer";
}

TEST_F(HostKeyboard, AReportedKeyThatFallsSilentIsLetGo) {
    keys_at("\x1b[?3u\x1b[B", 0);
    take_codes();
    expire_at(999000);
    EXPECT_TRUE(take_codes().empty());
    expire_at(1000000);
    EXPECT_EQ(take_codes(), DOWN_BREAK);
}

// The quit key's release comes after the key has done its work: the screen
// is given back only once it has come, and taken, so that the shell never
// sees it in the keyboard protocol's form. A release that does not come is
// waited for a moment only.
TEST_F(HostKeyboard, GivingTheScreenBackTakesTheReleasesOfKeysStillDown) {
    keys_at("\x1b[?3u", 0);
    for (bool release_comes : {true, false}) {
        scroll_window_up(0, 0x07, screen_rect{0, 0, 24, 79});  // something to show
        events_show_screen();
        ASSERT_TRUE(events_screen_owned());
        SCOPED_TRACE(release_comes ? "the release comes" : "no release comes");
        keys_at("q", 0);
        EXPECT_EQ(read_key(), 0x1071);
        take_codes();
        if (release_comes) capture_->give_input("\x1b[113;1:3u");
        events_give_back();
        EXPECT_EQ(take_codes(), release_comes ? std::vector<uint8_t>{0x90} : std::vector<uint8_t>{});
        EXPECT_FALSE(capture_->input_given()) << "the release was left for the next program";
    }
}

TEST_F(HostKeyboard, KeysWaitWhileInterruptsAreDisabled) {
    disable_interrupts();
    keys_at("j", 0);
    EXPECT_TRUE(codes_seen.empty());
    EXPECT_EQ(bios_data_word(BDA_KEYBOARD_HEAD), bios_data_word(BDA_KEYBOARD_TAIL));
    enable_interrupts();
    EXPECT_EQ(take_codes(), std::vector<uint8_t>{0x24});
    EXPECT_EQ(read_key(), 0x246A);
    // The BIOS's own services run with interrupts enabled; a key poll looks
    // at the terminal within a few milliseconds.
    disable_interrupts();
    capture_->give_input("k");
    for (uint64_t until = host_now_us() + 100000; !key_waiting() && host_now_us() < until;) {
    }
    EXPECT_EQ(take_codes(), std::vector<uint8_t>{0x25});
    EXPECT_EQ(read_key(), 0x256B);
    EXPECT_FALSE(interrupts_are_enabled()) << "and give the program its own state back";
    enable_interrupts();
}

TEST_F(HostKeyboard, TheBufferIsTheDataAreaRing) {
    const std::string typed = "abcdefghijklmnopqrst";
    keys_at(typed, 0);
    // Sixteen slots hold fifteen keys; the others wait for room, in order.
    uint16_t in_ring = 0;
    for (uint16_t at = bios_data_word(BDA_KEYBOARD_HEAD); at != bios_data_word(BDA_KEYBOARD_TAIL);
         at = at + 2 >= bios_data_word(BDA_KEYBOARD_END) ? bios_data_word(BDA_KEYBOARD_START)
                                                         : at + 2) {
        ++in_ring;
    }
    EXPECT_EQ(in_ring, 15);
    std::string read;
    while (key_waiting()) read += static_cast<char>(read_key() & 0xFF);
    EXPECT_EQ(read, typed);

    // Emptied as flush_keyboard does it: head and tail at the start.
    keys_at("xyz", 0);
    disable_interrupts();
    set_bios_data_word(BDA_KEYBOARD_HEAD, bios_data_word(BDA_KEYBOARD_START));
    set_bios_data_word(BDA_KEYBOARD_TAIL, bios_data_word(BDA_KEYBOARD_START));
    enable_interrupts();
    EXPECT_FALSE(key_waiting());
    keys_at("z", 0);
    EXPECT_EQ(read_key(), 0x2C7A);
}

TEST_F(HostKeyboard, ConsoleInputGivesExtendedKeysInTwoCalls) {
    keys_at("x\x1b[B", 0);
    EXPECT_EQ(console_read_char(), 'x');
    EXPECT_EQ(console_read_char(), 0);
    EXPECT_EQ(console_read_char(), 0x50);
}

TEST_F(HostKeyboard, EscAloneArrivesOnceItsTimeHasPassed) {
    keys_at("\x1b", 0);
    EXPECT_FALSE(key_waiting());
    uint16_t key = read_key();  // waits for the timeout
    EXPECT_EQ(key, 0x011B);
}

TEST_F(HostKeyboard, TheEventWaitSetsItsFlagWhenItEnds) {
    volatile uint8_t flag = 0;
    uint64_t start = host_now_us();
    EXPECT_EQ(event_wait_start(20000, &flag), 0);
    volatile uint8_t other = 0;
    EXPECT_EQ(event_wait_start(20000, &other), 1) << "one wait at a time";
    while (flag == 0) key_waiting();
    EXPECT_EQ(flag, 0x80);
    EXPECT_GE(host_now_us() - start, 20000u);
    EXPECT_EQ(other, 0);

    flag = 0;
    EXPECT_EQ(event_wait_start(10000, &flag), 0);
    event_wait_cancel();
    EXPECT_EQ(event_wait_start(10000, &other), 0) << "a cancelled wait no longer runs";
    event_wait_cancel();
    events_expire(host_now_us() + 50000);
    EXPECT_EQ(flag, 0) << "a cancelled wait never sets its flag";
}

// A loop that halts until the flag is set sleeps: it takes the wait's time
// and almost no processor time.
TEST_F(HostKeyboard, AHaltSleepsUntilTheEventWaitEnds) {
    volatile uint8_t flag = 0;
    uint64_t start = host_now_us();
    std::clock_t processor_start = std::clock();
    ASSERT_EQ(event_wait_start(100000, &flag), 0);
    int halts = 0;
    while (flag == 0) {
        wait_for_interrupt();
        ++halts;
    }
    uint64_t took = host_now_us() - start;
    double processor_ms =
        1000.0 * static_cast<double>(std::clock() - processor_start) / CLOCKS_PER_SEC;
    EXPECT_GE(took, 100000u);
    EXPECT_LT(took, 150000u);
    EXPECT_LT(processor_ms, 20.0);
    EXPECT_LE(halts, 40) << "each halt sleeps a few milliseconds at least";

    // A key from the terminal ends a halt at once.
    capture_->give_input("j");
    start = host_now_us();
    wait_for_interrupt();
    EXPECT_LT(host_now_us() - start, 2000u);
    EXPECT_TRUE(key_waiting());
}

// A key poll between two pieces of work only looks: however often the
// program polls, it never sleeps until the next deadline.
TEST_F(HostKeyboard, APollNeverWaits) {
    volatile uint8_t flag = 0;
    ASSERT_EQ(event_wait_start(200000, &flag), 0);
    keys_at("\x1b", 0);  // a lone ESC: the decoder's timeout runs too
    for (int i = 0; i < 2000; ++i) EXPECT_FALSE(key_waiting());
    EXPECT_EQ(flag, 0) << "a poll slept until the event wait's end";
    event_wait_cancel();
}

// A halt while an event wait runs waits for it; a halt without one can only
// wait for the keyboard, and a capture's script is asked for keys then.
int key_waits = 0;
TEST_F(HostKeyboard, OnlyAHaltWithoutAnEventWaitIsAKeyWait) {
    key_waits = 0;
    capture_->on_key_wait([] {
        if (++key_waits == 1) capture_of_test->give_input("j");
    });
    capture_of_test = capture_;
    volatile uint8_t flag = 0;
    ASSERT_EQ(event_wait_start(20000, &flag), 0);
    while (flag == 0) wait_for_interrupt();
    EXPECT_EQ(key_waits, 0);
    EXPECT_FALSE(key_waiting());
    wait_for_interrupt();
    EXPECT_EQ(key_waits, 1);
    EXPECT_EQ(read_key(), 0x246A) << "read without another wait";
    EXPECT_EQ(key_waits, 1);
}

TEST_F(HostKeyboard, TheRetraceComesOncePerFrame) {
    uint64_t start = host_now_us();
    for (int frame = 0; frame < 3; ++frame) {
        while ((read_port(PORT_INPUT_STATUS) & STATUS_VERTICAL_RETRACE) != 0) {
        }
        while ((read_port(PORT_INPUT_STATUS) & STATUS_VERTICAL_RETRACE) == 0) {
        }
    }
    uint64_t took = host_now_us() - start;
    EXPECT_GE(took, 2 * 16667u);
    EXPECT_LT(took, 4 * 16667u + 20000);
}

TEST_F(HostKeyboard, ResizesPutOneKeyIntoTheBuffer) {
    resize(100, 30);
    resize(90, 30);
    EXPECT_EQ(read_key(), KEY_SCREEN_RESIZED);
    EXPECT_FALSE(key_waiting());
}

}  // namespace
