// Taking the screen over and giving it back as it was found.
#pragma once

#include <cstdint>

extern int16_t program_mode;  // the pager's video mode; -1 until the first video_enter
extern uint16_t screen_cols;  // columns of the pager's screen
extern uint16_t screen_rows;  // rows of the pager's screen
extern uint16_t saved_cursor_shape;
// 1 at start; cleared once the usage text or an option error has been printed,
// so that leaving the screen does not paint over that text.
extern uint16_t restore_screen;

// What this part's state holds at program start (for a machine started afresh).
void video_state_reset_for_start();
void video_enter();
void video_leave();
// The DOS/V test, made afresh at every call.
bool is_dosv();
