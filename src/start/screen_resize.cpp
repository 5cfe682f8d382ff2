#include "start/screen_resize.h"

#include "common/text_window.h"
#include "platform/bios.h"
#include "platform/dos.h"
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
    const bool full_width = text_window.win_cols >= static_cast<int16_t>(screen_cols);
    set_video_mode(static_cast<uint8_t>(program_mode));
    screen_cols = bios_columns();
    screen_rows = static_cast<uint16_t>(bios_last_row() + 1);

    const int16_t cols = static_cast<int16_t>(screen_cols);
    const int16_t width = full_width || text_window.win_cols > cols ? cols : text_window.win_cols;
    set_text_window(0, text_window.win_top, static_cast<int16_t>(width - 1),
                    static_cast<int16_t>(screen_rows - 1));
}

}  // namespace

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
