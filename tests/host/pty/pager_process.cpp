/*
 * Forks the pager onto the slave side of a pseudo-terminal and plays the terminal from the master
 * side. Bytes read from the master go through take_output, which appends them to output_ and feeds
 * them to libvterm, so the screen is only as fresh as the last read and a test must pump or wait
 * before it looks. The wait functions build on that one read path, while the /proc readers ask the
 * kernel about the process directly. The exit status is reaped once, by running() or by the
 * destructor, and end_ remembers what running() found. Forked children leave through exec or _exit
 * and never return into the test.
 */
#include "host/pty/pager_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "harness/command_output.h"

#ifndef TAVO_BINARY
#error "TAVO_BINARY names the pager under test"
#endif
#ifndef TAVO_SANITIZED
#define TAVO_SANITIZED 0
#endif

namespace {

constexpr uid_t NOBODY = 65534;

// The monotonic clock keeps deadlines right when the system's time of day is changed during a
// wait.
long now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// U+3042 takes the three-byte branch: 0xE0 | 3, 0x80 | 1 and 0x80 | 2 give E3 81 82.
void append_utf8(uint32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The environment a user's shell would give: a UTF-8 locale, an xterm, no
// options of the pager; the sanitizers' settings and TMPDIR pass through.
std::vector<std::string> base_environment() {
    // The pager gets this list and not the test's own environment, so a setting in the developer's
    // shell cannot change a result.
    std::vector<std::string> environment = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "HOME=/tmp",
        "LANG=C.UTF-8",
        "TERM=xterm",
        "TAVOMODE=us",
        "SHELL=/bin/sh",
    };
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"}) {
        const char* value = getenv(name);
        if (value != nullptr) environment.push_back(std::string(name) + "=" + value);
    }
    return environment;
}

// The name is compared together with its "=", so TERM=vt100 replaces TERM=xterm but would leave an
// entry such as TERMINAL=x alone. Replacing keeps one entry for a name already in the list.
void set_variable(std::vector<std::string>& environment, const std::string& assignment) {
    std::string name = assignment.substr(0, assignment.find('='));
    for (std::string& entry : environment) {
        if (entry.compare(0, name.size() + 1, name + "=") == 0) {
            entry = assignment;
            return;
        }
    }
    environment.push_back(assignment);
}

// The pointers lead into the strings themselves: the vector must outlive them and stay unchanged
// until exec. The null at the end is what execve stops at.
std::vector<char*> pointers_of(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In a child before exec: default signals, none blocked, no core files, and
// no descriptors but the standard three.
void prepare_child() {
    // Ignored signals and the blocked mask survive exec, so what the test runner had set would
    // otherwise reach the program. For SIGKILL and SIGSTOP the call merely fails.
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // Callers must have put their descriptors on 0, 1 and 2 before this. A stray copy of a pipe's
    // write end left open here would keep the pipe's reader from ever seeing the end of the input.
    close_range(3, ~0U, 0);
}

// In a child: a mount namespace of its own with a tmpfs of `kib` KiB at `at`.
bool mount_small_disk(const std::string& at, unsigned kib) {
    if (unshare(CLONE_NEWNS) != 0) return false;
    // Where "/" is a shared mount, a new namespace still passes its mounts on to the others;
    // making the tree private first keeps the tmpfs inside this child.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    std::string options = "size=" + std::to_string(kib) + "k";
    return mount("tavo-small-disk", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// strtol skips the blanks after the label, so "VmRSS:" followed by a tab, spaces and "1234 kB"
// gives 1234. A missing label gives -1.
long number_after(const std::string& text, const std::string& label) {
    size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + label.size(), nullptr, 10);
}

// A file that cannot be opened reads as empty text, which the /proc readers turn into -1 or '?'.
std::string read_text_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// ---- The terminal ----------------------------------------------------------------

watched_terminal::watched_terminal(int rows, int columns) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    // Answers to the pager's queries are collected in answers_ and not written back to the master;
    // a test that wants the pager to receive one sends it itself.
    vterm_output_set_callback(vt_, &watched_terminal::on_output, this);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps the pointer to this table and not a copy, so the table is a member and lives
    // as long as the terminal.
    callbacks_.settermprop = &watched_terminal::on_property;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    // Without this libvterm has no second buffer and refuses the switch, and alternate_screen_
    // would stay false.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

watched_terminal::~watched_terminal() {
    vterm_free(vt_);
}

// A read may end in the middle of a character or an escape sequence; libvterm keeps its parser's
// state between calls, so the pieces join up.
void watched_terminal::feed(const char* bytes, size_t length) {
    vterm_input_write(vt_, bytes, length);
    vterm_screen_flush_damage(screen_);
}

void watched_terminal::resize(int rows, int columns) {
    vterm_set_size(vt_, rows, columns);
    vterm_screen_flush_damage(screen_);
}

// A position outside the screen leaves the cell zeroed, which looks the same as an empty one.
VTermScreenCell watched_terminal::cell(int row, int column) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &c);
    return c;
}

