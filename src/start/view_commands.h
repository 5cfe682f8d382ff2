// The command loop's commands that move the view or show the file again:
// the movements (lines, half windows and windows, top and bottom, the
// held-key scrolls), the tab size and window width, and the marks.
#pragma once

#include <cstdint>

#include "start/commands.h"

// Which way a movement of the view goes.
enum class toward : uint8_t { end, start };

// How far a movement goes, and so which scroll moves the view.
enum class reach : uint8_t {
    none,           // nowhere: a code the command loop ignores
    line,           // exactly one line, whatever the key
    held_line,      // from a held key (an arrow or a conversion key, whose key word has no
                    // character) smoothly for as long as it stays down; otherwise one line
    smooth_window,  // up to a windowful, smoothly
    half_window,    // a jump of half the window's rows
    window,         // a jump of the window's rows
    whole_text,     // a jump to the first line or the last
};

struct movement_rec {
    toward way;
    reach how_far;
};
inline constexpr movement_rec NO_MOVEMENT{toward::end, reach::none};

// Moves the view as the movement says; key_word is the key that asked for it.
void move_view(view_rec* view, movement_rec movement, uint16_t key_word);

// To the last line, loading the rest of the file on the way (^G stops it):
// the loading message stands meanwhile, and the count is shown after.
loop_step bottom_command(view_rec* view, uint16_t key_word);

// The store, released by the caller, built again from the start of the
// input for the window as it now is: the view starts at line 1 and the
// marks are gone. Give up when not even the first line can be stored.
loop_step reload_view(view_rec* view);

// Show the file again from its start with the other tab size (4 and 8), or
// with the window 80 columns or the whole screen wide. Give up when the file
// cannot be stored again.
loop_step tab_command(view_rec* view, uint16_t key_word);
loop_step width_command(view_rec* view, uint16_t key_word);

// The window and the status row drawn again from the store, every cell of
// the screen brought back: text another program wrote over them goes away.
loop_step redraw_command(view_rec* view, uint16_t key_word);

// Ask for a letter, then remember the top line under it, or go back to it.
loop_step set_mark_command(view_rec* view, uint16_t key_word);
loop_step goto_mark_command(view_rec* view, uint16_t key_word);

// The start line asked for by the options, once, right after the file is
// first shown: the window moves there and the request is cleared.
void go_to_start_line(view_rec* view);
