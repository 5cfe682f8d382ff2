// The scrolling engine. Every movement by one line is a step of the view
// (step_down, step_up), one BIOS scroll of a screen region and one drawn
// line; nothing else of the window is redrawn until the movement ends. The
// four smooth scrolls share one stepping loop and differ only in their
// direction, their pace and the test that ends them.
#include "screen/scroll.h"

#include <limits>

#include "common/keymap.h"
#include "common/settings.h"
#include "common/text_window.h"
#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/draw.h"
#include "screen/video_setup.h"
#include "text/line_builder.h"

namespace {

constexpr uint8_t CHAR_ABORT = 0x07;  // ^G stops a jump
constexpr uint8_t RELEASE_BIT = 0x80;
constexpr line_number STEPS_MOST = std::numeric_limits<line_number>::max();

uint8_t low_byte(uint16_t word) {
    return static_cast<uint8_t>(word);
}
uint8_t row_byte(int16_t row) {
    return static_cast<uint8_t>(row);
}
uint8_t last_screen_column() {
    return static_cast<uint8_t>(screen_cols - 1);
}

// ---- Screen regions ----------------------------------------------------------

// The region of a single step: the text rows, from the window's left column
// to the screen's last.
screen_rect text_rows() {
    return screen_rect{row_byte(text_window.win_top), row_byte(text_window.win_left),
                       row_byte(text_window.win_bottom), last_screen_column()};
}

// The region of a smooth step: the text rows and the status row, the whole
// screen width.
screen_rect text_and_status_rows() {
    return screen_rect{row_byte(text_window.win_top), 0, row_byte(text_window.status_row),
                       last_screen_column()};
}

void clear_status_row() {
    uint8_t row = row_byte(text_window.status_row);
    scroll_window_up(0, low_byte(settings.status_attr),
                     screen_rect{row, 0, row, last_screen_column()});
}

// ---- Direction ---------------------------------------------------------------

enum class direction { forward, back };

int move_view(view_rec* view, direction way) {
    return way == direction::forward ? step_down(view) : step_up(view);
}

// The text moves up and the region's bottom row opens in the status colour,
// or it moves down and the top row opens in the text colour.
void scroll_region(direction way, screen_rect region) {
    if (way == direction::forward) {
        scroll_window_up(1, low_byte(settings.status_attr), region);
    } else {
        scroll_window_down(1, low_byte(settings.text_attr), region);
    }
}

// Draws the line that a step in this direction brought into view; a screen
// with the status row alone shows none.
void draw_arrived_line(const view_rec* view, direction way) {
    if (!has_text_rows()) return;
    if (way == direction::forward) {
        draw_line(static_cast<uint16_t>(text_window.win_bottom), view->bottom);
    } else {
        draw_line(static_cast<uint16_t>(text_window.win_top), view->top);
    }
}

// ---- Pace --------------------------------------------------------------------

// How the steps of a smooth scroll are paced. `begin` runs before a step
// moves the screen, `end` once its line is drawn; both get the scroll's wait
// flag, which starts at 1 so that the first step is never delayed.
struct smooth_pace {
    void (*begin)(volatile uint8_t* wait_flag);
    void (*end)(volatile uint8_t* wait_flag);
    bool paced;  // some wait is made: a backward scroll blanks the status row before each step
};

void no_wait(volatile uint8_t*) {}

// Returns at the start of a vertical retrace.
void wait_for_retrace(volatile uint8_t*) {
    while ((read_port(PORT_INPUT_STATUS) & STATUS_VERTICAL_RETRACE) != 0) {
    }
    while ((read_port(PORT_INPUT_STATUS) & STATUS_VERTICAL_RETRACE) == 0) {
    }
}

// While an earlier interval still runs the BIOS refuses the request; the
// step then simply waits for the running one.
void start_event_wait(volatile uint8_t* wait_flag) {
    event_wait_start(static_cast<uint32_t>(settings.scroll_wait), wait_flag);
}

// The flag is set at interrupt time and read afresh at every test; between
// two tests the processor halts until the next interrupt, so the wait uses
// no time of its own.
void wait_for_event(volatile uint8_t* wait_flag) {
    while (*wait_flag == 0) wait_for_interrupt();
    *wait_flag = 0;
}

constexpr smooth_pace PACE_NONE{no_wait, no_wait, false};
constexpr smooth_pace PACE_RETRACE{wait_for_retrace, no_wait, true};
constexpr smooth_pace PACE_EVENT{start_event_wait, wait_for_event, true};

const smooth_pace& current_pace() {
    if (settings.scroll_wait < 0) return PACE_RETRACE;
    if (settings.scroll_wait > 0) return PACE_EVENT;
    return PACE_NONE;
}

// ---- The smooth stepping loop ------------------------------------------------

// What ends a smooth scroll, besides the text's end. `go_on` is asked before
// every move, with the steps made so far.
struct smooth_end {
    bool (*go_on)(uint8_t scan, line_number steps);
    bool held_key;  // unmoved, the screen is left alone; at the end the keyboard buffer is emptied
};

bool windowful_not_done(uint8_t, line_number steps) {
    return text_window.win_rows > 0 && steps < static_cast<line_number>(text_window.win_rows);
}
bool key_still_down(uint8_t scan, line_number) {
    return key_down[scan & 0x7F] != 0;
}

constexpr smooth_end END_WINDOWFUL{windowful_not_done, false};
constexpr smooth_end END_KEY_RELEASED{key_still_down, true};

// One smooth step after the view has moved: the region of the text rows and
// the status row scrolls by one row and the arriving line is drawn. Going
// forward the status row stays blank (it was blanked before the first step
// and each step opens it blank); going back the line that leaves the
// window's bottom passes through it, blanked again before each paced step.
void smooth_step(const view_rec* view, direction way, const smooth_pace& pace, uint8_t scan,
                 volatile uint8_t* wait_flag) {
    if (way == direction::back && pace.paced) clear_status_row();
    pace.begin(wait_flag);
    scroll_region(way, text_and_status_rows());
    // Typematic repeats that piled up during the step before would move the
    // view again after the scroll; the held key itself is watched in
    // key_down. They are thrown away before the line is drawn, because a
    // machine may show the step as the line is drawn: a repeat that comes
    // once the last step is seen is kept. Other keys are never thrown away.
    flush_key_repeats(scan);
    draw_arrived_line(view, way);
    pace.end(wait_flag);
}

void smooth_scroll(view_rec* view, direction way, const smooth_end& end, uint8_t scan) {
    const smooth_pace& pace = current_pace();
    // Lives here, where the event wait writes it, until the wait is cancelled.
    volatile uint8_t wait_flag = 1;
    // A key may be held for longer than any count goes: the count stops at
    // its most rather than come round to 0.
    line_number steps = 0;
    while (end.go_on(scan, steps) && move_view(view, way) == 0) {
        if (steps == 0 && way == direction::forward) clear_status_row();
        smooth_step(view, way, pace, scan, &wait_flag);
        if (steps != STEPS_MOST) steps++;
    }
    if (steps == 0 && end.held_key) return;
    event_wait_cancel();
    if (end.held_key) flush_key_repeats(scan);
    show_status(view);
}

// Right after a conversion key went down or came up, f, ^F and space stay
// still: the conversion key is not meant to page.
bool conversion_key_last() {
    uint8_t code = last_scan & static_cast<uint8_t>(~RELEASE_BIT);
    return code == SCAN_CONVERT || code == SCAN_NO_CONVERT;
}

// True when a key typed meanwhile is ^G; any other waiting key is thrown
// away, and a change of the screen's size noted for the command loop.
bool abort_typed() {
    if (!key_waiting()) return false;
    uint16_t key_word = read_key();
    note_if_resize(key_word);
    return low_byte(key_word) == CHAR_ABORT;
}

bool more_to_go(line_number lines, line_number done) {
    return lines == JUMP_ALL || done < lines;
}

// One step, the text rows scrolled by one row, the line that came into view
// drawn and the status row written afresh.
int scroll_line(view_rec* view, direction way) {
    if ((way == direction::forward ? step_down(view) : step_up(view)) != 0) return 1;
    if (has_text_rows()) scroll_region(way, text_rows());
    draw_arrived_line(view, way);
    show_status(view);
    return 0;
}

}  // namespace

