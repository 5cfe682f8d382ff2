// The geometry of the text window, and the marks.
#pragma once

#include <cstdint>

#include "text/text_store.h"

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

// A mark: the top line when it was set. Unset while pos is none.
struct mark_rec {
    text_pos pos;
    line_number line;
};
inline constexpr int MARK_COUNT = 26;
extern mark_rec marks[MARK_COUNT];
void clear_marks();
