// The terminal's screen as the event loop shows it: taken over the first
// time something is to be shown (the alternate screen, no automatic wrap,
// the kitty keyboard protocol), brought up to the real screen with as few
// bytes as the renderer finds, and given back. Automatic wrap and the
// cursor are given back as the terminal said they were when it was taken,
// where it answers the question (DECRQM); else wrap on and the cursor shown.
// While the terminal has not taken the bytes of the last show, the screen
// is not shown again: the next show after it has writes what differs then.
//
// Taking the screen takes raw input too; a run that never shows anything
// (one that only prints its usage text) leaves the terminal untouched.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/host_input.h"
#include "platform/host/host_render.h"
#include "platform/host/host_terminal.h"

class terminal_display {
  public:
    // Forgets everything; the terminal's size and abilities from `terminal`.
    void start(terminal_backend& terminal, display_charset charset);
    // True when show has something to do: the screen is taken, or the cells
    // were touched, or the screen is to be taken back after a suspension.
    bool wants_showing(bool touched) const;
    void show(const screen_image& screen, const palette_rec& palette);
    // A window scroll of the full screen width, already made on the screen
    // `screen_columns` wide: the terminal makes it too where it can.
    void scroll(uint16_t screen_columns, uint16_t top, uint16_t bottom, uint16_t lines, bool up);
    // The main screen, the cursor and the keyboard protocol back; the bytes
    // written at once.
    void give_back();
    void resize(terminal_size size) { renderer_.set_terminal_size(size.columns, size.rows); }
    // Someone else used the terminal meanwhile (the program was stopped and
    // continued): it is taken again, and painted afresh, at the next show.
    void lost();
    // Someone else wrote over the screen: the next show paints it afresh.
    void spoiled() { renderer_.invalidate(); }
    // The next show takes the screen back even if nothing was touched.
    void take_again() { take_again_ = true; }
    bool owned() const { return owned_; }
    // What the terminal has answered so far (the decoder's count of them).
    void answered(const terminal_answers& answers);
    // The screen was taken with questions that the terminal has not finished
    // answering: giving it back now would leave the answers to the shell.
    bool awaits_answers() const;

  private:
    void take();
    void write_out();
    // The modes as given back: the mouse off, wrap and cursor as found, the
    // main screen.
    std::string give_back_modes() const;

    terminal_backend* terminal_ = nullptr;
    terminal_renderer renderer_;
    std::string out_;  // bytes not written yet
    bool owned_ = false;
    bool kitty_pushed_ = false;
    bool take_again_ = false;
    terminal_answers answers_;
    bool asked_ = false;            // questions went with the last take
    uint32_t reports_at_take_ = 0;  // device attribute reports before them
};
