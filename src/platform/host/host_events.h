// The host's one event loop: the only place that waits.
//
// It owns the terminal (a backend, host_terminal.h), the input decoder, the
// display that shows the video on the terminal, the signals (their handlers
// only set flags, answered at the loop's next turn), the clock and every
// deadline: the timers the keyboard sets (inferred releases, the event
// wait), the decoder's ESC timeout and the frame pace.
//
// Control flows one way. The machine's services (keyboard, video, DOS) call
// the loop: to look at the terminal without waiting, to wait, to show the
// screen, to write text. The loop calls down into the backend, the decoder
// and the display, and up only through the callbacks of event_parts, each
// from inside a call the parts made (or a test made) into the loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/host_charset.h"
#include "platform/host/host_input.h"
#include "platform/host/host_render.h"
#include "platform/host/host_terminal.h"

// ---- Time ------------------------------------------------------------------------

// The monotonic clock in microseconds.
uint64_t host_now_us();
// The terminal's frame: the screen is shown this often while the program
// works, and smooth steps and the retrace come at most this often. What is
// drawn above the bottom row (the answer to a key) is shown at the next look
// instead; the bottom row alone (a count that loading keeps) waits for the
// frame.
inline constexpr uint64_t FRAME_US = 16667;
// The start of the frame after the one that holds now_us.
inline uint64_t next_frame_us(uint64_t now_us) {
    return (now_us / FRAME_US + 1) * FRAME_US;
}

// ---- The parts above ---------------------------------------------------------------

enum class event_timer : uint8_t {
    key_release,  // the keyboard's next inferred release
    event_wait,   // the end of INT 15h's event wait
};
inline constexpr size_t EVENT_TIMER_COUNT = 2;

// The callbacks through which the loop reaches the keyboard and the video.
struct event_parts {
    // A turn of the loop (events_poll) runs inside a BIOS or DOS service, and
    // those run with interrupts enabled: begin_service enables them and says
    // whether they were, end_service puts that back.
    bool (*begin_service)();
    void (*end_service)(bool were_enabled);
    // Keys decoded from the terminal, at now_us.
    void (*keys_arrived)(const key_event* keys, size_t count, uint64_t now_us);
    // A timer set with events_set_timer has come due (and is cleared).
    void (*timer_due)(event_timer timer, uint64_t now_us);
    // A window scroll step was made: a key pressed once may be let go.
    void (*window_scrolled)();
    // A key is down whose release has not come from the terminal yet.
    bool (*keys_down)();
    // The terminal's size changed.
    void (*terminal_resized)(terminal_size size);
    // Whether cells of the real screen changed since the last call; what
    // the screen shows, and in which colours.
    bool (*take_touched)();
    // Whether some of those cells lie above the bottom row; they stay to be taken.
    bool (*touched_above_bottom)();
    screen_image (*real_screen)();
    const palette_rec& (*palette)();
};

// Everything afresh: the terminal's backend, the parts, the decoder's code
// page. No timer runs; nothing is taken over yet.
void events_start(terminal_backend& terminal, const event_parts& parts, display_charset charset);
// Installs the handlers of the signals the loop answers (termination,
// resize, suspend and continue). Only for the real terminal: tests' own
// processes keep theirs.
void events_watch_signals();
terminal_size events_terminal_size();

// ---- Turns -------------------------------------------------------------------------

// Looks at the terminal without waiting: answers signals, reads and decodes
// what has arrived, ends what has timed out.
void events_poll();
// For a key poll between two pieces of work: events_poll at most every
// couple of milliseconds (the clock itself read once in a few dozen calls)
// and the screen shown once a frame. Never waits.
void events_look_if_due();

// What a wait is for: a key wait lets a capture's script give keys.
enum class wait_reason : uint8_t {
    key,        // the program waits for a key (or for a key's release)
    interrupt,  // for an interrupt other than the keyboard's
    time,       // for a moment (the frame pace)
    file,       // for a file descriptor to become readable
};
// Shows the screen, then sleeps until input, a signal, a timer or the ESC
// timeout, deadline_us (0: none) or readable data on file_fd (-1: none);
// then as events_poll.
void events_wait(wait_reason reason, uint64_t deadline_us = 0, int file_fd = -1);
// Waits, answering the terminal meanwhile, until the clock reads at_us.
void events_wait_until(uint64_t at_us);

// ---- Timers and input --------------------------------------------------------------

// The waits end by at_us at the latest, even when nothing else comes, until
// one has ended at or after it: the machine looks at a file then.
void events_wake_by(uint64_t at_us);
// Sets the timer to come due at at_us; 0 stops it.
void events_set_timer(event_timer timer, uint64_t at_us);
// Ends what is due at now_us: the ESC timeout, then the timers. Turns call it
// with the clock; tests may give their own now.
void events_expire(uint64_t now_us);
// Bytes from the terminal at now_us, decoded and handed to the keyboard.
// Turns call it with what they read; tests may give bytes directly.
void events_input(const uint8_t* bytes, size_t count, uint64_t now_us);
// The terminal reports key releases (the kitty keyboard protocol).
bool events_kitty_active();
// The decoder holds the start of a sequence (a lone ESC, say) until more
// bytes or its timeout.
bool events_sequence_pending();

// ---- The screen and the terminal ---------------------------------------------------

// Brings the terminal up to the real screen, taking it over the first time
// something is to be shown.
void events_show_screen();
// A window scroll step, already made on the screen: full_width when it
// spanned the screen's width, which the terminal can then scroll itself.
void events_scrolled(uint16_t top, uint16_t bottom, uint16_t lines, bool up, bool full_width);
// The terminal's size may have changed (a resize signal, a test's
// set_size): asks it again and, where it differs, tells the display and
// the parts.
void events_terminal_resized();
// Gives everything back: the main screen, cooked mode, the cursor, the
// keyboard protocol; then writes the text held meanwhile. Where the terminal
// reports releases, the releases of keys still down (the quit key's, say)
// are waited for a moment first and taken, so that none reaches the next
// program in the protocol's form. What the video
// drew before is not to be shown: only what it draws afterwards.
void events_give_back();
// Someone else wrote over the terminal's screen: the next show paints every
// cell again.
void events_screen_spoiled();
bool events_screen_owned();
// False when the terminal has no screen to show (standard output is none).
bool events_shows_screen();
// Standard output (1) or error (2).
void events_write_text(int stream, const char* text, size_t length);
// The terminal to give a child program as its standard input; -1: none.
int events_child_input_fd();
