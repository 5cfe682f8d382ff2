// The scenario runner: a program's entry in a child process on the emulated
// PC, and the state it reports back however the run ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "harness/scenario.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_memory.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace {

void say(const char* text) {
    write_stderr(text, std::strlen(text));
}
void first_handler() {
    say("first\n");
}
void second_handler() {
    say("second\n");
}

// The handlers are registered in the order first, second and run in reverse after the return. The
// result depends on argc, so three arguments give 43, and echoing the last one shows that argv
// arrived intact.
int exits_with_argc(int argc, char** argv) {
    register_exit_handler(first_handler);
    register_exit_handler(second_handler);
    say(argv[argc - 1]);
    say("\n");
    return 40 + argc;
}

int exits_from_deep_inside(int, char**) {
    register_exit_handler(first_handler);
    // Does not return, so the function needs no return statement.
    program_exit(7);
}

int aborts(int, char**) {
    register_exit_handler(first_handler);
    say("Assertion failed\n");
    program_abort();
}

// Reads keys and shows them until the script runs dry; leaks what it took.
int reads_keys_for_ever(int, char**) {
    // The four acquisitions that follow are deliberately never undone, so that the report has one
    // EMS handle, one DOS block, one heap block and a changed INT 15h vector to show.
    uint16_t handle = 0;
    emm_allocate(2, &handle);
    dos_alloc(16);
    heap_alloc(10);
    set_int15_handler([](int15_regs&) {});
    const far_addr screen = get_video_buffer(TEXT_MEMORY);
    for (int column = 0;; ++column) {
        // The cast keeps the low byte of the key word, which is the character. When the script has
        // no more keys, the run ends inside read_key.
        const uint8_t ch = static_cast<uint8_t>(read_key());
        *far_bytes(far_add(screen, static_cast<uint16_t>(2 * column)), 1) = ch;
        // The cursor is placed after the character just shown, so three keys leave it in column 3.
        set_cursor_position(0, cursor_position{0, static_cast<uint8_t>(column + 1)});
    }
}

int scrolls_for_ever(int, char**) {
    // Each scroll goes through the emulated BIOS and lets its clock advance, but no call here asks
    // for a key, so the run cannot end as waiting.
    for (;;) scroll_window_up(1, 0x07, screen_rect{0, 0, 24, 79});
}

int crashes(int, char**) {
    std::abort();
}

int hangs(int, char**) {
    // Volatile keeps the compiler from removing the loop. It never calls the emulated PC, so no
    // emulated time limit can stop it.
    volatile unsigned spins = 0;
    for (;;) spins = spins + 1;
}

TEST(Run, TheEntrysResultIsTheExitCodeAfterTheExitHandlers) {
    scenario s;
    s.argv = {"TAVO", "-x", "MEMO.TXT"};
    const scenario_result r = run_scenario_with(s, exits_with_argc);
    ASSERT_EQ(r.end, pc_end::exited) << r.describe();
    EXPECT_FALSE(r.waiting);
    EXPECT_EQ(r.exit_code, 43);
    // Each \n is written as \r\n, and the handlers appear last registered first.
    EXPECT_EQ(r.stderr_text, "MEMO.TXT\r\nsecond\r\nfirst\r\n");
    // Text written to stderr also appears on the screen, one line per row, so the first handler's
    // line is in row 2.
    EXPECT_EQ(r.real_row(0), "MEMO.TXT");
    EXPECT_EQ(r.real_row(2), "first");
    EXPECT_EQ(r.rows.size(), 25u);
    EXPECT_EQ(r.palette.size(), 256u);
    EXPECT_TRUE(r.faults.empty());
}

TEST(Run, ProgramExitEndsTheRunFromInside) {
    const scenario_result r = run_scenario_with(scenario{}, exits_from_deep_inside);
    ASSERT_EQ(r.end, pc_end::exited) << r.describe();
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_EQ(r.stderr_text, "first\r\n");
}

TEST(Run, AbortWritesItsMessageAndRunsNoHandlers) {
    const scenario_result r = run_scenario_with(scenario{}, aborts);
    ASSERT_EQ(r.end, pc_end::aborted) << r.describe();
    // Aborting gives exit code 3, and the text holds no "first" although that handler was
    // registered.
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.stderr_text, "Assertion failed\r\n\r\nAbnormal program termination\r\n");
}

TEST(Run, AProgramWaitingAtTheScriptsEndIsStoppedAndReported) {
    scenario s;
    type_text(s.machine, 100000, "hi!");
    s.machine.dosv = true;
    const scenario_result r = run_scenario_with(s, reads_keys_for_ever);
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(r.end, pc_end::waiting);
    // The program writes into the DOS/V shadow buffer and never calls for a refresh, so its text
    // is in row() while real_row() stays blank.
    EXPECT_EQ(r.row(0), "hi!");
    EXPECT_EQ(r.real_row(0), "");  // never refreshed
    EXPECT_EQ(r.cursor_column, 3);
    EXPECT_EQ(r.ems_handles_open, 1);
    EXPECT_EQ(r.dos_blocks_allocated, 1u);
    EXPECT_EQ(r.heap_blocks_allocated, 1u);
    EXPECT_FALSE(r.int15_restored);
    // A blocked read ends the run soon after the last key, without a long settling time.
    EXPECT_LT(r.now_us, 1000000u);
}

TEST(Run, ALoopThatNeverLooksAtTheKeyboardRunsAway) {
    scenario s;
    s.machine.settle_us = 100000;
    s.machine.runaway_us = 1000000;
    const scenario_result r = run_scenario_with(s, scrolls_for_ever);
    EXPECT_EQ(r.end, pc_end::ran_away) << r.describe();
    // The run may go on for the settling time and then the runaway limit: 100000 + 1000000 =
    // 1100000 us.
    EXPECT_GE(r.now_us, 1100000u);
}

TEST(Run, ACrashIsReportedWithItsSignal) {
    const scenario_result r = run_scenario_with(scenario{}, crashes);
    EXPECT_EQ(r.end, pc_end::crashed);
    // std::abort raises SIGABRT, signal 6, and kills the child. That is a crash, unlike
    // program_abort, which ends the program in the DOS manner.
    EXPECT_NE(r.crash.find("signal 6"), std::string::npos) << r.crash;
}

TEST(Run, ARunawayChildIsKilledAtTheTimeout) {
    scenario s;
    // This limit is real time in milliseconds, the only one that can end a loop that leaves the
    // emulated clock standing.
    s.timeout_ms = 300;
    const scenario_result r = run_scenario_with(s, hangs);
    EXPECT_EQ(r.end, pc_end::timed_out);
    EXPECT_NE(r.crash.find("300 ms"), std::string::npos) << r.crash;
}

TEST(Run, ACommandLineDosCouldNotPassIsAFault) {
    scenario s;
    // DOS passes arguments as a single line split at blanks, so an argument containing a blank
    // would arrive as two.
    s.argv = {"TAVO", "two words"};
    const scenario_result r = run_scenario_with(s, exits_with_argc);
    EXPECT_EQ(r.faults.size(), 1u);
}

}  // namespace
