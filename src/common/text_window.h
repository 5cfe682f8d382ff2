// The geometry of the text window.
#pragma once

#include <cstdint>

// Rows and columns counted from 0 on the text screen. Set on entry to the
// command loop; afterwards only the width command changes left, right, cols.
struct text_window_rec {
    int16_t win_left;
    int16_t win_right;
    int16_t win_top;
    int16_t win_bottom;
    int16_t status_row;  // win_bottom + 1: status line and messages
    int16_t win_rows;
    int16_t win_cols;
};
extern text_window_rec text_window;

// True when the window has a text row above the status row: a screen of
// one row has the status row alone.
bool has_text_rows();
// The row a prompt asks on: the last text row, or the status row itself when
// there is no text row. Never above the screen's first row.
int16_t prompt_row();

// No window: every field 0 until the command loop sets it.
void text_window_start();

// The window from column left to right and row top to bottom - 1, with the
// status line on row bottom.
void set_text_window(int16_t left, int16_t top, int16_t right, int16_t bottom);
