#include "start/screen_resize.h"

#include "common/text_window.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/draw.h"
#include "screen/video_setup.h"
#include "text/file_record.h"
#include "text/loading.h"
#include "text/page_pool.h"

namespace {

// True when a stored line ends where it ends at any width: at a line end of
// the file or a form feed. A line cut at the window's edge does not.
bool ends_at_any_width(text_pos line) {
    return how_line_ends(line) != line_ending::other;
}

// How many lines of the file end before the view's top line: the same count
// finds the same line again in a store laid out for another width.
line_number file_lines_before_top(const view_rec* view) {
    line_number ends = 0;
    text_pos line = view->file->first_line;
    while (!pos_is_none(line) && !pos_equal(line, view->top)) {
        ems_map(line.page);
        if (ends_at_any_width(line)) ends++;
        line = line_next(line);
    }
    return ends;
}

void take_new_screen_size() {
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

void follow_in_view() {
    if (screen_resized_command(followed.view, KEY_SCREEN_RESIZED) == loop_step::give_up) {
        followed.failed = true;
    }
}

}  // namespace

void follow_resizes_in(view_rec* view) {
    followed = followed_rec{view, false};
    set_resize_follower(view != nullptr ? follow_in_view : nullptr);
}

bool resize_lost_view() {
    return followed.failed;
}

loop_step screen_resized_command(view_rec* view, uint16_t) {
    line_number ends = file_lines_before_top(view);
    take_new_screen_size();
    store_release();
    stream_rewind(view->file->stream);
    if (open_view(view, open_kind::reload) != 0) return loop_step::give_up;
    while (ends > 0) {
        const bool ended = ends_at_any_width(view->top);
        if (step_down(view) != 0) break;
        if (ended) ends--;
    }
    repaint_window(view);
    return loop_step::go_on;
}
