// A terminal on a slow link: one that stops reading for a while, and one
// that gets a key's sequence in two pieces. The pager answers every key as
// it was typed all the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/pty/pager_process.h"
#include "host/pty/terminal_checks.h"

namespace {

constexpr int START_MS = 10000;
constexpr int ANSWER_MS = 5000;

void pause_ms(int milliseconds) {
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

// ---- A terminal that reads late ------------------------------------------------------------

// Lines of a number and then control codes and bytes of no character, each
// shown as a glyph in a colour of its own: a screen of them takes some KB
// to paint. Each line fits a row.
std::string glyph_lines(int count) {
    std::string text;
    unsigned seed = 1;
    for (int i = 1; i <= count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d ", i);
        text += number;
        for (int column = 0; column < 35; ++column) {
            seed = seed * 1103515245u + 12345u;
            unsigned pick = seed >> 16;
            // No line ends, tabs, backspaces, form feeds, ESC or ^Z.
            static constexpr char CONTROLS[] =
                "\x01\x02\x03\x04\x05\x06\x07\x0e\x0f\x10\x11"
                "\x12\x13\x14\x15\x16\x17\x18\x19\x1c\x1d\x1e\x1f";
            text += pick % 2 == 0 ? CONTROLS[pick / 2 % (sizeof CONTROLS - 1)]
                                  : static_cast<char>(0x80 + pick / 2 % 0x80);
        }
        text += '\n';
    }
    return text;
}

// Keys typed while nothing reads the terminal: each jump repaints the whole
// screen, and 40 pairs of them are more than any pseudo-terminal holds.
void fill_the_terminal(pager_process& pager) {
    for (int i = 0; i < 40; ++i) {
        pager.send("G");
        pause_ms(10);
        pager.send("g");
        pause_ms(10);
    }
}

constexpr int LINES = 2000;

TEST(TerminalThatReadsLate, KeysTypedMeanwhileAreAnsweredAsTyped) {
    scratch_directory directory;
    pager_process pager({.arguments = {directory.write("glyphs.bin", glyph_lines(LINES))}});
    ASSERT_TRUE(pager.wait_for_row(0, "0001 ", START_MS)) << pager.screen_text();
    pager.send("G");
    ASSERT_TRUE(pager.wait_until([&] { return pager.status_top() > 1; }, ANSWER_MS))
        << pager.screen_text();
    const long end_top = pager.status_top();
    pager.send("g");
    ASSERT_TRUE(pager.wait_for_row(0, "0001 ", ANSWER_MS)) << pager.screen_text();

    // The prompt opens and Esc closes it, each key in a read of its own, as
    // typed: Esc is not taken for Alt with the key after it.
    fill_the_terminal(pager);
    for (const char* key : {"G", "/", "\x1b", "k"}) {
        pager.send(key);
        pause_ms(60);
    }
    char top[32];
    std::snprintf(top, sizeof top, "%04ld ", end_top - 1);
    EXPECT_TRUE(pager.wait_until(
        [&] { return pager.row(0).rfind(top, 0) == 0 && pager.status_top() == end_top - 1; },
        ANSWER_MS))
        << pager.screen_text();

    // Quitting while the terminal still holds a full screen: once it reads on,
    // it is given back.
    fill_the_terminal(pager);
    pager.send("q");
    pause_ms(300);
    end_rec end = pager.wait_for_end(ANSWER_MS);
    pager.pump(300);  // what the pager wrote before it ended
    EXPECT_TRUE(end.ended && !end.by_signal && end.code == 0) << describe(end);
    EXPECT_EQ(terminal_given_back(pager), "");
}

// A terminal that never reads again cannot keep the pager from ending: it
// waits a few seconds for the terminal to take its last bytes, and gives
// the terminal's settings back all the same.
TEST(TerminalThatReadsLate, OneThatNeverReadsAgainLetsThePagerEnd) {
    scratch_directory directory;
    pager_process pager({.arguments = {directory.write("glyphs.bin", glyph_lines(LINES))}});
    ASSERT_TRUE(pager.wait_for_row(0, "0001 ", START_MS)) << pager.screen_text();
    fill_the_terminal(pager);
    pager.send("q");
    constexpr int END_MOST_MS = 10000;  // the pager's wait (5 s) and a margin
    for (int waited = 0; waited < END_MOST_MS && pager.running(); waited += 50) pause_ms(50);
    EXPECT_FALSE(pager.running()) << "the pager waits for the terminal";
    EXPECT_EQ(pager.terminal_settings(), pager.settings_before());
}

// ---- A key split by the link ---------------------------------------------------------------

TEST(SplitKey, AnArrowWhoseRestComesLateIsOneKey) {
    struct split_case {
        const char* what;
        std::vector<std::string> environment;
        int gap_ms;    // between the ESC and the rest of Down's sequence
        bool scrolls;  // Down, not Esc (which quits) and two characters
    };
    const split_case cases[] = {
        {"split by 25 ms", {}, 25, true},
        {"split by 60 ms", {}, 60, true},
        {"split by 250 ms with TAVOESC=500", {"TAVOESC=500"}, 250, true},
        {"split by 60 ms with TAVOESC=5", {"TAVOESC=5"}, 60, false},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_directory directory;
        pager_process pager({.arguments = {directory.write("lines.txt", numbered_lines(1000))},
                             .environment = c.environment});
        ASSERT_TRUE(pager.wait_for_row(0, "line 1", START_MS)) << pager.screen_text();
        pager.send("\x1b");
        pause_ms(c.gap_ms);
        pager.send("[B");
        if (c.scrolls) {
            EXPECT_TRUE(pager.wait_for_row(0, "line 2", ANSWER_MS)) << pager.screen_text();
            // q comes once Down has been let go, as a hand types it.
            pager.pump(300);
            EXPECT_TRUE(pager.running());
            pager.send("q");
        }
        end_rec end = pager.wait_for_end(ANSWER_MS);
        EXPECT_TRUE(end.ended && end.code == 0) << describe(end);
        EXPECT_EQ(terminal_given_back(pager), "");
    }
}

}  // namespace
