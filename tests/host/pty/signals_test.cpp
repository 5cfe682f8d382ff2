// Signals from outside end the pager, and every one of them gives the
// terminal back first: raw mode off, the main screen, the cursor, the
// keyboard protocol. The pager then dies of the signal, as a shell expects.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "host/pty/pager_process.h"
#include "host/pty/terminal_checks.h"

namespace {

constexpr int START_MS = 10000;
constexpr int END_MS = 5000;

void expect_ends_by(pager_process& pager, int signal_number) {
    end_rec end = pager.wait_for_end(END_MS);
    EXPECT_TRUE(end.ended && end.by_signal && end.code == signal_number)
        << describe(end) << ", not killed by " << strsignal(signal_number);
    EXPECT_EQ(terminal_given_back(pager), "");
}

// The pager owns the terminal: the screen is its own and input is raw, so
// that giving them back is something to check.
void expect_owned(const pager_process& pager) {
    ASSERT_TRUE(pager.terminal().alternate_screen()) << pager.screen_text();
    ASSERT_NE(pager.terminal_settings(), pager.settings_before()) << "raw mode is not on";
}

// ---- Each signal, the pager showing a file ----------------------------------------------

struct signal_case {
    int number;
    const char* name;
};
// Every signal whose default action ends the program, but SIGKILL (below)
// and SIGPIPE, which the pager ignores.
const signal_case SIGNALS[] = {
    {SIGTERM, "SIGTERM"},
    {SIGHUP, "SIGHUP"},
    {SIGINT, "SIGINT"},
    {SIGQUIT, "SIGQUIT"},
    {SIGUSR1, "SIGUSR1"},
    {SIGUSR2, "SIGUSR2"},
    {SIGALRM, "SIGALRM"},
    {SIGVTALRM, "SIGVTALRM"},
    {SIGPROF, "SIGPROF"},
    {SIGXCPU, "SIGXCPU"},
    {SIGXFSZ, "SIGXFSZ"},
    {SIGIO, "SIGIO"},
    {SIGPWR, "SIGPWR"},
    {SIGSTKFLT, "SIGSTKFLT"},
    {SIGRTMIN, "SIGRTMIN"},
    {SIGRTMIN + 1, "SIGRTMIN1"},
    {SIGRTMAX, "SIGRTMAX"},
    // The faults, sent from outside.
    {SIGSEGV, "SIGSEGV"},
    {SIGABRT, "SIGABRT"},
    {SIGBUS, "SIGBUS"},
    {SIGFPE, "SIGFPE"},
    {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"},
    {SIGSYS, "SIGSYS"},
};

void PrintTo(const signal_case& c, std::ostream* out) {
    *out << c.name;
}

class SignalFromOutside : public testing::TestWithParam<signal_case> {};

// A sanitized build leaves crash signals to the pager, as the plain build
// does, instead of reporting them itself.
std::string crashes_to_the_pager() {
    const char* options = getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (options != nullptr ? options : "") +
           ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}

TEST_P(SignalFromOutside, GivesTheTerminalBack) {
    scratch_directory directory;
    std::string file = directory.write("lines.txt", numbered_lines(1000));
    pager_process pager({.arguments = {file}, .environment = {crashes_to_the_pager()}});
    ASSERT_TRUE(pager.wait_for_row(0, "line 1", START_MS)) << pager.screen_text();
    expect_owned(pager);
    kill(pager.pid(), GetParam().number);
    expect_ends_by(pager, GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalFromOutside, testing::ValuesIn(SIGNALS),
                         [](const testing::TestParamInfo<signal_case>& info) {
                             return std::string(info.param.name);
                         });

// A signal ignored by whoever started the pager (SIGHUP under nohup) stays
// ignored.
TEST(SignalFromOutside, OneIgnoredAtStartStaysIgnored) {
    scratch_directory directory;
    std::string file = directory.write("lines.txt", numbered_lines(1000));
    pager_process pager({.arguments = {file}, .ignored_signals = {SIGHUP, SIGUSR1}});
    ASSERT_TRUE(pager.wait_for_row(0, "line 1", START_MS)) << pager.screen_text();
    kill(pager.pid(), SIGHUP);
    kill(pager.pid(), SIGUSR1);
    pager.pump(300);
    ASSERT_TRUE(pager.running());
    expect_owned(pager);
    pager.send("q");
    end_rec end = pager.wait_for_end(END_MS);
    EXPECT_TRUE(end.ended && !end.by_signal && end.code == 0) << describe(end);
    EXPECT_EQ(terminal_given_back(pager), "");
}

// SIGKILL cannot be answered: the terminal stays raw and on the pager's
// screen, which shows that the checks above see a terminal left broken.
TEST(SignalFromOutside, SigkillLeavesTheTerminalAsItWas) {
    scratch_directory directory;
    std::string file = directory.write("lines.txt", numbered_lines(1000));
    pager_process pager({.arguments = {file}});
    ASSERT_TRUE(pager.wait_for_row(0, "line 1", START_MS)) << pager.screen_text();
    expect_owned(pager);
    kill(pager.pid(), SIGKILL);
    pager.wait_for_end(END_MS);
    std::string problems = terminal_given_back(pager);
    for (const char* problem : {"settings differ", "alternate screen", "cursor is hidden",
                                "keyboard protocol", "automatic wrap", "mouse"}) {
        EXPECT_NE(problems.find(problem), std::string::npos) << problem << " not seen in\n"
                                                             << problems;
    }
}

// ---- One signal in each state the pager can be in --------------------------------------

TEST(SignalInEveryState, GivesTheTerminalBack) {
    struct case_rec {
        const char* state;
        std::vector<std::string>
            arguments;     // "FILE" is the file of 5000 lines, "DIR" the directory
        std::string keys;  // sent once the first screen shows
        int row;           // where the state shows itself
        const char* shown;
        bool held_key = false;  // Down repeats until the signal
    };
    const case_rec cases[] = {
        {"the search prompt", {"FILE"}, "/", 23, "Search Forward"},
        {"the help screen", {"FILE"}, "h", 0, "Roll-Up/Down Pager"},
        {"the file selector", {"DIR"}, "", 0, "C: ]"},
        {"a held key scrolling at the retrace", {"-V", "FILE"}, "", 0, "line", true},
        {"the command prompt", {"FILE"}, "!", 23, "Dos Command"},
    };
    for (const case_rec& c : cases) {
        SCOPED_TRACE(c.state);
        scratch_directory directory;
        std::string file = directory.write("lines.txt", numbered_lines(5000));
        std::vector<std::string> arguments;
        for (const std::string& a : c.arguments)
            arguments.push_back(a == "FILE" ? file : a == "DIR" ? directory.path() : a);
        pager_process pager({.arguments = arguments});
        ASSERT_TRUE(
            pager.wait_until([&] { return pager.terminal().alternate_screen(); }, START_MS));
        pager.pump(100);
        pager.send(c.keys);
        if (c.held_key) {
            for (int i = 0; i < 20; ++i) {
                pager.send("\x1b[B");
                pager.pump(30);
            }
            // The status row is redrawn when the hold ends; the top row moves.
            EXPECT_NE(pager.row(0), "line 1↓") << "the held key does not scroll";
        }
        ASSERT_TRUE(pager.wait_for_row(c.row, c.shown, START_MS)) << pager.screen_text();
        expect_owned(pager);
        kill(pager.pid(), SIGTERM);
        if (c.held_key) pager.send("\x1b[B\x1b[B");  // still held
        expect_ends_by(pager, SIGTERM);
    }
}

// Reading a pipe: while it still loads, and while it gives nothing at all.
TEST(SignalInEveryState, ReadingAPipe) {
    {
        SCOPED_TRACE("a pipe that is loading");
        pipe_rec pipe;
        helper_process writer("exec yes", pipe.write_end);
        pipe.close_write();
        pager_process pager({.environment = {"TAVOMEM=2048"}, .input_fd = pipe.read_end});
        pipe.close_read();
        ASSERT_TRUE(pager.wait_for_row(0, "y", START_MS)) << pager.screen_text();
        long before = pager.status_count();
        pager.pump(100);
        EXPECT_GT(pager.status_count(), before) << "the pipe is not being loaded";
        expect_owned(pager);
        kill(pager.pid(), SIGTERM);
        expect_ends_by(pager, SIGTERM);
    }
    {
        SCOPED_TRACE("a pipe that gives nothing");
        pipe_rec pipe;
        pager_process pager({.input_fd = pipe.read_end});
        pager.pump(300);
        EXPECT_TRUE(pager.running());
        kill(pager.pid(), SIGTERM);
        expect_ends_by(pager, SIGTERM);
    }
}

}  // namespace
