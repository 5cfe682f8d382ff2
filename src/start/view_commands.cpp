// The commands that move the view, show the file again with another tab size
// or window width, and set and visit marks.
#include "start/view_commands.h"

#include "common/settings.h"
#include "common/text_window.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/draw.h"
#include "screen/scroll.h"
#include "screen/video_setup.h"
#include "start/idle_loader.h"
#include "start/screen_resize.h"
#include "text/file_record.h"
#include "text/marks.h"
#include "text/page_pool.h"

namespace {

constexpr uint8_t CHAR_ESCAPE = 0x1B;
constexpr uint8_t CHAR_ABORT = 0x07;  // ^G
// Console input gives a key without a character as 0 and then its scan code.
constexpr uint8_t CHAR_EXTENDED = 0x00;
constexpr uint16_t TAB_SMALL = 4;
constexpr uint16_t TAB_LARGE = 8;
constexpr int16_t NARROW_COLUMNS = 80;

constexpr const char* MESSAGE_LOADING = "Loading...(^G:abort)";
constexpr const char* MESSAGE_WAIT = " Wait a Moment...";
constexpr const char* PROMPT_SET_MARK = "Mark('A'..'Z') ?";
constexpr const char* PROMPT_GOTO_MARK = "Jump to mark('A'..'Z') ?";

line_number window_rows() {
    return static_cast<line_number>(text_window.win_rows);
}

// A key word without a character comes from a key that the intercept sees
// held: the arrows and the two conversion keys.
bool held_key(uint16_t key_word) {
    return (key_word & 0xFF) == 0;
}
uint8_t scan_of(uint16_t key_word) {
    return static_cast<uint8_t>(key_word >> 8);
}

// The scrolls that move the view one way; a movement picks one by its reach.
struct scrolls_rec {
    int (*line)(view_rec* view);
    void (*hold)(view_rec* view, uint8_t scan);
    void (*smooth)(view_rec* view, uint8_t scan);
    void (*jump)(view_rec* view, line_number lines);
};
constexpr scrolls_rec SCROLLS_TOWARD_END{scroll_line_forward, smooth_hold_forward,
                                         smooth_page_forward, jump_forward};
constexpr scrolls_rec SCROLLS_TOWARD_START{scroll_line_back, smooth_hold_back, smooth_page_back,
                                           jump_back};

// ---- Showing the file again -----------------------------------------------

// Clears the columns right of the 80-column window on the text rows; the
// status row is drawn afresh by the reload.
void clear_right_of_narrow_window() {
    if (text_window.win_right < NARROW_COLUMNS || !has_text_rows()) return;
    screen_rect right_part{
        static_cast<uint8_t>(text_window.win_top), static_cast<uint8_t>(NARROW_COLUMNS),
        static_cast<uint8_t>(text_window.win_bottom), static_cast<uint8_t>(text_window.win_right)};
    scroll_window_down(0, static_cast<uint8_t>(settings.text_attr), right_part);
}

void set_window_columns(int16_t cols) {
    text_window.win_left = 0;
    text_window.win_cols = cols;
    text_window.win_right = static_cast<int16_t>(cols - 1);
}

// ---- Marks -----------------------------------------------------------------

// The mark a letter names, either case; -1 for any other character.
int mark_index(uint8_t c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
}

// One character from the console for the question `prompt` on the status
// row. A key without a character is read whole (its scan code too) and given
// as CHAR_EXTENDED, so that its scan code is never taken for a letter. A
// change of the screen's size is no character: the view is laid out for the
// new size and the question shown again.
uint8_t read_prompt_char(const char* prompt) {
    for (;;) {
        uint8_t c = console_read_char();
        if (c != CHAR_EXTENDED) return c;
        if (console_read_char() != KEY_SCREEN_RESIZED >> 8) return c;
        follow_resize_in_view();
        show_message(prompt);
    }
}

}  // namespace

// ---- Showing the file again -----------------------------------------------------

loop_step reload_view(view_rec* view) {
    stream_rewind(view->file->stream);
    return open_view(view, open_kind::reload) == 0 ? loop_step::go_on : loop_step::give_up;
}

// ---- Movements ---------------------------------------------------------------

void move_view(view_rec* view, movement_rec movement, uint16_t key_word) {
    const scrolls_rec& scrolls =
        movement.way == toward::end ? SCROLLS_TOWARD_END : SCROLLS_TOWARD_START;
    switch (movement.how_far) {
        case reach::none:
            return;
        case reach::held_line:
            if (held_key(key_word)) {
                scrolls.hold(view, scan_of(key_word));
                return;
            }
            scrolls.line(view);
            return;
        case reach::line:
            scrolls.line(view);
            return;
        case reach::smooth_window:
            scrolls.smooth(view, scan_of(key_word));
            return;
        case reach::half_window:
            scrolls.jump(view, window_rows() / 2);
            return;
        case reach::window:
            scrolls.jump(view, window_rows());
            return;
        case reach::whole_text:
            scrolls.jump(view, JUMP_ALL);
            return;
    }
}

loop_step bottom_command(view_rec* view, uint16_t) {
    show_message(english_text(MESSAGE_LOADING));
    jump_forward(view, JUMP_ALL);
    show_status(view);
    return loop_step::go_on;
}

// ---- Tab size and width ------------------------------------------------------

loop_step tab_command(view_rec* view, uint16_t) {
    store_release();
    file_rec* file = view->file;
    file->tab_size = file->tab_size == TAB_SMALL ? TAB_LARGE : TAB_SMALL;
    return reload_view(view);
}

loop_step width_command(view_rec* view, uint16_t) {
    store_release();
    if (text_window.win_cols == NARROW_COLUMNS) {
        set_window_columns(static_cast<int16_t>(screen_cols));
    } else {
        clear_right_of_narrow_window();
        // A screen narrower than 80 columns keeps the window inside it.
        int16_t cols = static_cast<int16_t>(screen_cols);
        set_window_columns(cols < NARROW_COLUMNS ? cols : NARROW_COLUMNS);
    }
    return reload_view(view);
}

loop_step redraw_command(view_rec* view, uint16_t) {
    forget_real_screen();
    repaint_window(view);
    return loop_step::go_on;
}

// ---- Marks -------------------------------------------------------------------

loop_step set_mark_command(view_rec* view, uint16_t) {
    show_message(english_text(PROMPT_SET_MARK));
    for (;;) {
        uint8_t c = read_prompt_char(english_text(PROMPT_SET_MARK));
        int index = mark_index(c);
        if (index >= 0) {
            marks[index] = mark_rec{view->top, view->top_line};
            break;
        }
        if (c == CHAR_ESCAPE || c == CHAR_ABORT) break;
    }
    show_status(view);
    return loop_step::go_on;
}

loop_step goto_mark_command(view_rec* view, uint16_t) {
    show_message(english_text(PROMPT_GOTO_MARK));
    int index = mark_index(read_prompt_char(english_text(PROMPT_GOTO_MARK)));
    if (index < 0) {
        show_status(view);
        return loop_step::go_on;
    }
    const mark_rec& mark = marks[index];
    // An unset mark leaves the prompt on the status row until it is next drawn.
    if (pos_is_none(mark.pos)) return loop_step::go_on;
    view->top = mark.pos;
    view->top_line = mark.line;
    ems_map(mark.pos.page);
    repaint_window(view);
    return loop_step::go_on;
}

// ---- Start line --------------------------------------------------------------

void go_to_start_line(view_rec* view) {
    if (settings.start_line == 0) return;
    show_message(english_text(MESSAGE_WAIT));
    jump_forward(view, settings.start_line - 1);
    settings.start_line = 0;
}
