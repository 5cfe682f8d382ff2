// The event loop: signals, the waits in ppoll, timers, input and the screen.
//
// A wait blocks the watched signals and sleeps in ppoll() with them open, so
// that none can slip in between the look at the flags and the sleep. It
// returns at once when something was handed up to the parts since it began
// (a resize that a capture's hook made, say), as a halt returns after an
// interrupt has been handled.
#include "platform/host/host_events.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "platform/host/host_ambiguous.h"
#include "platform/host/host_display.h"
#include "platform/host/host_thread.h"

namespace {

// The signals from outside whose default action ends the program: each is
// answered by giving the terminal back and then dying of it. The real-time
// signals (SIGRTMIN to SIGRTMAX, known only at run time) end it too. The
// faults of the program's own code (SIGSEGV and the rest) cannot wait for
// the loop: host_terminal's crash handlers answer them where they happen.
// SIGPIPE stays ignored, so that a write to a reader that has gone fails
// and says so.
constexpr int TERMINATING_SIGNALS[] = {
    SIGTERM,   SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// A key poll looks at the terminal at most this often while the program works.
constexpr uint64_t LOOK_INTERVAL_US = 1000;
// The clock is read once in this many polls: a poll comes for every few
// lines stored or a run of lines searched.
constexpr uint32_t POLLS_PER_CLOCK_LOOK = 16;
constexpr size_t READ_BYTES = 4096;
// The releases of keys still down when the screen is given back come this
// soon at the latest from a key that was only tapped.
constexpr uint64_t RELEASES_WAIT_MOST_US = 60000;
// A terminal answers the questions of the take within this long, even over
// a slow link; one that answers nothing has no device attributes to give.
constexpr uint64_t ANSWERS_WAIT_MOST_US = 100000;

struct loop_rec {
    terminal_backend* terminal = nullptr;
    event_parts parts{};
    input_decoder decoder = input_decoder();
    terminal_display display;
    uint64_t timers[EVENT_TIMER_COUNT] = {};  // when each comes due; 0 while it does not run
    terminal_size size{80, 25};               // the size the parts were last told
    bool handed_up = false;  // something reached the parts since the current wait began
    // Looks from work loops.
    uint32_t polls_since_clock = 0;
    uint64_t last_look_us = 0;
    uint64_t last_frame_us = 0;
    uint64_t wake_by_us = 0;  // events_wake_by's moment; 0: none
};
loop_rec loop;

// ---- Signals ---------------------------------------------------------------------

volatile sig_atomic_t terminate_signal = 0;  // the number of a signal that ends the program
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t suspend_requested = 0;
volatile sig_atomic_t continued = 0;

void on_terminate(int signal_number) {
    // A second one while the first waits: the program does not look any
    // more, so the handler gives the terminal back itself.
    if (terminate_signal != 0) {
        terminal_emergency_restore();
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

void set_handler(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

template <typename Action>
void for_each_terminating_signal(Action action) {
    for (int s : TERMINATING_SIGNALS) action(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) action(s);
}

sigset_t watched_signals() {
    sigset_t set;
    sigemptyset(&set);
    for_each_terminating_signal([&set](int s) { sigaddset(&set, s); });
    sigaddset(&set, SIGWINCH);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    return set;
}

bool signal_waiting() {
    return terminate_signal || resized || suspend_requested || continued;
}

void answer_suspend() {
    suspend_requested = 0;
    bool owned = loop.display.owned();
    bool raw = loop.terminal->input_taken();
    events_give_back();
    set_handler(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // stopped here until continued
    set_handler(SIGTSTP, on_suspend);
    continued = 0;
    if (raw) loop.terminal->take_input();
    if (owned) loop.display.take_again();
}

// Stopped and continued by someone else: the shell may have changed the
// terminal meanwhile.
void answer_continue() {
    continued = 0;
    loop.terminal->input_settings_lost();
    loop.display.lost();
    events_terminal_resized();
}

[[noreturn]] void answer_terminate() {
    int signal_number = terminate_signal;
    events_give_back();
    stop_host_threads();
    set_handler(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
}

void answer_signals() {
    if (terminate_signal) answer_terminate();
    if (suspend_requested) answer_suspend();
    if (continued) answer_continue();
    if (resized) {
        resized = 0;
        events_terminal_resized();
    }
}

// ---- Input and deadlines -------------------------------------------------------------

void hand_up_keys(const std::vector<key_event>& keys, uint64_t now_us) {
    if (!keys.empty()) loop.handed_up = true;
    loop.parts.keys_arrived(keys.data(), keys.size(), now_us);
}

// Reads what the terminal has sent; false when it has hung up.
bool read_input() {
    uint8_t bytes[READ_BYTES];
    for (;;) {
        ssize_t n = loop.terminal->read_input(bytes, sizeof bytes);
        if (n == INPUT_HUNG_UP) return false;
        if (n <= 0) return true;
        events_input(bytes, static_cast<size_t>(n), host_now_us());
        if (static_cast<size_t>(n) < sizeof bytes) return true;
    }
}

// The sooner of deadline_us and everything the loop itself waits for.
uint64_t next_deadline(uint64_t deadline_us) {
    auto sooner = [&deadline_us](uint64_t t) {
        if (t != 0 && (deadline_us == 0 || t < deadline_us)) deadline_us = t;
    };
    sooner(loop.decoder.deadline_us());
    for (uint64_t t : loop.timers) sooner(t);
    sooner(loop.wake_by_us);
    return deadline_us;
}

// Sleeps until input, a signal, deadline_us (0: none), readable data on
// file_fd (-1: none), or room in the terminal for the screen's bytes that
// wait, which are written first as far as it takes them.
void sleep_for_event(uint64_t deadline_us, int file_fd) {
    loop.terminal->write_waiting();
    sigset_t watched = watched_signals();
    sigset_t open_mask;
    sigprocmask(SIG_BLOCK, &watched, &open_mask);
    if (!signal_waiting() && !loop.terminal->input_given() && !loop.handed_up) {
        pollfd fds[3];
        nfds_t count = 0;
        if (loop.terminal->input_fd() >= 0)
            fds[count++] = pollfd{loop.terminal->input_fd(), POLLIN, 0};
        if (file_fd >= 0) fds[count++] = pollfd{file_fd, POLLIN, 0};
        if (loop.terminal->output_fd() >= 0)
            fds[count++] = pollfd{loop.terminal->output_fd(), POLLOUT, 0};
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
}

// Takes the releases of the keys still down, for a moment at most.
void take_releases() {
    if (!loop.display.owned() || !loop.decoder.kitty_active()) return;
    const uint64_t until = host_now_us() + RELEASES_WAIT_MOST_US;
    while (loop.parts.keys_down() && host_now_us() < until) {
        sleep_for_event(until, -1);
        if (!read_input()) return;
    }
}

// Takes the terminal's answers to the questions asked when the screen was
// taken, for a moment at most, so that they do not reach the shell after it.
void take_answers() {
    const uint64_t until = host_now_us() + ANSWERS_WAIT_MOST_US;
    while (loop.display.awaits_answers() && host_now_us() < until) {
        sleep_for_event(until, -1);
        if (!read_input()) return;
    }
}

}  // namespace

// ---- Start ---------------------------------------------------------------------------

uint64_t host_now_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

void events_start(terminal_backend& terminal, const event_parts& parts, display_charset charset) {
    loop = loop_rec{};
    loop.terminal = &terminal;
    loop.parts = parts;
    loop.decoder = input_decoder(terminal.escape_timeout_us());
    loop.display.start(terminal, charset);
    loop.size = terminal.size();
    terminate_signal = 0;
    resized = 0;
    suspend_requested = 0;
    continued = 0;
}

void events_watch_signals() {
    // A signal ignored when the program was started (nohup's SIGHUP) stays
    // ignored, as whoever started it asked.
    for_each_terminating_signal([](int s) {
        struct sigaction current {};
        sigaction(s, nullptr, &current);
        if (current.sa_handler != SIG_IGN) set_handler(s, on_terminate);
    });
    set_handler(SIGWINCH, on_resize);
    set_handler(SIGTSTP, on_suspend);
    set_handler(SIGCONT, on_continue);
}

terminal_size events_terminal_size() {
    return loop.size;
}

// ---- Turns -----------------------------------------------------------------------------

void events_poll() {
    bool were_enabled = loop.parts.begin_service();
    answer_signals();
    loop.terminal->take_input();
    loop.terminal->write_waiting();
    if (!read_input()) {
        terminate_signal = SIGHUP;
        answer_signals();
    }
    events_expire(host_now_us());
    loop.parts.end_service(were_enabled);
}

void events_look_if_due() {
    // A lone ESC becomes the Esc key as soon as its wait is over: while one
    // waits, the clock is read at every poll.
    const uint64_t sequence_ends = loop.decoder.deadline_us();
    if (++loop.polls_since_clock < POLLS_PER_CLOCK_LOOK && sequence_ends == 0) return;
    loop.polls_since_clock = 0;
    uint64_t now = host_now_us();
    if (now - loop.last_look_us >= LOOK_INTERVAL_US ||
        (sequence_ends != 0 && now >= sequence_ends)) {
        loop.last_look_us = now;
        events_poll();
    }
    if (now - loop.last_frame_us >= FRAME_US || loop.parts.touched_above_bottom()) {
        loop.last_frame_us = now;
        events_show_screen();
    }
}

void events_wait(wait_reason reason, uint64_t deadline_us, int file_fd) {
    loop.handed_up = false;
    events_show_screen();
    if (reason == wait_reason::key && !loop.terminal->input_given()) {
        loop.terminal->before_key_wait();
    }
    loop.terminal->take_input();
    sleep_for_event(next_deadline(deadline_us), file_fd);
    if (loop.wake_by_us != 0 && host_now_us() >= loop.wake_by_us) loop.wake_by_us = 0;
    events_poll();
}

void events_wait_until(uint64_t at_us) {
    while (host_now_us() < at_us) events_wait(wait_reason::time, at_us);
}

// ---- Timers and input -----------------------------------------------------------------

void events_wake_by(uint64_t at_us) {
    if (loop.wake_by_us == 0 || at_us < loop.wake_by_us) loop.wake_by_us = at_us;
}

void events_set_timer(event_timer timer, uint64_t at_us) {
    loop.timers[static_cast<size_t>(timer)] = at_us;
}

void events_expire(uint64_t now_us) {
    std::vector<key_event> keys;
    loop.decoder.expire(now_us, keys);
    hand_up_keys(keys, now_us);
    for (size_t i = 0; i < EVENT_TIMER_COUNT; ++i) {
        if (loop.timers[i] == 0 || loop.timers[i] > now_us) continue;
        loop.timers[i] = 0;
        loop.handed_up = true;
        loop.parts.timer_due(static_cast<event_timer>(i), now_us);
    }
}

void events_input(const uint8_t* bytes, size_t count, uint64_t now_us) {
    std::vector<key_event> keys;
    const uint32_t position_reports = loop.decoder.answers().position_reports;
    loop.decoder.feed(bytes, count, now_us, keys);
    const terminal_answers& answers = loop.decoder.answers();
    loop.display.answered(answers);
    hand_up_keys(keys, now_us);
    // The answer of the ambiguous characters' probe: where it changes the
    // cells of text laid out already, the text is laid out again as after a
    // resize, at the same size.
    if (answers.position_reports != position_reports &&
        ambiguous_answered(answers.position_row, answers.position_column)) {
        loop.handed_up = true;
        loop.parts.terminal_resized(loop.size);
    }
}

bool events_kitty_active() {
    return loop.decoder.kitty_active();
}

bool events_sequence_pending() {
    return loop.decoder.state() != input_state::ground;
}

// ---- The screen and the terminal --------------------------------------------------------

void events_show_screen() {
    bool touched = loop.parts.take_touched();
    if (!loop.display.wants_showing(touched)) return;
    loop.display.show(loop.parts.real_screen(), loop.parts.palette());
}

void events_scrolled(uint16_t top, uint16_t bottom, uint16_t lines, bool up, bool full_width) {
    if (full_width) loop.display.scroll(loop.parts.real_screen().columns, top, bottom, lines, up);
    loop.parts.window_scrolled();
}

void events_terminal_resized() {
    terminal_size size = loop.terminal->size();
    if (size.columns == loop.size.columns && size.rows == loop.size.rows) return;
    loop.size = size;
    loop.display.resize(size);
    loop.handed_up = true;
    loop.parts.terminal_resized(size);
}

void events_give_back() {
    take_answers();
    take_releases();
    loop.parts.take_touched();
    loop.display.give_back();
    loop.terminal->give_back();
}

void events_screen_spoiled() {
    loop.display.spoiled();
}

bool events_screen_owned() {
    return loop.display.owned();
}

bool events_shows_screen() {
    return loop.terminal->shows_screen();
}

void events_write_text(int stream, const char* text, size_t length) {
    loop.terminal->write_text(stream, text, length);
}

int events_child_input_fd() {
    return loop.terminal->child_input_fd();
}
