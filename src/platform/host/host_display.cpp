// The terminal's screen: taking it, showing the video's real screen, giving
// it back.
#include "platform/host/host_display.h"

#include "platform/host/host_ambiguous.h"

namespace {

// The wheel comes as SGR mouse reports (button presses, 1000, in SGR's
// form, 1006), one a notch; the terminal keeps Shift with the mouse for its
// own selection.
constexpr char TAKE_SCREEN[] = "\x1b[?1049h\x1b[?7l\x1b[?1000h\x1b[?1006h";
constexpr char KITTY_PUSH_AND_QUERY[] = "\x1b[>3u\x1b[?u";  // disambiguate + report event types
constexpr char KITTY_POP[] = "\x1b[<u";
// Asked before the screen changes them: automatic wrap and the cursor.
constexpr char ASK_MODES[] = "\x1b[?7$p\x1b[?25$p";
// Asked last: every terminal answers its device attributes, after the
// answers to the questions before, or not at all.
constexpr char ASK_ATTRIBUTES[] = "\x1b[c";
constexpr char MOUSE_OFF[] = "\x1b[?1006l\x1b[?1000l";
constexpr char MAIN_SCREEN[] = "\x1b[?1049l";
// What a crash writes before the modes: the scroll region, the colours and
// the keyboard protocol back.
constexpr char EMERGENCY_FIRST[] = "\x1b[r\x1b[0m\x1b[<u";

// A mode the terminal said was reset (2) or always reset (4).
bool answered_reset(uint8_t state) {
    return state == 2 || state == 4;
}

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
    // While the terminal has not taken the last bytes, the screen waits:
    // once it has, the renderer writes what differs then, so that however
    // often the screen changed meanwhile, no more than one screen's bytes
    // ever wait.
    terminal_->write_waiting();
    if (owned_ && terminal_->output_waiting()) return;
    if (!owned_) take();
    renderer_.set_palette(palette);
    renderer_.render(screen, out_);
    write_out();
}

void terminal_display::scroll(uint16_t screen_columns, uint16_t top, uint16_t bottom,
                              uint16_t lines, bool up) {
    // While bytes wait, the rows scrolled are painted at the next show instead.
    if (!owned_ || screen_columns != renderer_.terminal_columns() || terminal_->output_waiting())
        return;
    renderer_.scroll(top, bottom, lines, up, out_);
}

void terminal_display::give_back() {
    if (owned_) {
        // What the screen still had to show is shown no more.
        terminal_->drop_waiting();
        out_.clear();
        renderer_.release(out_);
        if (kitty_pushed_) out_ += KITTY_POP;
        kitty_pushed_ = false;
        out_ += give_back_modes();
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

void terminal_display::answered(const terminal_answers& answers) {
    bool modes_changed = answers.autowrap != answers_.autowrap || answers.cursor != answers_.cursor;
    answers_ = answers;
    if (modes_changed) terminal_->set_emergency_restore(EMERGENCY_FIRST + give_back_modes());
}

bool terminal_display::awaits_answers() const {
    return owned_ && asked_ && answers_.attribute_reports == reports_at_take_;
}

std::string terminal_display::give_back_modes() const {
    std::string modes = MOUSE_OFF;
    modes += answered_reset(answers_.autowrap) ? "\x1b[?7l" : "\x1b[?7h";
    modes += answered_reset(answers_.cursor) ? "\x1b[?25l" : "\x1b[?25h";
    return modes + MAIN_SCREEN;
}

void terminal_display::take() {
    terminal_->take_input();
    asked_ = terminal_->takes_questions();
    reports_at_take_ = answers_.attribute_reports;
    if (asked_) out_ += ASK_MODES;
    out_ += TAKE_SCREEN;
    if (terminal_->offers_kitty()) {
        out_ += KITTY_PUSH_AND_QUERY;
        kitty_pushed_ = true;
    }
    if (asked_) {
        const terminal_size size = terminal_->size();
        out_ += ambiguous_probe(size.columns, size.rows);
        out_ += ASK_ATTRIBUTES;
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
