// The terminal as byte I/O: what the event loop reads keys from and writes
// the screen's bytes and the program's text to. Two backends, one chosen at
// start: the real terminal, and a capture for tests.
//
// The backend knows nothing of keys, cells or waits: it moves bytes, keeps
// the terminal's own state (raw mode, the size) and gives that state back.
// Only the event loop calls it (tests call the capture's own side).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/host_charset.h"
#include "platform/host/host_input.h"
#include "platform/host/host_render.h"

struct terminal_size {
    uint16_t columns;
    uint16_t rows;
};

// What read_input answers besides a count of bytes.
inline constexpr ssize_t INPUT_NONE_NOW = 0;  // nothing has arrived
inline constexpr ssize_t INPUT_HUNG_UP = -1;  // the terminal is gone

class terminal_backend {
  public:
    virtual ~terminal_backend() = default;

    // ---- Input ----
    // The descriptor that becomes readable when input arrives, for ppoll;
    // -1 when input never comes from a descriptor.
    virtual int input_fd() const = 0;
    // True while bytes can be read without waiting for them to arrive.
    virtual bool input_given() const = 0;
    // Reads what has arrived, at most `room` bytes; never waits. A count,
    // INPUT_NONE_NOW or INPUT_HUNG_UP.
    virtual ssize_t read_input(uint8_t* into, size_t room) = 0;
    // Raw input: no echo, no line editing, no signals from keys. Repeated
    // calls change nothing; it stays until give_back.
    virtual void take_input() = 0;
    virtual bool input_taken() const = 0;
    // The program was stopped and continued by someone else, who may have
    // changed the terminal's settings meanwhile: raw input is set again.
    virtual void input_settings_lost() = 0;
    // The program waits for a key and no input is given: a capture's script
    // may give the next keys now. The real terminal has nothing to do.
    virtual void before_key_wait() {}

    // ---- Output ----
    // False when there is no screen to show (standard output is no terminal).
    virtual bool shows_screen() const = 0;
    // Bytes for the screen, written as far as the terminal takes them now;
    // the rest waits, in order, for the terminal to read on. Never waits for
    // the terminal itself.
    virtual void write_screen(const std::string& bytes) = 0;
    // Writes what waits, as far as the terminal takes it now.
    virtual void write_waiting() {}
    // True while bytes for the screen wait for the terminal to take them.
    virtual bool output_waiting() const { return false; }
    // The descriptor that becomes writable when the terminal takes more, for
    // ppoll; -1 while nothing waits.
    virtual int output_fd() const { return -1; }
    // The bytes waiting are no longer wanted (the screen is given back):
    // only those that end the sequence or character the terminal has the
    // start of are still written.
    virtual void drop_waiting() {}
    // Standard output (1) or error (2). While the screen is taken, text
    // meant for the terminal is held back until give_back.
    virtual void write_text(int stream, const char* text, size_t length) = 0;
    // The screen was taken over (alternate screen and the rest) or given back.
    virtual void screen_taken(bool taken) = 0;
    // The bytes for the screen that wait, then cooked input, then the text
    // held back. This is the one place that waits for the terminal to read,
    // and only for a while (GIVE_BACK_WAIT_MOST_US): a terminal that reads
    // nothing any more cannot keep the program from ending.
    virtual void give_back() = 0;

    // ---- The terminal itself ----
    virtual terminal_size size() = 0;
    virtual render_options options(display_charset charset) const = 0;
    // How long a lone ESC waits for the rest of a key's sequence on the link
    // to this terminal.
    virtual uint64_t escape_timeout_us() const { return DEFAULT_ESCAPE_TIMEOUT_US; }
    // True where asking for the kitty keyboard protocol is worth a try.
    virtual bool offers_kitty() const = 0;
    // True where the terminal may be asked what its modes are (DECRQM) and
    // for its device attributes; a terminal that does not know them ignores
    // the questions.
    virtual bool takes_questions() const = 0;
    // The bytes that give the terminal back from a signal handler
    // (terminal_emergency_restore) while the screen is taken, as they stand
    // now that the terminal has said what to give back.
    virtual void set_emergency_restore(const std::string& bytes) = 0;
    // The terminal to give a child program as its standard input; -1: none.
    virtual int child_input_fd() const = 0;
};