VTermPos watched_terminal::cursor() const {
    VTermPos at{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &at);
    return at;
}

std::string watched_terminal::row_text(int row) const {
    int rows = 0, columns = 0;
    vterm_get_size(vt_, &rows, &columns);
    std::string text;
    for (int column = 0; column < columns;) {
        VTermScreenCell c = cell(row, column);
        // An empty cell becomes a blank, so that text further right keeps its distance.
        if (c.chars[0] == 0) text += ' ';
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
            append_utf8(c.chars[i], text);
        // A wide character fills two cells and the second holds no character of its own, so it is
        // stepped over. A width of 0 counts as 1 to keep the loop moving.
        column += c.width > 0 ? c.width : 1;
    }
    size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

int watched_terminal::on_property(VTermProp property, VTermValue* value, void* user) {
    auto* self = static_cast<watched_terminal*>(user);
    if (property == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
    if (property == VTERM_PROP_ALTSCREEN) self->alternate_screen_ = value->boolean != 0;
    if (property == VTERM_PROP_MOUSE) self->mouse_reported_ = value->number != VTERM_PROP_MOUSE_NONE;
    // The sequence that sets title and icon name together adds two entries.
    if (property == VTERM_PROP_TITLE || property == VTERM_PROP_ICONNAME)
        self->titles_.push_back(value->string != nullptr ? value->string : "");
    return 1;
}

void watched_terminal::on_output(const char* bytes, size_t length, void* user) {
    static_cast<watched_terminal*>(user)->answers_.append(bytes, length);
}

// ---- The process -------------------------------------------------------------------

std::string describe(const end_rec& end) {
    if (!end.ended) return "still running";
    if (end.by_signal) return std::string("killed by ") + strsignal(end.code);
    return "exit code " + std::to_string(end.code);
}

// When no pseudo-terminal can be had, pid_ stays -1: running() is false and no end is ever
// recorded.
pager_process::pager_process(const launch_rec& launch) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_name_ = ptsname(master_);
    // The size is set before the fork, so the pager finds 25 by 80 at its first query.
    winsize size{ROWS, COLUMNS, 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
    slave_keeper_ = open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // This needs slave_name_, and must run before the fork, while the pager cannot have changed
    // anything yet.
    settings_before_ = terminal_settings();

    std::vector<std::string> environment = base_environment();
    for (const std::string& assignment : launch.environment) set_variable(environment, assignment);
    std::vector<std::string> arguments = {pager_binary()};
    arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv = pointers_of(arguments);
    std::vector<char*> envp = pointers_of(environment);

    pid_ = fork();
    if (pid_ != 0) return;
    // Only a session leader without a terminal can take one as its controlling terminal, so the
    // new session comes before the open.
    setsid();
    int slave = open(slave_name_.c_str(), O_RDWR | (launch.controlling_terminal ? 0 : O_NOCTTY));
    if (slave < 0) _exit(126);
    if (launch.controlling_terminal) ioctl(slave, TIOCSCTTY, 0);
    // The descriptors are moved before prepare_child closes everything above 2, the originals of
    // slave and input_fd included.
    dup2(launch.input_fd >= 0 ? launch.input_fd : slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    prepare_child();
    if (!launch.working_directory.empty() && chdir(launch.working_directory.c_str()) != 0) {
        _exit(124);
    }
    // This follows prepare_child, which would set these signals back to their defaults; an ignored
    // signal stays ignored through exec.
    for (int s : launch.ignored_signals) signal(s, SIG_IGN);
    // Mounting needs root, so it comes before the change of user. The exit codes tell the failures
    // apart: 124 the directory, 125 the disk, 126 the terminal or the user, 127 the exec.
    if (!launch.small_disk_at.empty() &&
        !mount_small_disk(launch.small_disk_at, launch.small_disk_kib)) {
        _exit(125);
    }
    if (launch.as_nobody &&
        (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) {
        _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

pager_process::~pager_process() {
    // Once running() has reaped the process its number may belong to another, so only an end not
    // yet recorded is killed. The check for a positive pid_ matters too: kill with -1 would signal
    // every process it may reach.
    if (pid_ > 0 && !end_.ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_keeper_ >= 0) close(slave_keeper_);
}

// Does at most one read, and returns as soon as bytes arrive, possibly long before the timeout.
// With no terminal to read it sleeps the timeout instead, so that the loops of its callers do not
// spin.
void pager_process::take_output(int timeout_milliseconds) {
    if (master_ < 0) {
        if (timeout_milliseconds > 0) usleep(static_cast<useconds_t>(timeout_milliseconds) * 1000);
        return;
    }
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_milliseconds) <= 0) return;
    char bytes[65536];
    ssize_t n = read(master_, bytes, sizeof bytes);
    if (n > 0) {
        output_.append(bytes, static_cast<size_t>(n));
        terminal_.feed(bytes, static_cast<size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN && timeout_milliseconds > 0) {
        // Nobody has the terminal open any more: nothing more comes.
        usleep(static_cast<useconds_t>(timeout_milliseconds) * 1000);
    }
}

void pager_process::pump(int milliseconds) {
    long end = now_ms() + milliseconds;
    // Each chunk ends a poll early, so the time left is worked out anew from the deadline.
    for (long left = milliseconds; left > 0; left = end - now_ms())
        take_output(static_cast<int>(left));
    take_output(0);
}

// The condition is tested before the clock, so it gets one try even with a time of 0.
bool pager_process::wait_until(const std::function<bool()>& condition, int milliseconds) {
    long end = now_ms() + milliseconds;
    for (;;) {
        take_output(0);
        if (condition()) return true;
        long left = end - now_ms();
        if (left <= 0) return false;
        // The wait is cut into slices of at most 20 ms because a condition may depend on something
        // that brings no output, such as the end of the process.
        take_output(static_cast<int>(left < 20 ? left : 20));
    }
}

bool pager_process::wait_for_row(int row, const std::string& text, int milliseconds) {
    return wait_until([&] { return terminal_.row_text(row).find(text) != std::string::npos; },
                      milliseconds);
}

long pager_process::wait_for_settled_count(int quiet_milliseconds, int milliseconds) {
    long end = now_ms() + milliseconds;
    long count = status_count();
    long since = now_ms();
    while (now_ms() < end) {
        pump(20);
        long next = status_count();
        // A new count or any state but sleeping starts the quiet time again. With 200 ms asked
        // for, a change after 180 ms means another full 200 ms. A count of -1 never settles,
        // however long it lasts.
        if (next != count || state() != 'S') {
            count = next;
            since = now_ms();
        } else if (count >= 0 && now_ms() - since >= quiet_milliseconds) {
            return count;
        }
    }
    return -1;
}

void pager_process::send(const std::string& bytes) {
    if (master_ < 0) return;
    size_t done = 0;
    // The terminal may take fewer bytes than offered, so the rest is sent in further writes. An
    // error other than an interruption drops what is left without a report.
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void pager_process::resize(int rows, int columns) {
    if (master_ < 0) return;
    // The emulator changes first, so that what the pager draws in answer to the signal lands on a
    // screen of the new size.
    terminal_.resize(rows, columns);
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
}

// With master_ at -1, send and resize do nothing and take_output only sleeps, so wait_for_end
// still works after a hang-up.
void pager_process::hang_up() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

bool pager_process::running() {
    if (end_.ended || pid_ <= 0) return false;
    int status = 0;
    // The kernel hands out the status once, so it is stored in end_ for later calls. Any result
    // but pid_ counts as still running.
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    end_.ended = true;
    end_.by_signal = WIFSIGNALED(status);
    end_.code = end_.by_signal ? WTERMSIG(status) : WEXITSTATUS(status);
    return false;
}

end_rec pager_process::wait_for_end(int milliseconds) {
    // Output is read during the wait, since a pager blocked on a full terminal would never reach
    // its exit. If the time runs out, the record returned has ended false.
    wait_until([&] { return !running(); }, milliseconds);
    take_output(0);
    return end_;
}

std::string pager_process::screen_text() const {
    std::string text;
    for (int r = 0; r < ROWS; ++r) text += terminal_.row_text(r) + "\n";
    return text;
}

long pager_process::status_count() const {
    std::string status = terminal_.row_text(STATUS_ROW);
    // The last slash is the one before the count, for a name on the row may hold slashes too. "12/
    // 500" gives 500; no digit after the blanks gives -1.
    size_t slash = status.rfind('/');
    if (slash == std::string::npos) return -1;
    size_t digits = status.find_first_not_of(' ', slash + 1);
    if (digits == std::string::npos || status[digits] < '0' || status[digits] > '9') return -1;
    return std::strtol(status.c_str() + digits, nullptr, 10);
}

long pager_process::status_top() const {
    std::string status = terminal_.row_text(STATUS_ROW);
    size_t slash = status.rfind('/');
    if (slash == std::string::npos || slash == 0) return -1;
    size_t last = slash - 1;
    // Walks back over the digits that touch the slash. In "  12/ 500" the slash is at 4 and the
    // last non-digit at 1, so the number starts at 2 and is 12. Without a digit before the slash,
    // first passes last and the result is -1.
    size_t first = status.find_last_not_of("0123456789", last);
    first = first == std::string::npos ? 0 : first + 1;
    if (first > last) return -1;
    return std::strtol(status.c_str() + first, nullptr, 10);
}

std::string pager_process::terminal_settings() const {
    return command_output("stty -a -F " + slave_name_ + " 2>&1");
}

// A process that has ended but is not yet reaped has no VmRSS line, which gives -1.
long pager_process::resident_kib() const {
    return number_after(read_text_file("/proc/" + std::to_string(pid_) + "/status"), "VmRSS:");
}

long pager_process::cpu_ticks() const {
    std::string stat = read_text_file("/proc/" + std::to_string(pid_) + "/stat");
    // The program's name stands in parentheses and may itself hold blanks or a ")", so fields are
    // counted from the last one.
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    long ticks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) ticks += std::strtol(field.c_str(), nullptr, 10);
    }
    return ticks;
}

char pager_process::state() const {
    std::string stat = read_text_file("/proc/" + std::to_string(pid_) + "/stat");
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

long pager_process::context_switches() const {
    std::string status = read_text_file("/proc/" + std::to_string(pid_) + "/status");
    // The newline in the first label keeps it from matching inside "nonvoluntary_ctxt_switches:".
    return number_after(status, "\nvoluntary_ctxt_switches:") +
           number_after(status, "nonvoluntary_ctxt_switches:");
}

// ---- Helpers ----------------------------------------------------------------------------

helper_process::helper_process(const std::string& command, int output_fd) {
    pid_ = fork();
    if (pid_ != 0) return;
    if (output_fd >= 0) dup2(output_fd, 1);
    int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, 0);
    if (output_fd < 0) dup2(nothing, 1);
    prepare_child();
    signal(SIGPIPE, SIG_DFL);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

helper_process::~helper_process() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

pipe_rec::pipe_rec() {
    int ends[2];
    // Close-on-exec keeps both ends out of programs started later; the pager gets its end through
    // dup2, whose copy stays open. If the pipe cannot be made, both ends remain -1.
    if (pipe2(ends, O_CLOEXEC) == 0) {
        read_end = ends[0];
        write_end = ends[1];
    }
}
pipe_rec::~pipe_rec() {
    close_read();
    close_write();
}
void pipe_rec::close_read() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
}
// The reader sees the end of the input once the last copy of this end is closed. Setting -1 makes
// a second call, such as the destructor's, do nothing.
void pipe_rec::close_write() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
}

std::string small_disk_unavailable() {
    if (geteuid() != 0) return "mounting a small disk needs root";
    scratch_directory directory;
    pid_t child = fork();
    // The trial runs in a child because unshare would move the test itself into the new namespace.
    // The mount goes away with the child's namespace, and _exit skips the destructors of the
    // objects copied by the fork.
    if (child == 0) _exit(mount_small_disk(directory.path(), 64) ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "no mount namespace with a tmpfs can be made here";
    return "";
}

// Giving up root cannot be undone, so a child does it and answers by its exit code. access()
// judges by the real user, which setuid changes as well when root calls it.
bool nobody_can_run_the_pager(const std::string& directory) {
    pid_t child = fork();
    if (child == 0) {
        bool able = setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0 &&
                    access(pager_binary(), X_OK) == 0 && access(directory.c_str(), X_OK) == 0;
        _exit(able ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each line ends in a newline, the last included; a count of 0 gives an empty text.
std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

const char* pager_binary() {
    return TAVO_BINARY;
}

bool pager_is_sanitized() {
    return TAVO_SANITIZED != 0;
}
