// The idle loader: lines stored while the user is idle, the keyboard looked
// at between them, and the status row's count kept up with them.
#include "start/idle_loader.h"

#include "common/keymap.h"
#include "platform/bios.h"
#include "platform/ems.h"
#include "platform/keyboard.h"
#include "screen/draw.h"
#include "text/file_record.h"
#include "text/line_builder.h"
#include "text/page_pool.h"

namespace {

// The lines the idle loader stores between two looks for a key.
constexpr line_number IDLE_LINES_AT_ONCE = 16;

// How far the idle loader reads an input that the machine reads ahead only
// so far while the user is idle.
enum class idle_reading : uint8_t {
    bounded,  // as far as the machine keeps it: the user may never ask for more
    whole,    // on to its end: a command (following the end) asked for it
};

// True when the idle loader stops short of an input that goes on, until a
// command reads on; the first time, the count is shown again, marked.
bool idle_reading_held(file_rec* file, idle_reading reading) {
    if (reading != idle_reading::bounded || !input_goes_on(file) ||
        !stream_idle_reading_ends(file->stream)) {
        return false;
    }
    if (file->reading_held == 0) {
        file->reading_held = 1;
        show_line_count(file);
    }
    return true;
}

// The idle loader. With `until_change` it also ends once the text has grown
// or its input was replaced, for the caller to show that; without, the text
// grows on meanwhile and a replaced input is left for later.
idle_end load_until(file_rec* file, bool until_change, idle_reading reading) {
    saved_map mapping;
    ems_save_map(&mapping);
    idle_end end = idle_end::key;
    bool input_was_late = false;  // the last look found a slow input with nothing to give
    while (!key_waiting() && !key_down[SCAN_NO_CONVERT] && !key_down[SCAN_CONVERT] &&
           !pos_is_none(file->last_line)) {
        if (until_change && file->text_grew != 0) {
            end = idle_end::grown;
            break;
        }
        if (idle_reading_held(file, reading)) {
            wait_for_interrupt();
            continue;
        }
        ems_map(file->last_line.page);
        // A few lines at a time where they follow one another; a key is
        // looked for after each go. A slow pipe is waited for here, where a
        // key ends the wait, rather than in a read that only its writer ends.
        text_pos last = file->last_line;
        const bool stored = read_lines_on(file, &last, IDLE_LINES_AT_ONCE) != 0 ||
                            !pos_is_none(next_line_at_hand(file, file->last_line));
        // A text that has just ended short shows its count once more, marked.
        if (stored || file->ends_short != 0) show_line_count(file);
        if (stored) {
            // A line that came after a pause may belong in a window that
            // shows the end: the text has grown as a file's does.
            if (input_was_late) file->text_grew = 1;
            input_was_late = false;
            continue;
        }
        input_was_late = input_would_wait(file);
        const input_change change = look_at_input(file);
        if (change == input_change::replaced && until_change) {
            end = idle_end::restarted;
            break;
        }
        // The input has ended or is still to come: only a key, the input
        // growing or more of it coming ends the wait.
        if (change != input_change::grown) wait_for_interrupt();
    }
    ems_restore_map(&mapping);
    return end;
}

}  // namespace

int open_view(view_rec* view, open_kind kind) {
    view->top_line = 1;
    view->top = store_first_line(view->file, kind);
    if (pos_is_none(view->top)) return 1;
    repaint_window(view);
    return 0;
}

void load_while_idle(file_rec* file) {
    load_until(file, false, idle_reading::bounded);
}

idle_end load_until_change(file_rec* file) {
    return load_until(file, true, idle_reading::bounded);
}

idle_end follow_until_change(file_rec* file) {
    return load_until(file, true, idle_reading::whole);
}
