// The window over a growing file, and the command that follows its end.
#include "start/growing_file.h"

#include "platform/keyboard.h"
#include "screen/draw.h"
#include "start/screen_resize.h"
#include "start/view_commands.h"
#include "text/file_record.h"
#include "text/page_pool.h"

namespace {

// ファイルが縮んだか置き換わったので先頭から読み直しました
constexpr status_note NOTE_READ_AGAIN{
    "\x83t\x83@\x83\x43\x83\x8B\x82\xAA\x8Fk\x82\xF1\x82\xBE\x82\xA9\x92u\x82\xAB\x8A\xB7\x82\xED"
    "\x82\xC1\x82\xBD\x82\xCC\x82\xC5\x90\xE6\x93\xAA\x82\xA9\x82\xE7\x93\xC7\x82\xDD\x92\xBC\x82"
    "\xB5\x82\xDC\x82\xB5\x82\xBD",
    "The file shrank or was replaced: read again from its start"};
// ファイルの末尾を追っています (何かキーで止まります)
constexpr status_note NOTE_FOLLOWING{
    "\x83t\x83@\x83\x43\x83\x8B\x82\xCC\x96\x96\x94\xF6\x82\xF0\x92\xC7\x82\xC1\x82\xC4\x82\xA2\x82"
    "\xDC\x82\xB7 (\x89\xBD\x82\xA9\x83L\x81[\x82\xC5\x8E~\x82\xDC\x82\xE8\x82\xDC\x82\xB7)",
    "Following the end of the file (any key stops)"};

// The input from its start again, and the note that says so.
loop_step read_again(view_rec* view) {
    store_release();
    if (reload_view(view) != loop_step::go_on) return loop_step::give_up;
    show_status_note(view, &NOTE_READ_AGAIN);
    return loop_step::go_on;
}

// A window that shows the end of a text that has grown: its last rows, or
// its blank ones, are what changed, and its view knew no line after them.
void show_growth(view_rec* view) {
    view->file->text_grew = 0;
    if (pos_is_none(view->below)) repaint_window(view);
}

// The view to the end of the text, reading on as far as it goes, unless a
// key comes first: that key is left waiting, to end the following.
void go_to_end(view_rec* view) {
    show_growth(view);
    while (!key_waiting() && step_down(view) == 0) {
    }
    repaint_window(view);
}

}  // namespace

loop_step show_input_change(view_rec* view, idle_end change) {
    if (change == idle_end::restarted) return read_again(view);
    show_growth(view);
    return loop_step::go_on;
}

loop_step follow_command(view_rec* view, uint16_t) {
    file_rec* file = view->file;
    show_status_note(view, &NOTE_FOLLOWING);
    for (;;) {
        go_to_end(view);
        const idle_end change = follow_until_change(file);
        loop_step step = loop_step::go_on;
        if (change == idle_end::restarted) {
            step = read_again(view);  // its note stands from now on
        } else if (change == idle_end::key) {
            // Any key ends the following, or a full store does; a change of
            // the screen's size is no key: laid out anew, the end is followed on.
            if (!key_waiting() || read_key() != KEY_SCREEN_RESIZED) break;
            step = screen_resized_command(view, KEY_SCREEN_RESIZED);
        }
        if (step != loop_step::go_on) return step;
    }
    drop_status_note(view);
    return loop_step::go_on;
}
