// The whole pager on the host machine, its output fed to libvterm: each
// time the program waits for a key, the terminal must show exactly what the
// real screen holds. A session goes through the commands (lines, windows,
// smooth scrolls, held-key taps, jumps, search and its highlight, help,
// marks, reloads, the file selector) and through resizes of the terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/screen_compare.h"
#include "host/virtual_terminal.h"
#include "platform/host/host_machine.h"
#include "start/pager.h"

namespace {

// A resize of the terminal in a key script, instead of keys.
constexpr char RESIZE_LARGER[] = "<resize 100x30>";
constexpr char RESIZE_BACK[] = "<resize 80x25>";
// Another program writes over the terminal (not through the pager) and the
// user presses ^L: at the next wait the terminal must show the screen again.
constexpr char SCRIBBLE_AND_REDRAW[] = "<scribble, then ^L>";
constexpr int WAITS_AFTER_SCRIPT_MOST = 50;
// A session that neither waits for keys nor ends (a loop that spins, a wait
// that never returns) is ended by SIGALRM after this long.
constexpr unsigned SESSION_SECONDS_MOST = 120;

struct session_rec {
    capture_terminal* capture = nullptr;
    std::unique_ptr<virtual_terminal> terminal;
    display_charset charset = display_charset::us;
    std::vector<std::string> script;  // what to give at each wait for a key
    size_t next = 0;
    int waits_after_script = 0;
    std::string failure;  // the first difference found
    int checks = 0;
};
session_rec session;

void resize(uint16_t columns, uint16_t rows) {
    session.capture->set_size(columns, rows);
    events_terminal_resized();
    session.terminal->resize(rows, columns);
}

void on_key_wait() {
    // An ESC given last waits for its timeout; what follows must not join it.
    if (events_sequence_pending()) return;
    session.terminal->feed(session.capture->take_output());
    std::string difference = screen_difference(*session.terminal, session.charset);
    ++session.checks;
    if (!difference.empty() && session.failure.empty()) {
        session.failure =
            "before step " + std::to_string(session.next) + " (\"" +
            (session.next < session.script.size() ? session.script[session.next] : "") +
            "\"): " + difference;
    }
    if (session.next < session.script.size()) {
        const std::string& step = session.script[session.next++];
        if (step == RESIZE_LARGER) {
            resize(100, 30);
        } else if (step == RESIZE_BACK) {
            resize(80, 25);
        } else if (step == SCRIBBLE_AND_REDRAW) {
            session.terminal->feed("\x1b[3;5H\x1b[41mmessage from elsewhere\x1b[m\x1b[25;1H\x1b[2K");
            session.capture->give_input("\x0c");
        } else {
            session.capture->give_input(step);
        }
        return;
    }
    // The script is done: quit.
    if (++session.waits_after_script > WAITS_AFTER_SCRIPT_MOST) {
        std::fprintf(stderr, "the pager does not end\n");
        std::_Exit(2);
    }
    session.capture->give_input("q");
}

std::string write_sample(const std::string& text) {
    char name[] = "/tmp/tavo-session-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return "";
    ssize_t written = write(fd, text.data(), text.size());
    close(fd);
    return written == static_cast<ssize_t>(text.size()) ? name : "";
}

// Runs the pager on a file with the script; ends the process with 0 when the
// terminal showed the screen at every wait.
[[noreturn]] void run_session(display_charset charset, const std::string& text,
                              std::vector<std::string> script,
                              text_code_page_info code_page = {text_encoding::dos, 1}) {
    alarm(SESSION_SECONDS_MOST);
    std::string file = write_sample(text);
    session.capture = &host_machine_start_capture(charset, 80, 25);
    host_choose_text_code_page(code_page);
    // On UTF-8 the file's bytes are the text as they are.
    if (code_page.encoding == text_encoding::utf8) setenv("TAVOCODE", "raw", 1);
    session.terminal = std::make_unique<virtual_terminal>(25, 80);
    session.charset = charset;
    session.script = std::move(script);
    session.capture->on_key_wait(on_key_wait);
    char program[] = "tavo";
    std::vector<char> name(file.begin(), file.end());
    name.push_back(0);
    char* argv[] = {program, name.data(), nullptr};
    int result = tavo_main(2, argv);
    unlink(file.c_str());
    if (!session.failure.empty()) {
        std::fprintf(stderr, "%s\n", session.failure.c_str());
        std::_Exit(1);
    }
    if (session.next < session.script.size() || session.checks < 10 || result != 0) {
        std::fprintf(stderr, "the session ended early: %zu of %zu steps, %d checks, result %d\n",
                     session.next, session.script.size(), session.checks, result);
        std::_Exit(1);
    }
    std::_Exit(0);
}

std::string us_sample() {
    std::string text;
    for (int i = 1; i <= 400; ++i) {
        text += "line " + std::to_string(i) + "\tof the sample";
        if (i % 7 == 0) text += " with a control \x01 character";
        if (i % 11 == 0) text += std::string(120, 'w') + " a line longer than the window";
        text += i % 5 == 0 ? "\r\n" : "\n";
    }
    return text;
}

TEST(PagerSession, TheTerminalShowsTheScreenThroughAUsSession) {
    std::vector<std::string> script = {
        "j",           "j",      "k",       "\r",        "\x7f",  // lines: j, k, Enter, Backspace
        "\x1b[B",      "\x1b[A",                                  // taps of Down and Up
        "f",           "b",      " ",       "\x02",               // smooth windows both ways
        "d",           "u",      "\x16",    "r",         "\x1b[6~",
        "\x1b[5~",                                      // half windows, windows
        "G",           "g",      "\x1b[4~", "\x1b[1~",  // the ends, as keys and as tmux's Home/End
        "/line 15\r",  "n",      "N",       "?sample\r",       // searches and their highlight
        "/",           "15\r",                                 // a prompt that waits for its keys
        "h",           "x",                                    // the help screen
        "ma",          "G",      "'a",                         // a mark
        "#123\r",                                              // a line number
        "\t",          "w",                                    // reloads: tab size, width
        "E",           "\r",     "\x1b",    "\x1b",            // the file selector, and back
        RESIZE_LARGER, "j",      "f",       RESIZE_BACK, "k",  // resizes
        SCRIBBLE_AND_REDRAW,                                   // ^L paints everything again
        "h",           RESIZE_LARGER, "x",  "/",  RESIZE_BACK, "\x1b",  // resizes in dialogs
    };
    EXPECT_EXIT(run_session(display_charset::us, us_sample(), script), testing::ExitedWithCode(0),
                "");
}

TEST(PagerSession, TheTerminalShowsTheScreenThroughAJapaneseSession) {
    std::string text;
    for (int i = 1; i <= 200; ++i) {
        // 日本語のテキスト, half-width ｶﾀｶﾅ, and a line of double-byte characters that
        // must be cut before one that does not fit.
        text += "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67 " +
                std::to_string(i) + " \xb6\xc0\xb6\xc5";
        if (i % 3 == 0) {
            for (int k = 0; k < 45; ++k) text += "\x8a\xbf";
        }
        text += "\r\n";
    }
    std::vector<std::string> script = {
        "j", "k", "f", "b",  "\x1b[B",      "G", "g",         "/\x8a\xbf\r",
        "n", "h", "x", "\t", RESIZE_LARGER, "j", RESIZE_BACK, SCRIBBLE_AND_REDRAW,
    };
    EXPECT_EXIT(run_session(display_charset::japanese, text, script), testing::ExitedWithCode(0),
                "");
}

// The text of many scripts on the UTF-8 code page, with either cells for an
// ambiguous character: at every wait the terminal shows the cells column
// for column.
TEST(PagerSession, TheTerminalShowsTheScreenThroughAUtf8Session) {
    std::string text;
    for (int i = 1; i <= 120; ++i) {
        text += std::to_string(i) + " Привет, мир — naïve café, Ελληνικά\n";
        text += "中文字符和日本語のテキスト、한국어도 ※注意 ○× → ①\n";
        text += "emoji: 😀 👍 and ✓ ✗ ★ 👨‍👩‍👧 ❤️ 👍🏽 🇯🇵 e\u0301\n";
        text += "┌──┬──┐\n│ab│cd│\nbad \xff\xc3 bytes \xc2\x9b" "2J \u202e bidi\n";
        if (i % 4 == 0) {
            for (int k = 0; k < 50; ++k) text += "漢字";
            text += "\n";
        }
    }
    const std::vector<std::string> script = {
        "j", "k", "f", "b", "\x1b[B", "G", "g", "/emoji\r", "n", "h", "x",
        RESIZE_LARGER, "j", RESIZE_BACK, SCRIBBLE_AND_REDRAW,
    };
    for (uint8_t ambiguous : {uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE(ambiguous);
        for (display_charset charset : {display_charset::us, display_charset::japanese}) {
            EXPECT_EXIT(run_session(charset, text, script, {text_encoding::utf8, ambiguous}),
                        testing::ExitedWithCode(0), "");
        }
    }
}

}  // namespace
