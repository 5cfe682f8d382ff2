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

// True when a stored line ends a line of the file: its last cell is a line
// end, or the caret form of a form feed (which always ends a stored line).
// A line cut at the window's edge ends with none of these.
bool ends_file_line(text_pos line) {
    const uint8_t width = line_width(line);
    if (width == 0) return false;
    const uint8_t* text = line_text(line);
    const uint8_t last = text[width - 1];
    if (last == CODE_LF || last == CODE_CRLF) return true;
    return width >= 2 && text[width - 2] == CODE_CARET && last == 'L';
}

// How many lines of the file end before the view's top line: the same count
// finds the same line again in a store laid out for another width.
line_number file_lines_before_top(const view_rec* view) {
    line_number ends = 0;
    text_pos line = view->file->first_line;
    while (!pos_is_none(line) && !far_equal(line.line, view->top.line)) {
        ems_map(line.page);
        if (ends_file_line(line)) ends++;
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
        const bool ended = ends_file_line(view->top);
        if (step_down(view) != 0) break;
        if (ended) ends--;
    }
    repaint_window(view);
    return loop_step::go_on;
}
