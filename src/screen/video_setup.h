// Taking the screen over and giving it back as it was found.
#pragma once

#include <cstdint>

// The pager's screen. video_enter writes all but restore_screen; the video
// mode option and a resize write the mode and the size again.
extern int16_t program_mode;         // the pager's video mode; -1 until the first video_enter
extern uint16_t screen_cols;         // columns of the pager's screen
extern uint16_t screen_rows;         // rows of the pager's screen
extern uint16_t saved_cursor_shape;  // found by video_enter; for prompts and for leaving
// 1 at start; cleared once the usage text, an option error or a text that fits
// on one screen has been printed,
// so that leaving the screen does not paint over that text.
extern uint16_t restore_screen;

// No screen taken over yet, nothing found or saved, and the screen to be
// restored on leaving.
void video_state_start();
void video_enter();
void video_leave();
// The DOS/V test, made afresh at every call.
bool is_dosv();
// An own text in the language the DOS/V test gives: the Japanese version
// (Shift-JIS) under DOS/V, else the English one, as own_text gives it.
const char* in_language(const char* japanese, const char* english);
// An own text that has no Japanese version (ASCII, or code page 437's box
// characters), as own_text gives it.
const char* english_text(const char* text);

// Takes the screen's size after it changed (KEY_SCREEN_RESIZED): the pager's
// mode set again, which clears the screen, and screen_cols and screen_rows
// read back. Returns the width a window of `width` columns gets: a window as
// wide as the screen stays as wide as the screen, a narrower one keeps its
// width where it still fits.
uint16_t take_screen_size(uint16_t width);
