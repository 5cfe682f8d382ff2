// The command loop's commands that move the view or show the file again:
// lines, half windows and windows, top and bottom, the held-key scrolls,
// the tab size and window width, and the marks.
#pragma once

#include <cstdint>

#include "start/commands.h"

// A line down or up: held (an arrow or a conversion key, whose key word has
// no character) it scrolls smoothly for as long as the key stays down;
// otherwise one line.
loop_step line_down_command(view_rec* view, uint16_t key_word);
loop_step line_up_command(view_rec* view, uint16_t key_word);
// Exactly one line, whatever the key.
loop_step enter_command(view_rec* view, uint16_t key_word);
loop_step backspace_command(view_rec* view, uint16_t key_word);

loop_step page_up_command(view_rec* view, uint16_t key_word);
loop_step page_down_command(view_rec* view, uint16_t key_word);
loop_step half_up_command(view_rec* view, uint16_t key_word);
loop_step half_down_command(view_rec* view, uint16_t key_word);
loop_step smooth_down_command(view_rec* view, uint16_t key_word);
loop_step smooth_up_command(view_rec* view, uint16_t key_word);
// To the first line; to the last, loading the rest on the way (^G stops it).
loop_step top_command(view_rec* view, uint16_t key_word);
loop_step bottom_command(view_rec* view, uint16_t key_word);

// Show the file again from its start with the other tab size (4 and 8), or
// with the window 80 columns or the whole screen wide. Give up when the file
// cannot be stored again.
loop_step tab_command(view_rec* view, uint16_t key_word);
loop_step width_command(view_rec* view, uint16_t key_word);

// Ask for a letter, then remember the top line under it, or go back to it.
loop_step set_mark_command(view_rec* view, uint16_t key_word);
loop_step goto_mark_command(view_rec* view, uint16_t key_word);

// The start line asked for by the options, once, right after the file is
// first shown: the window moves there and the request is cleared.
void go_to_start_line(view_rec* view);
