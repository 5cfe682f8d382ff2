// The keyboard BIOS, the intercept, typematic repeat and the event wait of the emulated PC.
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "harness/in_process.h"
#include "harness/scenario.h"

namespace {

// The INT 15h handler is a plain function that receives nothing but the registers, so the tests
// pass settings to it and get results from it through these file-wide variables.
std::vector<uint8_t> codes_seen;
uint8_t swallow_code = 0;  // the intercept clears the carry for this code
uint8_t replace_from = 0, replace_to = 0;

// Each code is recorded as it arrives, before any change, so codes_seen also holds those that are
// then swallowed or replaced. Calls with another function in AH pass through untouched.
void recording_intercept(int15_regs& regs) {
    if (regs.ah != 0x4F) return;
    codes_seen.push_back(regs.al);
    if (regs.al == swallow_code) regs.carry = false;
    // With both variables at 0 this changes nothing, which is the state start_with_intercept
    // leaves.
    if (regs.al == replace_from) regs.al = replace_to;
}

// Tests must set swallow_code and the replace pair after this call, because it resets them. The
// handler goes in after pc_start, on the machine that has just been started.
void start_with_intercept(const pc_config& c) {
    codes_seen.clear();
    swallow_code = replace_from = replace_to = 0;
    pc_start(c);
    set_int15_handler(recording_intercept);
}

std::vector<uint16_t> read_all_keys() {
    // The loop asks for the count first because read_key on an empty buffer waits, and with no
    // scripted key left that would end the run.
    std::vector<uint16_t> keys;
    while (pc_keys_buffered() > 0) keys.push_back(read_key());
    return keys;
}

// The words in the BIOS's ring as it keeps them, without taking them out.
std::vector<uint16_t> ring_words() {
    std::vector<uint16_t> words;
    // Head and tail are offsets in segment 0x0040, and the ring is empty when they are equal.
    uint16_t at = bios_data_word(BDA_KEYBOARD_HEAD);
    while (at != bios_data_word(BDA_KEYBOARD_TAIL)) {
        const uint8_t* p = far_bytes(far_addr{at, 0x0040}, 2);
        // The character is in the low byte and the scan code in the high one, so 'a' is stored as
        // 0x61, 0x1E and read as 0x1E61.
        words.push_back(static_cast<uint16_t>(p[0] | p[1] << 8));
        // The end offset lies just past the last word, so a position that reaches it continues at
        // the start offset.
        at = static_cast<uint16_t>(at + 2 == bios_data_word(BDA_KEYBOARD_END)
                                       ? bios_data_word(BDA_KEYBOARD_START)
                                       : at + 2);
    }
    return words;
}

TEST(Keyboard, TheBufferHoldsFifteenKeysAndDropsTheRest) {
    pc_config c;
    // The keys run from scan code 0x02 with 'A' to 0x12 with 'Q'. The fifteenth has i = 14, giving
    // 0x10 and 'O', hence the last kept word 0x104F.
    for (int i = 0; i < 17; ++i) press_key(c, 1000, static_cast<uint8_t>(0x02 + i), 'A' + i);
    pc_start(c);
    idle_until(2000);
    // One word of the ring stays unused, since a completely full ring would have head equal to
    // tail and look empty. Of 17 keys, 2 are therefore dropped.
    EXPECT_EQ(pc_keys_buffered(), 15);
    const std::vector<uint16_t> keys = read_all_keys();
    ASSERT_EQ(keys.size(), 15u);
    EXPECT_EQ(keys.front(), 0x0241);
    EXPECT_EQ(keys.back(), 0x104F);
    EXPECT_EQ(pc_snapshot().bells, 2u);  // the BIOS beeps for each key it drops
    EXPECT_EQ(bios_data_word(BDA_KEYBOARD_HEAD), bios_data_word(BDA_KEYBOARD_TAIL));
}

TEST(Keyboard, EmptyingTheBufferThroughItsWordsDropsWaitingKeys) {
    pc_config c;
    type_text(c, 1000, "abc", 1000);
    pc_start(c);
    idle_until(10000);
    ASSERT_EQ(pc_keys_buffered(), 3);
    // Head and tail are two separate writes. With interrupts off no keystroke can be stored
    // between them and leave the pair inconsistent.
    disable_interrupts();
    set_bios_data_word(BDA_KEYBOARD_HEAD, bios_data_word(BDA_KEYBOARD_START));
    set_bios_data_word(BDA_KEYBOARD_TAIL, bios_data_word(BDA_KEYBOARD_START));
    enable_interrupts();
    EXPECT_FALSE(key_waiting());
}

TEST(Keyboard, EveryMakeAndBreakCodePassesTheIntercept) {
    pc_config c;
    press(c, 1000, key{0x1E, 'a'});
    press(c, 200000, KEY_DOWN);
    press(c, 400000, key{0x1C, 0x0D, true});  // the keypad's Enter
    press(c, 600000, KEY_CONVERT);
    start_with_intercept(c);
    idle_until(700000);
    // A break code is the make code with bit 7 set, so 0x1E is followed by 0x9E. The gray keys
    // send the 0xE0 prefix before the make and again before the break.
    EXPECT_EQ(codes_seen, (std::vector<uint8_t>{0x1E, 0x9E, 0xE0, 0x50, 0xE0, 0xD0, 0xE0, 0x1C,
                                                0xE0, 0x9C, 0x79, 0xF9}));
    // The enhanced BIOS keeps the gray keys apart; function 00h gives them
    // as the plain keys with 00h as the character. The conversion key has
    // no key word at all.
    EXPECT_EQ(ring_words(), (std::vector<uint16_t>{0x1E61, 0x50E0, 0xE00D}));
    EXPECT_EQ(read_all_keys(), (std::vector<uint16_t>{0x1E61, 0x5000, 0x1C0D}));
}

TEST(Keyboard, TheBiosUsesTheCodeAsTheInterceptLeavesIt) {
    pc_config c;
    press(c, 1000, key{0x1E, 'a'});
    press(c, 100000, key{0x30, 'b'});
    press(c, 200000, KEY_DOWN);
    start_with_intercept(c);
    // Only the make code of 'a' is swallowed. Its break code 0x9E still passes, but a break adds
    // no word to the buffer.
    swallow_code = 0x1E;
    replace_from = 0x30;
    replace_to = 0x2E;  // the key of 'c', without a character known for it
    idle_until(300000);
    EXPECT_EQ(read_all_keys(), (std::vector<uint16_t>{0x2E00, 0x5000}));

    // A handler that takes the E0h prefix leaves a plain cursor key.
    start_with_intercept(c);
    // The restart has cleared the earlier settings, so 'a' and 'b' come through unchanged this
    // time.
    swallow_code = 0xE0;
    idle_until(300000);
    // The ring has to be examined directly: read_key would give 0x5000 for the cursor key with or
    // without its prefix, whereas the ring would hold 0x50E0 had the prefix arrived.
    EXPECT_EQ(ring_words(), (std::vector<uint16_t>{0x1E61, 0x3062, 0x5000}));
}

TEST(Keyboard, WithoutTheInterceptTheBiosNeverCallsVector15) {
    pc_config c;
    c.intercept_supported = false;
    press(c, 1000, key{0x1E, 'a'});
    // The recording handler is installed all the same, so an empty codes_seen means that it was
    // not called.
    start_with_intercept(c);
    idle_until(100000);
    EXPECT_TRUE(codes_seen.empty());
    EXPECT_EQ(read_all_keys(), (std::vector<uint16_t>{0x1E61}));
}

TEST(Keyboard, CodesWaitWhileInterruptsAreDisabled) {
    pc_config c;
    press(c, 1000, key{0x1E, 'a'});
    start_with_intercept(c);
    // The loop below runs the clock to 5000 us, well past the key press at 1000 us, so the make
    // code is pending when interrupts come back on.
    disable_interrupts();
    while (pc_now_us() < 5000) bios_data_word(BDA_KEYBOARD_TAIL);
    EXPECT_TRUE(codes_seen.empty());
    // The pending code is delivered within this call, since nothing else runs before the checks.
    // The key is still held at this point, so no break code is seen.
    enable_interrupts();
    EXPECT_EQ(codes_seen, (std::vector<uint8_t>{0x1E}));
    EXPECT_EQ(pc_keys_buffered(), 1);
}

TEST(Keyboard, AHeldKeyRepeatsItsMakeCodeAfterTheDelay) {
    pc_config c;
    c.typematic_delay_us = 500000;
    c.typematic_rate_us = 100000;
    press(c, 1000, KEY_UP, 1000000);  // held for a second
    start_with_intercept(c);
    idle_until(1200000);
    // Make at 0, repeats at 0.5, 0.6, ..., 0.9 s, the break at 1 s.
    std::vector<uint8_t> expected;
    // One make and five repeats give six pairs. A repeat would also be due at 1.0 s, but the key
    // is released then.
    for (int i = 0; i < 6; ++i) expected.insert(expected.end(), {0xE0, 0x48});
    expected.insert(expected.end(), {0xE0, 0xC8});
    EXPECT_EQ(codes_seen, expected);
    // The parentheses matter: this is six copies of 0x4800, where braces would make a list of the
    // two values 6 and 0x4800.
    EXPECT_EQ(read_all_keys(), std::vector<uint16_t>(6, 0x4800));
}

TEST(Keyboard, PollingAdvancesTimeUntilAScriptedKeyArrives) {
    pc_config c;
    press(c, 300000, key{0x1E, 'a'});
    pc_start(c);
    int polls = 0;
    while (!key_waiting()) ++polls;
    // More than 1000 polls in about 300 ms means that a poll costs less than 300 us of emulated
    // time. The upper bound below also limits how far the last poll may overshoot the key.
    EXPECT_GT(polls, 1000);
    EXPECT_GE(pc_now_us(), 300000u);
    EXPECT_LT(pc_now_us(), 300100u);
    EXPECT_EQ(read_key(), 0x1E61);
}

TEST(Keyboard, ConsoleInputGivesZeroThenTheScanCode) {
    pc_config c;
    press(c, 1000, KEY_F1);
    press(c, 2000, KEY_DOWN);
    type_text(c, 3000, "x", 1000);
    pc_start(c);
    std::vector<uint8_t> chars;
    // A key without a character takes two reads, the scan code being held back for the second. Two
    // such keys and an 'x' make exactly five; a sixth read would wait for ever.
    for (int i = 0; i < 5; ++i) chars.push_back(console_read_char());
    EXPECT_EQ(chars, (std::vector<uint8_t>{0, 0x3B, 0, 0x50, 'x'}));
}

TEST(Keyboard, ReadingAKeyThatWillNeverComeEndsTheRunAsWaiting) {
    pc_config c;
    press(c, 1000, key{0x1E, 'a'});
    pc_start(c);
    EXPECT_EQ(read_key(), 0x1E61);
    // A blocking read with an empty buffer and no events left can never return, so the machine
    // ends the run instead of hanging the test.
    EXPECT_EQ(run_until_end([] { read_key(); }), pc_end::waiting);

    // The same script is played afresh, so the loop gets 'a' once before it runs dry.
    pc_start(c);
    EXPECT_EQ(run_until_end([] {
                  for (;;) console_read_char();
              }),
              pc_end::waiting);
}

TEST(Keyboard, PollingLongAfterTheScriptEndsTheRunAsWaiting) {
    pc_config c;
    // Polling does not block, so the end is found by time: the last event at 51000 us plus 2000000
    // us of settling gives 2051000 us.
    c.settle_us = 2000000;
    press(c, 1000, key{0x1E, 'a'});  // let go at 51 ms, the script's last event
    pc_start(c);
    EXPECT_EQ(run_until_end([] {
                  for (;;)
                      if (key_waiting()) read_key();
              }),
              pc_end::waiting);
    EXPECT_GE(pc_now_us(), 2051000u);
    EXPECT_LT(pc_now_us(), 2051100u);
}

TEST(Keyboard, EventWaitSetsBit7OnceTheIntervalHasPassed) {
    pc_start(pc_config{});
    // Bit 0 is set beforehand so that the final 0x81 shows bit 7 being added and not the whole
    // byte overwritten. It is volatile because the emulated BIOS changes it while the loop below
    // is reading it.
    volatile uint8_t flag = 0x01;
    ASSERT_EQ(event_wait_start(10000, &flag), 0);
    const uint64_t start = pc_now_us();
    EXPECT_EQ(event_wait_start(10000, &flag), 1);  // refused while one runs
    while ((flag & 0x80) == 0) wait_for_interrupt();
    const uint64_t took = pc_now_us() - start;
    // Ten ticks of 976 us are only 9760 us, so an eleventh is needed, at 10736 us. Even twelve
    // ticks, 11712 us, stay below the upper bound.
    EXPECT_GE(took, 10000u);
    EXPECT_LT(took, 12000u);  // the BIOS counts in ticks of 976 us
    EXPECT_EQ(flag, 0x81);
    EXPECT_EQ(event_wait_start(500, &flag), 0);  // the ended wait no longer refuses
}

TEST(Keyboard, ACancelledEventWaitLeavesItsFlagAlone) {
    pc_start(pc_config{});
    volatile uint8_t flag = 0;
    ASSERT_EQ(event_wait_start(5000, &flag), 0);
    event_wait_cancel();
    // Runs far beyond the 5000 us interval, so a wait that was still active would have set the
    // flag.
    idle_until(100000);
    EXPECT_EQ(flag, 0);
    volatile uint8_t second = 0;
    // Cancelling also frees the service: a wait still running would make this return 1.
    EXPECT_EQ(event_wait_start(5000, &second), 0);
    idle_until(200000);
    EXPECT_EQ(second, 0x80);
    EXPECT_EQ(flag, 0);
}

TEST(Keyboard, HaltingWithInterruptsDisabledEndsTheRun) {
    pc_start(pc_config{});
    disable_interrupts();
    // No interrupt can end the halt once they are disabled, so this is reported as halted and not
    // as waiting for a key.
    EXPECT_EQ(run_until_end([] { wait_for_interrupt(); }), pc_end::halted);
}

}  // namespace
