// Following a screen that changed its size (a terminal window resized), or
// a terminal that has told how many cells the characters of uncertain
// width take (the machine's text code page), which changes the layout as a
// new size does.
#pragma once

#include "start/commands.h"

// Takes the screen's new size and the text code page, lays the text out
// again for the new window width and keeps the same line of the file at the
// top of the window. A window as wide as the screen stays as wide as the
// screen; a narrower one keeps its width where it still fits. The marks are
// cleared, as with any reload. Gives up when the file cannot be stored again.
loop_step screen_resized_command(view_rec* view, uint16_t key_word);

// The view shown while the command loop runs (null ends that), for the
// dialogs over it to follow a resize in: follow_resize_in_view is their
// follower, which lays the view out anew at once (screen_resized_command)
// before the dialog draws itself again. resize_lost_view tells whether such
// a layout gave up.
void follow_resizes_in(view_rec* view);
void follow_resize_in_view();
bool resize_lost_view();

// The follower of a dialog shown before any file (the question for a name,
// the file selector at start): the new size is taken and the window width
// of the settings follows it, for the view that comes after.
void follow_resize_without_view();

// No view followed and none lost.
void screen_resize_start();
