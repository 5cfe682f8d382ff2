// The terminal: raw mode, the screen taken over and given back, signals, and
// the waits in which keys arrive and the screen is shown.
//
// The terminal is taken in two steps, each only when it is needed: raw
// input when the program first looks for a key, the screen (the alternate
// screen, no automatic wrap, the kitty keyboard protocol) when something is
// first to be shown. A run that only prints its usage text therefore leaves
// the terminal untouched, and text written to standard error stays visible.
// Everything is given back on every way out: the end of the program, an
// outside program, a signal; a crash gets a best effort.
//
// Signal handlers only set flags, which the machine answers the next time it
// looks at the terminal. The waits block the watched signals and sleep in
// ppoll() with them open, so that none can slip in between.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/host_machine.h"
#include "platform/host/host_render.h"

namespace {

constexpr char TAKE_SCREEN[] = "\x1b[?1049h\x1b[?7l";
constexpr char KITTY_PUSH_AND_QUERY[] = "\x1b[>3u\x1b[?u";  // disambiguate + report event types
constexpr char KITTY_POP[] = "\x1b[<u";
constexpr char GIVE_SCREEN[] = "\x1b[?7h\x1b[?25h\x1b[?1049l";
// What a crash writes, from the signal handler: everything the screen took.
constexpr char EMERGENCY_RESTORE[] = "\x1b[r\x1b[0m\x1b[<u\x1b[?7h\x1b[?25h\x1b[?1049l";

constexpr int TERMINATING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct deferred_text {
    int fd;
    std::string text;
};

struct terminal_rec {
    terminal_kind kind = terminal_kind::capture;
    int key_fd = -1;  // where keys come from: standard input or /dev/tty
    bool key_fd_opened = false;
    int out_fd = 1;         // where the screen goes
    bool headless = false;  // standard output is no terminal: no screen, no raw input
    termios saved{};        // the settings found at start
    bool saved_valid = false;
    bool raw = false;    // raw input is on
    bool owned = false;  // the screen is the program's (alternate screen)
    bool kitty_pushed = false;
    bool want_screen = false;  // take the screen back at the next flush (after a suspension)
    uint16_t columns = 80, rows = 25;
    terminal_renderer renderer;
    std::string out;                      // bytes not written yet
    std::vector<deferred_text> deferred;  // standard output and error while the screen is owned
    // Capture mode.
    std::string captured;       // the screen's bytes
    std::string captured_text;  // standard output and error
    std::string test_input;
    void (*key_wait_hook)() = nullptr;
};
terminal_rec terminal;

// ---- Signals ---------------------------------------------------------------------

volatile sig_atomic_t terminate_signal = 0;  // the number of a signal that ends the program
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t suspend_requested = 0;
volatile sig_atomic_t continued = 0;
volatile sig_atomic_t emergency_owned = 0;  // the screen is taken: a crash must give it back
volatile sig_atomic_t emergency_raw = 0;    // raw input is on: a crash must restore it
termios emergency_settings{};
int emergency_fd = -1;

// Restores the terminal from a signal handler: write() and tcsetattr() only.
void emergency_restore() {
    if (emergency_owned) {
        ssize_t ignored = write(1, EMERGENCY_RESTORE, sizeof EMERGENCY_RESTORE - 1);
        (void)ignored;
    }
    if (emergency_raw && emergency_fd >= 0) tcsetattr(emergency_fd, TCSANOW, &emergency_settings);
}

void on_terminate(int signal_number) {
    // A second one while the first waits: the program does not look any
    // more, so the handler gives the terminal back itself.
    if (terminate_signal != 0) {
        emergency_restore();
        signal(signal_number, SIG_DFL);
        raise(signal_number);
    }
    terminate_signal = signal_number;
}
void on_resize(int) {
    resized = 1;
}
void on_suspend(int) {
    suspend_requested = 1;
}
void on_continue(int) {
    continued = 1;
}
void on_crash(int signal_number) {
    emergency_restore();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void set_handler(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

void install_signal_handlers() {
    for (int s : TERMINATING_SIGNALS) set_handler(s, on_terminate);
    set_handler(SIGWINCH, on_resize);
    set_handler(SIGTSTP, on_suspend);
    set_handler(SIGCONT, on_continue);
    signal(SIGPIPE, SIG_IGN);
    for (int s : CRASH_SIGNALS) {
        // A handler already there (a sanitizer's) reports the crash better.
        struct sigaction current {};
        sigaction(s, nullptr, &current);
        if (current.sa_handler == SIG_DFL) set_handler(s, on_crash);
    }
}

sigset_t watched_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : TERMINATING_SIGNALS) sigaddset(&set, s);
    sigaddset(&set, SIGWINCH);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    return set;
}

bool signal_waiting() {
    return terminate_signal || resized || suspend_requested || continued;
}

// ---- Output ------------------------------------------------------------------------

void write_all(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) return;  // the terminal is gone: nothing more can be shown
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

void write_out() {
    if (terminal.out.empty()) return;
    if (terminal.kind == terminal_kind::capture) {
        terminal.captured += terminal.out;
    } else {
        write_all(terminal.out_fd, terminal.out.data(), terminal.out.size());
    }
    terminal.out.clear();
}

bool is_terminal_stream(int fd) {
    return terminal.kind == terminal_kind::real && isatty(fd);
}

bool is_readable_terminal(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY && isatty(fd);
}

// Text for a stream that is the terminal while raw output is on: LF moves
// to the line's start as well.
void write_text(int fd, const char* text, size_t length) {
    if (terminal.kind == terminal_kind::capture) {
        terminal.captured_text.append(text, length);
        return;
    }
    if (!terminal.raw || !isatty(fd)) {
        write_all(fd, text, length);
        return;
    }
    std::string converted;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') converted += '\r';
        converted += text[i];
    }
    write_all(fd, converted.data(), converted.size());
}