// ---- Operations --------------------------------------------------------------

int scroll_line_forward(view_rec* view) {
    return scroll_line(view, direction::forward);
}

int scroll_line_back(view_rec* view) {
    return scroll_line(view, direction::back);
}

void smooth_page_forward(view_rec* view, uint8_t scan) {
    if (conversion_key_last()) return;
    smooth_scroll(view, direction::forward, END_WINDOWFUL, scan);
}

void smooth_page_back(view_rec* view, uint8_t scan) {
    smooth_scroll(view, direction::back, END_WINDOWFUL, scan);
}

void smooth_hold_forward(view_rec* view, uint8_t scan) {
    smooth_scroll(view, direction::forward, END_KEY_RELEASED, scan);
}

void smooth_hold_back(view_rec* view, uint8_t scan) {
    smooth_scroll(view, direction::back, END_KEY_RELEASED, scan);
}

// A jump goes as far as the text goes: lines still to come from a slow
// input are waited for, and ^G ends the wait as it ends the jump.
void jump_forward(view_rec* view, line_number lines) {
    view_walk walk = walk_from_bottom(view);
    while (more_to_go(lines, walk.steps)) {
        const line_number left = lines == JUMP_ALL ? RUN_LINES_MOST : lines - walk.steps;
        line_run run;
        if (run_after(view->file, walk.line, &run, left < RUN_LINES_MOST ? left : RUN_LINES_MOST)) {
            walk.line = run.last;
            walk.steps += run.count;
        } else if (!input_goes_on(view->file)) {
            break;
        } else if (input_would_wait(view->file)) {
            wait_for_interrupt();
        }
        if (abort_typed()) break;
    }
    walk_end(walk);
    repaint_window(view);
}

void jump_back(view_rec* view, line_number lines) {
    // The lines before the top are stored already: no reason to look at the
    // keyboard. A target nearer the first line than the top is reached from
    // the first line, so that going back to the start of a long text costs
    // nothing, however far down the view is.
    const line_number before_top = view->top_line - 1;
    if (lines == JUMP_ALL || lines >= before_top) {
        set_top_from_first(view, 1);
    } else if (before_top - lines < lines) {
        set_top_from_first(view, view->top_line - lines);
    } else {
        for (line_number done = 0; done < lines && step_up(view) == 0; done++) {
        }
    }
    repaint_window(view);
}
