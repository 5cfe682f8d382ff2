// The terminal's screen: taking it, showing the video's real screen, giving
// it back.
#include "platform/host/host_display.h"

namespace {

// The wheel comes as SGR mouse reports (button presses, 1000, in SGR's
// form, 1006), one a notch; the terminal keeps Shift with the mouse for its
// own selection.
constexpr char TAKE_SCREEN[] = "\x1b[?1049h\x1b[?7l\x1b[?1000h\x1b[?1006h";
constexpr char KITTY_PUSH_AND_QUERY[] = "\x1b[>3u\x1b[?u";  // disambiguate + report event types
constexpr char KITTY_POP[] = "\x1b[<u";
constexpr char GIVE_SCREEN[] = "\x1b[?1006l\x1b[?1000l\x1b[?7h\x1b[?25h\x1b[?1049l";

}  // namespace

void terminal_display::start(terminal_backend& terminal, display_charset charset) {
    *this = terminal_display{};
    terminal_ = &terminal;
    renderer_.set_options(terminal.options(charset));
    resize(terminal.size());
}

bool terminal_display::wants_showing(bool touched) const {
    return terminal_->shows_screen() && (owned_ || touched || take_again_);
}

void terminal_display::show(const screen_image& screen, const palette_rec& palette) {
    if (!owned_) take();
    renderer_.set_palette(palette);
    renderer_.render(screen, out_);
    write_out();
}

void terminal_display::scroll(uint16_t screen_columns, uint16_t top, uint16_t bottom,
                              uint16_t lines, bool up) {
    if (!owned_ || screen_columns != renderer_.terminal_columns()) return;
    renderer_.scroll(top, bottom, lines, up, out_);
}

void terminal_display::give_back() {
    if (owned_) {
        renderer_.release(out_);
        if (kitty_pushed_) out_ += KITTY_POP;
        kitty_pushed_ = false;
        out_ += GIVE_SCREEN;
        owned_ = false;
    }
    terminal_->screen_taken(false);
    write_out();
}

void terminal_display::lost() {
    if (!owned_) return;
    owned_ = false;
    kitty_pushed_ = false;
    take_again_ = true;
}

void terminal_display::take() {
    terminal_->take_input();
    out_ += TAKE_SCREEN;
    if (terminal_->offers_kitty()) {
        out_ += KITTY_PUSH_AND_QUERY;
        kitty_pushed_ = true;
    }
    renderer_.invalidate();
    owned_ = true;
    take_again_ = false;
    terminal_->screen_taken(true);
}

void terminal_display::write_out() {
    if (out_.empty()) return;
    terminal_->write_screen(out_);
    out_.clear();
}