// ---- Size and options ------------------------------------------------------------------

void read_size() {
    winsize size{};
    if (ioctl(terminal.out_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        terminal.columns = size.ws_col;
        terminal.rows = size.ws_row;
    }
}

render_options options_from_environment(display_charset charset) {
    render_options options;
    options.charset = charset;
    const char* colorterm = std::getenv("COLORTERM");
    const char* term = std::getenv("TERM");
    std::string term_name = term != nullptr ? term : "";
    if (colorterm != nullptr &&
        (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
        options.depth = colour_depth::direct24;
    } else if (term_name.find("256color") != std::string::npos) {
        options.depth = colour_depth::indexed256;
    }
    // screen erases in the default colours unless told otherwise; tmux, which
    // also calls itself "screen", does not.
    options.back_colour_erase = term_name.rfind("screen", 0) != 0 || std::getenv("TMUX") != nullptr;
    return options;
}

bool kitty_wanted() {
    const char* term = std::getenv("TERM");
    return terminal.kind == terminal_kind::real &&
           !(term != nullptr && std::strcmp(term, "linux") == 0);
}

// ---- Taking and giving back ----------------------------------------------------------------

void apply_raw() {
    termios raw = terminal.saved;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(terminal.key_fd, TCSADRAIN, &raw);
}

void take_screen() {
    terminal_take_input();
    terminal.out += TAKE_SCREEN;
    if (kitty_wanted()) {
        terminal.out += KITTY_PUSH_AND_QUERY;
        terminal.kitty_pushed = true;
    }
    terminal.renderer.invalidate();
    terminal.owned = true;
    terminal.want_screen = false;
    emergency_owned = terminal.kind == terminal_kind::real;
}

void leave_screen() {
    if (!terminal.owned) return;
    terminal.renderer.release(terminal.out);
    if (terminal.kitty_pushed) terminal.out += KITTY_POP;
    terminal.kitty_pushed = false;
    terminal.out += GIVE_SCREEN;
    terminal.owned = false;
    emergency_owned = 0;
    write_out();
}

void leave_raw() {
    if (!terminal.raw) return;
    tcsetattr(terminal.key_fd, TCSADRAIN, &terminal.saved);
    terminal.raw = false;
    emergency_raw = 0;
}

void write_deferred() {
    std::vector<deferred_text> texts;
    texts.swap(terminal.deferred);
    for (const deferred_text& t : texts) write_text(t.fd, t.text.data(), t.text.size());
}

// ---- Answering signals ------------------------------------------------------------------------

void answer_resize() {
    resized = 0;
    uint16_t columns = terminal.columns, rows = terminal.rows;
    read_size();
    if (columns == terminal.columns && rows == terminal.rows) return;
    terminal.renderer.set_terminal_size(terminal.columns, terminal.rows);
    video_terminal_resized(terminal.columns, terminal.rows);
    keyboard_put_key(KEY_SCREEN_RESIZED);
}

void answer_suspend() {
    suspend_requested = 0;
    bool owned = terminal.owned;
    bool raw = terminal.raw;
    terminal_give_back();
    set_handler(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // stopped here until continued
    set_handler(SIGTSTP, on_suspend);
    continued = 0;
    if (raw) terminal_take_input();
    terminal.want_screen = owned;
}

void answer_continue() {
    // Stopped and continued by someone else: the shell may have changed the
    // terminal meanwhile.
    continued = 0;
    if (terminal.raw) apply_raw();
    if (terminal.owned) {
        terminal.owned = false;
        terminal.kitty_pushed = false;
        terminal.want_screen = true;
    }
    answer_resize();
}

[[noreturn]] void answer_terminate() {
    int signal_number = terminate_signal;
    terminal_give_back();
    set_handler(signal_number, SIG_DFL);
    raise(signal_number);
    _exit(128 + signal_number);
}

void answer_signals() {
    if (terminal.kind == terminal_kind::capture) return;
    if (terminate_signal) answer_terminate();
    if (suspend_requested) answer_suspend();
    if (continued) answer_continue();
    if (resized) answer_resize();
}

// ---- Input --------------------------------------------------------------------------------------

// Reads what the terminal has sent; false when it has hung up.
bool read_input() {
    if (terminal.kind == terminal_kind::capture) {
        if (!terminal.test_input.empty()) {
            std::string bytes;
            bytes.swap(terminal.test_input);
            note_work(static_cast<uint32_t>(bytes.size()));
            keyboard_input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                           host_now_us());
        }
        return true;
    }
    if (terminal.key_fd < 0) return true;
    terminal_take_input();
    for (;;) {
        pollfd p{terminal.key_fd, POLLIN, 0};
        int ready = poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return true;
        if ((p.revents & POLLIN) == 0) return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
        uint8_t bytes[4096];
        ssize_t n = read(terminal.key_fd, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Readable, yet nothing or an error to read: the terminal has hung up.
        if (n <= 0) return false;
        note_work(static_cast<uint32_t>(n));
        keyboard_input(bytes, static_cast<size_t>(n), host_now_us());
        if (static_cast<size_t>(n) < sizeof bytes) return true;
    }
}

}  // namespace

// ---- The machine's side
// ---------------------------------------------------------------------------

uint64_t host_now_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

display_charset terminal_charset_from_environment() {
    const char* mode = std::getenv("TAVOMODE");
    if (mode != nullptr && std::strcmp(mode, "jp") == 0) return display_charset::japanese;
    if (mode != nullptr && std::strcmp(mode, "us") == 0) return display_charset::us;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != 0) {
            return std::strncmp(value, "ja", 2) == 0 ? display_charset::japanese
                                                     : display_charset::us;
        }
    }
    return display_charset::us;
}

