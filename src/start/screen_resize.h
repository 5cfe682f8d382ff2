// Following a screen that changed its size (a terminal window resized).
#pragma once

#include "start/commands.h"

// Takes the screen's new size, lays the text out again for the new window
// width and keeps the same line of the file at the top of the window. A
// window as wide as the screen stays as wide as the screen; a narrower one
// keeps its width where it still fits. The marks are cleared, as with any
// reload. Gives up when the file cannot be stored again.
loop_step screen_resized_command(view_rec* view, uint16_t key_word);

// While a view is shown, a dialog that reads a resize has the view laid out
// anew at once (screen_resized_command) before it draws itself again; null
// ends that. resize_lost_view tells whether such a layout gave up.
void follow_resizes_in(view_rec* view);
bool resize_lost_view();
