// The real terminal: the controlling terminal's descriptors, raw mode, the
// text held back while the screen is taken, and the best effort that gives
// the terminal back when the program crashes.
//
// A run whose standard output is no terminal only prints a text (the usage,
// the version): raw input is never taken then, and no screen is shown.
#include "platform/host/host_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host_environment.h"

namespace {

// What a crash writes, from the signal handler: everything the screen took,
// until the display says what the terminal had (set_emergency_restore).
constexpr char EMERGENCY_RESTORE[] =
    "\x1b[r\x1b[0m\x1b[<u\x1b[?1006l\x1b[?1000l\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// The bytes a crash writes, in two slots: a new text goes into the slot the
// handler does not read, which then becomes the one it reads.
constexpr size_t EMERGENCY_BYTES_MOST = 128;
struct emergency_text {
    char bytes[EMERGENCY_BYTES_MOST];
    size_t length;
};
emergency_text emergency_texts[2];
volatile sig_atomic_t emergency_slot = 0;

void set_emergency_text(const char* bytes, size_t length) {
    if (length > EMERGENCY_BYTES_MOST) return;
    int slot = 1 - emergency_slot;
    std::memcpy(emergency_texts[slot].bytes, bytes, length);
    emergency_texts[slot].length = length;
    emergency_slot = slot;
}

// Set while there is something a crash must give back; read in handlers.
volatile sig_atomic_t emergency_owned = 0;  // the screen is taken
volatile sig_atomic_t emergency_raw = 0;    // raw input is on
// The terminal has the start of a sequence whose rest still waits.
volatile sig_atomic_t emergency_cut = 0;
volatile sig_atomic_t emergency_screen_fd = 1;  // where the screen's bytes go
termios emergency_settings{};
int emergency_fd = -1;
// Cancels a control sequence the terminal has begun (CAN), so that what
// follows is read from its start.
constexpr char CANCEL_SEQUENCE = '\x18';

void on_crash(int signal_number) {
    terminal_emergency_restore();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void install_crash_handlers() {
    signal(SIGPIPE, SIG_IGN);
    for (int s : CRASH_SIGNALS) {
        // A handler already there (a sanitizer's) reports the crash better.
        struct sigaction current {};
        sigaction(s, nullptr, &current);
        if (current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = on_crash;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

// The monotonic clock in microseconds; safe in a signal handler.
uint64_t clock_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// What written_now answers when the descriptor takes nothing more, ever.
constexpr ssize_t WRITE_FAILED = -1;

// Writes what the descriptor takes without waiting: the count written (0
// when it takes nothing now), or WRITE_FAILED. Safe in a signal handler.
ssize_t written_now(int fd, const char* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : WRITE_FAILED;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Writes the bytes, waiting for the descriptor to take them until the clock
// reads deadline_us; false when some were left. Safe in a signal handler.
bool write_by(int fd, const char* bytes, size_t length, uint64_t deadline_us) {
    // A look at the descriptor at least this often: a terminal may take
    // bytes again before it says it is writable.
    constexpr uint64_t LOOK_MOST_US = 50000;
    for (;;) {
        ssize_t n = written_now(fd, bytes, length);
        if (n == WRITE_FAILED) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
        if (length == 0) return true;
        uint64_t now = clock_us();
        if (now >= deadline_us) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>((std::min(deadline_us - now, LOOK_MOST_US) + 999) / 1000));
    }
}

// Writes the bytes, waiting as long as the descriptor takes: for text that
// is no screen's (the usage, the version), written as a plain program would.
void write_all(int fd, const char* bytes, size_t length) {
    write_by(fd, bytes, length, UINT64_MAX);
}

// The terminal device a descriptor is; 0 for none.
dev_t terminal_device(int fd) {
    struct stat status {};
    if (!isatty(fd) || fstat(fd, &status) != 0) return 0;
    return status.st_rdev;
}

// A descriptor of its own for the terminal that `fd` is, which never waits
// to write: the open file that `fd` shares with the shell keeps its flags.
// -1 where the terminal cannot be opened again.
int open_nonblocking_again(int fd) {
    char name[256];
    if (ttyname_r(fd, name, sizeof name) == 0) {
        int again = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (again >= 0 && terminal_device(again) == terminal_device(fd)) return again;
        if (again >= 0) close(again);
    }
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    int again = open(link.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (again >= 0 && terminal_device(again) == terminal_device(fd)) return again;
    if (again >= 0) close(again);
    return -1;
}

// A terminal without screen control (TERM unset, empty or "dumb": an editor's
// shell buffer, a serial console) cannot show the pager's screen; there
// the input is copied to it as into a pipe.
bool terminal_has_screen_control() {
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != 0 && std::strcmp(term, "dumb") != 0;
}

bool is_readable_terminal(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_WRONLY && isatty(fd);
}

struct held_text {
    int fd;
    std::string text;
};

class real_terminal final : public terminal_backend {
  public:
    void start();

    int input_fd() const override { return key_fd_; }
    bool input_given() const override { return false; }
    ssize_t read_input(uint8_t* into, size_t room) override;
    void take_input() override;
    bool input_taken() const override { return raw_; }
    void input_settings_lost() override {
        if (raw_) apply_raw();
    }
    bool shows_screen() const override { return !headless_; }
    void write_screen(const std::string& bytes) override;
    void write_waiting() override;
    bool output_waiting() const override { return !waiting_.empty(); }
    int output_fd() const override { return waiting_.empty() ? -1 : screen_fd_; }
    void drop_waiting() override;
    void write_text(int stream, const char* text, size_t length) override;
    void screen_taken(bool taken) override {
        taken_ = taken;
        emergency_owned = taken;
    }
    void give_back() override;
    terminal_size size() override;
    render_options options(display_charset charset) const override;
    uint64_t escape_timeout_us() const override { return escape_timeout_us_; }
    bool offers_kitty() const override;
    bool takes_questions() const override { return offers_kitty(); }
    void set_emergency_restore(const std::string& bytes) override {
        set_emergency_text(bytes.data(), bytes.size());
    }
    int child_input_fd() const override { return key_fd_; }

  private:
    void apply_raw();
    void write_text_now(int fd, const char* text, size_t length, uint64_t deadline_us);
    // What waits begins where a write of the screen began, at a sequence's
    // start, until some of it is taken.
    void waiting_changed() { emergency_cut = waiting_at_ > 0 ? 1 : 0; }

    int key_fd_ = -1;  // where keys come from: standard input or /dev/tty
    bool key_fd_opened_ = false;
    int out_fd_ = 1;  // standard output, where the screen goes
    // The screen's own descriptor for that terminal, which never waits to
    // write; standard output itself where there is none.
    int screen_fd_ = 1;
    bool screen_fd_opened_ = false;
    dev_t screen_device_ = 0;  // the terminal standard output is
    std::string waiting_;      // bytes for the screen the terminal has not taken yet
    size_t waiting_at_ = 0;    // how many of them it has taken
    bool headless_ = false;    // standard output is no terminal, or one without screen control
    termios saved_{};          // the settings found at start
    bool saved_valid_ = false;
    bool raw_ = false;
    bool taken_ = false;          // the screen is the program's
    terminal_size size_{80, 25};  // the last size the terminal reported
    uint64_t escape_timeout_us_ = DEFAULT_ESCAPE_TIMEOUT_US;
    std::vector<held_text> held_;  // text for the terminal while the screen is taken
};

real_terminal terminal;

void real_terminal::start() {
    if (key_fd_opened_) close(key_fd_);
    if (screen_fd_opened_) close(screen_fd_);
    *this = real_terminal{};
    if (isatty(0)) {
        key_fd_ = 0;
    } else {
        key_fd_ = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        key_fd_opened_ = key_fd_ >= 0;
        // No controlling terminal: keys come from the terminal that
        // standard error or output is, when it was opened for reading.
        if (key_fd_ < 0) key_fd_ = is_readable_terminal(2) ? 2 : is_readable_terminal(1) ? 1 : -1;
    }
    if (key_fd_ >= 0 && tcgetattr(key_fd_, &saved_) == 0) {
        saved_valid_ = true;
        emergency_settings = saved_;
        emergency_fd = key_fd_;
    }
    headless_ = !isatty(out_fd_) || !terminal_has_screen_control();
    emergency_screen_fd = out_fd_;
    if (!headless_) {
        screen_device_ = terminal_device(out_fd_);
        int again = open_nonblocking_again(out_fd_);
        screen_fd_opened_ = again >= 0;
        if (screen_fd_opened_) screen_fd_ = again;
        emergency_screen_fd = screen_fd_;
    }
    escape_timeout_us_ = escape_timeout_from_environment();
    set_emergency_text(EMERGENCY_RESTORE, sizeof EMERGENCY_RESTORE - 1);
    install_crash_handlers();
}

ssize_t real_terminal::read_input(uint8_t* into, size_t room) {
    if (key_fd_ < 0) return INPUT_NONE_NOW;
    for (;;) {
        pollfd p{key_fd_, POLLIN, 0};
        int ready = poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return INPUT_NONE_NOW;
        if ((p.revents & POLLIN) == 0) {
            return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ? INPUT_HUNG_UP
                                                                     : INPUT_NONE_NOW;
        }
        ssize_t n = read(key_fd_, into, room);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Readable, yet nothing or an error to read: the terminal has hung up.
        return n > 0 ? n : INPUT_HUNG_UP;
    }
}

void real_terminal::apply_raw() {
    termios raw = saved_;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // At once: a terminal that reads late must not hold the program up.
    tcsetattr(key_fd_, TCSANOW, &raw);
}

void real_terminal::write_screen(const std::string& bytes) {
    if (!screen_fd_opened_) {
        // A terminal that could not be opened again: it is written as it takes.
        write_all(screen_fd_, bytes.data(), bytes.size());
        return;
    }
    waiting_ += bytes;
    write_waiting();
}

void real_terminal::write_waiting() {
    if (waiting_.empty()) return;
    ssize_t n =
        written_now(screen_fd_, waiting_.data() + waiting_at_, waiting_.size() - waiting_at_);
    // A terminal that takes nothing more is gone: nothing more can be shown.
    if (n == WRITE_FAILED) waiting_at_ = waiting_.size();
    if (n > 0) waiting_at_ += static_cast<size_t>(n);
    if (waiting_at_ == waiting_.size()) {
        waiting_.clear();
        waiting_at_ = 0;
    }
    waiting_changed();
}

void real_terminal::drop_waiting() {
    // The renderer writes no ESC but as a sequence's first byte, and none
    // inside a character: the bytes before the next ESC end what was begun.
    size_t cut = waiting_.find('\x1b', waiting_at_);
    if (cut != std::string::npos) waiting_.resize(cut);
    if (waiting_at_ == waiting_.size()) {
        waiting_.clear();
        waiting_at_ = 0;
    }
    waiting_changed();
}

void real_terminal::take_input() {
    if (raw_ || !saved_valid_ || headless_) return;
    apply_raw();
    raw_ = true;
    emergency_raw = 1;
}

// Text for a stream that is the terminal while raw output is on: LF moves
// to the line's start as well. Text for the screen's terminal waits for it
// until deadline_us at the latest.
void real_terminal::write_text_now(int fd, const char* text, size_t length, uint64_t deadline_us) {
    std::string converted;
    if (raw_ && isatty(fd)) {
        for (size_t i = 0; i < length; ++i) {
            if (text[i] == '\n') converted += '\r';
            converted += text[i];
        }
        text = converted.data();
        length = converted.size();
    }
    if (screen_fd_opened_ && screen_device_ != 0 && terminal_device(fd) == screen_device_) {
        write_by(screen_fd_, text, length, deadline_us);
        return;
    }
    write_all(fd, text, length);
}

void real_terminal::write_text(int stream, const char* text, size_t length) {
    if (taken_ && isatty(stream)) {
        held_.push_back(held_text{stream, std::string(text, length)});
        return;
    }
    write_text_now(stream, text, length, UINT64_MAX);
}

void real_terminal::give_back() {
    const uint64_t deadline = clock_us() + GIVE_BACK_WAIT_MOST_US;
    // Written before cooked output comes back, as the bytes were meant.
    if (!waiting_.empty()) {
        write_by(screen_fd_, waiting_.data() + waiting_at_, waiting_.size() - waiting_at_,
                 deadline);
        waiting_.clear();
        waiting_at_ = 0;
        waiting_changed();
    }
    if (raw_) {
        tcsetattr(key_fd_, TCSANOW, &saved_);
        raw_ = false;
        emergency_raw = 0;
    }
    std::vector<held_text> texts;
    texts.swap(held_);
    for (const held_text& t : texts) write_text_now(t.fd, t.text.data(), t.text.size(), deadline);
}

terminal_size real_terminal::size() {
    winsize size{};
    if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        size_ = terminal_size{size.ws_col, size.ws_row};
    }
    return size_;
}

render_options real_terminal::options(display_charset charset) const {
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

bool real_terminal::offers_kitty() const {
    const char* term = std::getenv("TERM");
    return !(term != nullptr && std::strcmp(term, "linux") == 0);
}

}  // namespace

terminal_backend& start_real_terminal() {
    terminal.start();
    return terminal;
}

void terminal_emergency_restore() {
    if (emergency_owned) {
        const uint64_t deadline = clock_us() + GIVE_BACK_WAIT_MOST_US;
        const int fd = emergency_screen_fd;
        if (emergency_cut) write_by(fd, &CANCEL_SEQUENCE, 1, deadline);
        const emergency_text& text = emergency_texts[emergency_slot];
        write_by(fd, text.bytes, text.length, deadline);
    }
    if (emergency_raw && emergency_fd >= 0) tcsetattr(emergency_fd, TCSANOW, &emergency_settings);
}

uint64_t escape_timeout_from_environment() {
    uint64_t milliseconds = 0;
    if (!environment_number("TAVOESC", &milliseconds)) return DEFAULT_ESCAPE_TIMEOUT_US;
    return std::min<uint64_t>(milliseconds, MOST_ESCAPE_TIMEOUT_US / 1000) * 1000;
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