void terminal_start(terminal_kind kind, display_charset charset, uint16_t columns, uint16_t rows) {
    if (terminal.key_fd_opened) close(terminal.key_fd);
    terminal = terminal_rec{};
    terminal.kind = kind;
    terminal.columns = columns;
    terminal.rows = rows;
    terminate_signal = 0;
    resized = 0;
    suspend_requested = 0;
    continued = 0;
    if (kind == terminal_kind::real) {
        if (isatty(0)) {
            terminal.key_fd = 0;
        } else {
            terminal.key_fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
            terminal.key_fd_opened = terminal.key_fd >= 0;
            // No controlling terminal: keys come from the terminal that
            // standard error or output is, when it was opened for reading.
            if (terminal.key_fd < 0) {
                terminal.key_fd = is_readable_terminal(2) ? 2 : is_readable_terminal(1) ? 1 : -1;
            }
        }
        if (terminal.key_fd >= 0 && tcgetattr(terminal.key_fd, &terminal.saved) == 0) {
            terminal.saved_valid = true;
            emergency_settings = terminal.saved;
            emergency_fd = terminal.key_fd;
        }
        // A run whose output is no terminal only prints a text (the usage,
        // the version): the terminal is never taken.
        terminal.headless = !isatty(terminal.out_fd);
        read_size();
        install_signal_handlers();
        terminal.renderer.set_options(options_from_environment(charset));
    } else {
        render_options options;
        options.charset = charset;
        options.depth = colour_depth::direct24;
        terminal.renderer.set_options(options);
    }
    terminal.renderer.set_terminal_size(terminal.columns, terminal.rows);
}

uint16_t terminal_columns() {
    return terminal.columns;
}
uint16_t terminal_rows() {
    return terminal.rows;
}
bool terminal_owns_screen() {
    return terminal.owned;
}
int terminal_input_fd() {
    return terminal.key_fd;
}

void terminal_take_input() {
    if (terminal.kind != terminal_kind::real || terminal.raw || !terminal.saved_valid ||
        terminal.headless) {
        return;
    }
    apply_raw();
    terminal.raw = true;
    emergency_raw = 1;
}

