#include "start/screen_resize.h"

#include "common/settings.h"
#include "common/text_window.h"
#include "platform/bios.h"
#include "platform/code_page.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/draw.h"
#include "screen/video_setup.h"
#include "start/idle_loader.h"
#include "text/file_record.h"
#include "text/page_pool.h"

namespace {

// True when a stored line ends where it ends at any width: at a line end of
// the file or a form feed. A line cut at the window's edge does not.
bool ends_at_any_width(text_pos line) {
    return how_line_ends(line) != line_ending::other;
}

// Where the view's top stands in terms that hold at any width: the lines of
// the file before it, and the cells of its own line of the file that the
// rows before it hold.
struct top_place {
    line_number file_lines_before;
    uint32_t cells_before;
};

// The cells of text a stored line (mapped) holds: a row cut before a
// character that did not fit ends with a mark that is no text.
uint32_t row_cells(text_pos line) {
    const uint16_t width = line_length(line);
    if (width > 0 && line_text(line)[width - 1] == CODE_CONTINUED) return width - 1u;
    return width;
}

top_place place_of_top(const view_rec* view) {
    top_place place{0, 0};
    text_pos line = view->file->first_line;
    while (!pos_is_none(line) && !pos_equal(line, view->top)) {
        ems_map(line.page);
        if (ends_at_any_width(line)) {
            place.file_lines_before++;
            place.cells_before = 0;
        } else {
            place.cells_before += row_cells(line);
        }
        line = line_next(line);
    }
    return place;
}

// Makes the row at `place` of the text laid out anew the view's top: the
// row of that line of the file that holds the cell the old top began with,
// or the nearest before it that the input has at hand. The view stands at
// the first line, as a reload leaves it. Unlike stepping down, this goes
// past the last full window: the top stays the same line of the text even
// where the rows after the text's end are left blank.
void put_top_at(view_rec* view, top_place place) {
    text_pos line = view->top;
    line_number number = view->top_line;
    uint32_t cells = 0;
    while (!pos_is_none(line)) {
        ems_map(line.page);
        const bool ends = ends_at_any_width(line);
        const uint32_t cells_in_row = row_cells(line);
        if (place.file_lines_before == 0 && (ends || cells + cells_in_row > place.cells_before))
            break;
        const text_pos next = next_line_at_hand(view->file, line);
        if (pos_is_none(next)) break;
        if (place.file_lines_before > 0) {
            if (ends) place.file_lines_before--;
        } else {
            cells += cells_in_row;
        }
        line = next;
        number++;
    }
    view->top = line;
    view->top_line = number;
}

// The screen's size, and the cells of the characters whose width the
// terminal has just told (the machine's text code page), with which the
// text is laid out again.
void take_new_screen_size() {
    load_code_page();
    const auto width =
        static_cast<int16_t>(take_screen_size(static_cast<uint16_t>(text_window.win_cols)));
    set_text_window(0, text_window.win_top, static_cast<int16_t>(width - 1),
                    static_cast<int16_t>(screen_rows - 1));
}

// The view a dialog's resize lays out anew, while the command loop shows it.
struct followed_rec {
    view_rec* view;
    bool failed;  // it could not be stored again
};
followed_rec followed;

}  // namespace

void follow_resizes_in(view_rec* view) {
    followed = followed_rec{view, false};
}

void follow_resize_in_view() {
    if (screen_resized_command(followed.view, KEY_SCREEN_RESIZED) == loop_step::give_up) {
        followed.failed = true;
    }
}

void follow_resize_without_view() {
    load_code_page();
    settings.window_width = take_screen_size(settings.window_width);
}

void screen_resize_start() {
    followed = followed_rec{nullptr, false};
}

bool resize_lost_view() {
    return followed.failed;
}

loop_step screen_resized_command(view_rec* view, uint16_t) {
    const top_place place = place_of_top(view);
    take_new_screen_size();
    store_release();
    stream_rewind(view->file->stream);
    if (open_view(view, open_kind::reload) != 0) return loop_step::give_up;
    put_top_at(view, place);
    repaint_window(view);
    return loop_step::go_on;
}
