// The built pager as a process in a pseudo-terminal of its own: what it
// writes is kept byte for byte and fed to libvterm, so that a test can read
// the screen, the terminal's modes and title, and every byte the pager sent.
#pragma once

#include <sys/types.h>
#include <vterm.h>

#include "harness/scratch_directory.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- The terminal ----------------------------------------------------------------

// libvterm's state machine, with what a test asks of a terminal: cells,
// modes, the title and whatever the terminal answered.
class watched_terminal {
  public:
    watched_terminal(int rows, int columns);
    ~watched_terminal();
    watched_terminal(const watched_terminal&) = delete;
    watched_terminal& operator=(const watched_terminal&) = delete;

    void feed(const char* bytes, size_t length);
    // The terminal's window takes another size, as a user drags it.
    void resize(int rows, int columns);
    // The characters of a row as UTF-8, trailing blanks dropped.
    std::string row_text(int row) const;
    VTermScreenCell cell(int row, int column) const;
    VTermPos cursor() const;
    bool alternate_screen() const { return alternate_screen_; }
    bool cursor_visible() const { return cursor_visible_; }
    // The terminal reports the mouse (clicks, the wheel) to the program.
    bool mouse_reported() const { return mouse_reported_; }
    // Every title or icon name that was set, in order.
    const std::vector<std::string>& titles() const { return titles_; }
    // What the terminal sent back (answers to queries).
    const std::string& answers() const { return answers_; }

  private:
    static int on_property(VTermProp property, VTermValue* value, void* user);
    static void on_output(const char* bytes, size_t length, void* user);

    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    bool alternate_screen_ = false;
    bool cursor_visible_ = true;
    bool mouse_reported_ = false;
    std::vector<std::string> titles_;
    std::string answers_;
};

// ---- The process -------------------------------------------------------------------

struct launch_rec {
    std::vector<std::string> arguments = {};    // after the program's name
    std::vector<std::string> environment = {};  // NAME=value, over the base environment
    int input_fd = -1;                          // standard input; -1: the terminal
    bool controlling_terminal = true;           // the terminal is the session's
    bool as_nobody = false;                     // run as user and group 65534 (only as root)
    std::string working_directory = {};         // where it starts; empty: here
    // A tmpfs of this many KiB mounted at small_disk_at, seen only by the
    // pager (a mount namespace of its own; only as root).
    std::string small_disk_at = {};
    unsigned small_disk_kib = 0;
    std::vector<int> ignored_signals = {};  // ignored when the pager starts, as nohup does
};

// How the process ended.
struct end_rec {
    bool ended = false;
    bool by_signal = false;
    int code = 0;  // the exit code, or the signal's number
};
std::string describe(const end_rec& end);

class pager_process {
  public:
    static constexpr int ROWS = 25;
    static constexpr int COLUMNS = 80;
    static constexpr int STATUS_ROW = ROWS - 1;

    explicit pager_process(const launch_rec& launch);
    // A process still running is killed.
    ~pager_process();
    pager_process(const pager_process&) = delete;
    pager_process& operator=(const pager_process&) = delete;

    pid_t pid() const { return pid_; }
    // Reads what the pager writes for about this long.
    void pump(int milliseconds);
    // Reads until the condition holds or the time is up; true when it held.
    bool wait_until(const std::function<bool()>& condition, int milliseconds);
    // Waits until a row holds the text.
    bool wait_for_row(int row, const std::string& text, int milliseconds);
    // Waits until the status row's count stops changing for `quiet`
    // milliseconds while the pager sleeps (a pager that has merely not been
    // given the processor has not settled); returns the count, or -1 when
    // it did not settle.
    long wait_for_settled_count(int quiet_milliseconds, int milliseconds);
    void send(const std::string& bytes);
    // The terminal's window takes another size: the pager gets SIGWINCH.
    void resize(int rows, int columns);
    // Closes the terminal's master side: the terminal hangs up.
    void hang_up();
    // Waits for the end of the process.
    end_rec wait_for_end(int milliseconds);
    bool running();

    std::string row(int r) const { return terminal_.row_text(r); }
    std::string screen_text() const;
    // The numbers at the right end of the status row: top line and count.
    long status_top() const;
    long status_count() const;
    const watched_terminal& terminal() const { return terminal_; }
    // Every byte the pager wrote to the terminal.
    const std::string& output() const { return output_; }
    // stty -a on the terminal, as a shell would see it: now, and as it was
    // before the pager started.
    std::string terminal_settings() const;
    const std::string& settings_before() const { return settings_before_; }
    // From /proc: resident memory in KiB, CPU time in clock ticks, and
    // context switches (each a sleep or a wake-up).
    long resident_kib() const;
    long cpu_ticks() const;
    long context_switches() const;
    // The process's state letter: S sleeping, R running, D in a disk wait, ...
    char state() const;

  private:
    void take_output(int timeout_milliseconds);

    pid_t pid_ = -1;
    int master_ = -1;
    int slave_keeper_ = -1;  // keeps the terminal's settings alive after the pager
    std::string slave_name_;
    std::string settings_before_;
    std::string output_;
    watched_terminal terminal_{ROWS, COLUMNS};
    end_rec end_;
};

// ---- Helpers ----------------------------------------------------------------------------

// A helper process (a writer into a pipe or a FIFO), killed at the end.
class helper_process {
  public:
    // Runs /bin/sh -c command with standard output on output_fd.
    helper_process(const std::string& command, int output_fd);
    ~helper_process();
    helper_process(const helper_process&) = delete;
    helper_process& operator=(const helper_process&) = delete;

  private:
    pid_t pid_ = -1;
};

// A pipe whose read end the pager gets; the write end stays here until closed.
struct pipe_rec {
    int read_end = -1;
    int write_end = -1;
    pipe_rec();
    ~pipe_rec();
    void close_read();
    void close_write();
};

// Whether a pager can be given a small disk of its own (needs root and
// mount namespaces): empty when it can, else why not.
std::string small_disk_unavailable();

// Whether the unprivileged user can run the pager and reach `directory`.
bool nobody_can_run_the_pager(const std::string& directory);

// "line 1\n" to "line <count>\n".
std::string numbered_lines(int count);

// The binary under test, sanitized or not: a sanitized build takes more memory.
const char* pager_binary();
bool pager_is_sanitized();