// How long giving the terminal back waits at most for the terminal to take
// the last bytes (the modes back, the text held). A terminal that reads at
// all, however slowly, takes them within a fraction of a second, since they
// need only room in the kernel's buffer; this is for a link that stalls
// (ssh waiting out lost packets, which takes a few seconds) and lets a
// terminal that never reads again keep the program for no longer.
inline constexpr uint64_t GIVE_BACK_WAIT_MOST_US = 5000000;

// ---- The real terminal (host_terminal.cpp) --------------------------------------
// Finds the terminal (standard input, else /dev/tty, for keys; standard
// output for the screen), its size and its settings, and installs the
// handlers that give it back on a crash. Takes nothing over yet.
terminal_backend& start_real_terminal();
// The display mode: TAVOMODE, else the locale.
display_charset terminal_charset_from_environment();
// The escape timeout: TAVOESC's milliseconds (at most MOST_ESCAPE_TIMEOUT_US),
// else DEFAULT_ESCAPE_TIMEOUT_US.
uint64_t escape_timeout_from_environment();
// Gives the terminal back from a signal handler (write(), poll(), the
// clock and tcsetattr() only, waiting for the terminal no longer than
// GIVE_BACK_WAIT_MOST_US), for a way out that the program can no longer take
// itself.
void terminal_emergency_restore();

// ---- The capture (host_capture.cpp) ---------------------------------------------
// For tests: the screen's bytes and the program's text are collected, input
// is what the test gives, the size what it says.
class capture_terminal final : public terminal_backend {
  public:
    // The test's side.
    std::string take_output();  // the screen's bytes written so far
    std::string take_text();    // standard output and error written so far
    void give_input(const std::string& bytes);
    // The size the terminal reports from now on; the event loop learns of it
    // when told (events_terminal_resized).
    void set_size(uint16_t columns, uint16_t rows);
    // Called each time the program waits for a key with no input given: the
    // screen has just been brought up to date, and the hook may look at it
    // and give the next keys.
    void on_key_wait(void (*hook)());
    // Whether the pager asks this terminal questions (it answers none unless
    // the test gives the answers as input); and what a crash would write.
    void set_takes_questions(bool takes) { takes_questions_ = takes; }
    const std::string& emergency_restore() const { return emergency_; }

    int input_fd() const override { return -1; }
    bool input_given() const override { return !input_.empty(); }
    ssize_t read_input(uint8_t* into, size_t room) override;
    void take_input() override {}
    bool input_taken() const override { return false; }
    void input_settings_lost() override {}
    void before_key_wait() override;
    bool shows_screen() const override { return true; }
    void write_screen(const std::string& bytes) override { screen_ += bytes; }
    void write_text(int stream, const char* text, size_t length) override;
    void screen_taken(bool) override {}
    void give_back() override {}
    terminal_size size() override { return size_; }
    render_options options(display_charset charset) const override;
    bool offers_kitty() const override { return false; }
    bool takes_questions() const override { return takes_questions_; }
    void set_emergency_restore(const std::string& bytes) override { emergency_ = bytes; }
    int child_input_fd() const override { return -1; }

  private:
    friend capture_terminal& start_capture_terminal(uint16_t columns, uint16_t rows);
    std::string screen_;  // the screen's bytes
    std::string text_;    // standard output and error
    std::string input_;   // given and not read yet
    terminal_size size_{80, 25};
    void (*key_wait_hook_)() = nullptr;
    bool takes_questions_ = false;
    std::string emergency_;
};
// The capture afresh, of the given size.
capture_terminal& start_capture_terminal(uint16_t columns, uint16_t rows);