void terminal_flush_screen() {
    bool touched = video_take_touched();
    if (terminal.headless) return;
    if (!terminal.owned) {
        if (!touched && !terminal.want_screen) return;
        take_screen();
    }
    terminal.renderer.set_palette(video_palette());
    terminal.renderer.render(video_real_screen(), terminal.out);
    write_out();
}

void terminal_scroll(uint16_t top, uint16_t bottom, uint16_t lines, bool up) {
    if (!terminal.owned || video_real_screen().columns != terminal.renderer.terminal_columns()) {
        return;
    }
    terminal.renderer.scroll(top, bottom, lines, up, terminal.out);
}

void terminal_give_back() {
    // What the program drew before it gave the screen back is not to be
    // shown once it is the user's: only what it draws afterwards.
    video_take_touched();
    leave_screen();
    write_out();
    leave_raw();
    write_deferred();
}

void terminal_poll() {
    bool were_enabled = enable_interrupts_for_service();
    answer_signals();
    if (!read_input()) {
        terminate_signal = SIGHUP;
        answer_signals();
    }
    keyboard_expire(host_now_us());
    end_service(were_enabled);
}

void terminal_wait(uint64_t deadline_us, int extra_fd) {
    terminal_flush_screen();
    uint64_t keyboard_deadline = keyboard_deadline_us();
    if (keyboard_deadline != 0 && (deadline_us == 0 || keyboard_deadline < deadline_us)) {
        deadline_us = keyboard_deadline;
    }
    if (terminal.kind == terminal_kind::capture) {
        // Tests give their input beforehand: only time has to pass, or the
        // other file to become readable.
        if (terminal.test_input.empty() && (deadline_us != 0 || extra_fd >= 0)) {
            uint64_t now = host_now_us();
            int timeout_ms = deadline_us == 0 ? -1
                             : deadline_us > now
                                 ? static_cast<int>((deadline_us - now + 999) / 1000)
                                 : 0;
            pollfd p{extra_fd, POLLIN, 0};
            poll(&p, extra_fd >= 0 ? 1 : 0, timeout_ms);
        }
        terminal_poll();
        return;
    }
    terminal_take_input();
    sigset_t watched = watched_signals();
    sigset_t open_mask;
    sigprocmask(SIG_BLOCK, &watched, &open_mask);
    if (!signal_waiting()) {
        pollfd fds[2];
        nfds_t count = 0;
        if (terminal.key_fd >= 0) fds[count++] = pollfd{terminal.key_fd, POLLIN, 0};
        if (extra_fd >= 0) fds[count++] = pollfd{extra_fd, POLLIN, 0};
        timespec timeout{};
        timespec* limit = nullptr;
        if (deadline_us != 0) {
            uint64_t now = host_now_us();
            uint64_t left = deadline_us > now ? deadline_us - now : 0;
            timeout.tv_sec = static_cast<time_t>(left / 1000000u);
            timeout.tv_nsec = static_cast<long>(left % 1000000u * 1000u);
            limit = &timeout;
        }
        ppoll(fds, count, limit, &open_mask);
    }
    sigprocmask(SIG_SETMASK, &open_mask, nullptr);
    terminal_poll();
}

void terminal_wait_for_key(uint64_t deadline_us) {
    if (terminal.kind == terminal_kind::capture && terminal.key_wait_hook != nullptr &&
        terminal.test_input.empty()) {
        terminal_flush_screen();
        terminal.key_wait_hook();
    }
    terminal_wait(deadline_us);
}

void terminal_test_on_key_wait(void (*hook)()) {
    terminal.key_wait_hook = hook;
}

void terminal_write_stderr(const char* text, size_t length) {
    if (terminal.owned && is_terminal_stream(2)) {
        terminal.deferred.push_back(deferred_text{2, std::string(text, length)});
        return;
    }
    write_text(2, text, length);
}

std::string terminal_test_take_output() {
    write_out();
    return std::exchange(terminal.captured, std::string());
}

std::string terminal_test_take_text() {
    return std::exchange(terminal.captured_text, std::string());
}

void terminal_test_input(const std::string& bytes) {
    terminal.test_input += bytes;
}

void terminal_test_resize(uint16_t columns, uint16_t rows) {
    terminal.columns = columns;
    terminal.rows = rows;
    terminal.renderer.set_terminal_size(columns, rows);
    video_terminal_resized(columns, rows);
    keyboard_put_key(KEY_SCREEN_RESIZED);
}

void terminal_write_stdout(const char* text, size_t length) {
    if (terminal.owned && is_terminal_stream(1)) {
        terminal.deferred.push_back(deferred_text{1, std::string(text, length)});
        return;
    }
    write_text(1, text, length);
}
