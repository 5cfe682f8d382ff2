/*
 * Derives the shared window record from four edges; the row queries read that record, so they
 * follow the latest call.
 */
#include "common/text_window.h"

text_window_rec text_window;

void text_window_start() {
    text_window = text_window_rec{};
}

bool has_text_rows() {
    return text_window.win_rows > 0;
}

int16_t prompt_row() {
    if (has_text_rows()) return static_cast<int16_t>(text_window.status_row - 1);
    return text_window.status_row > 0 ? text_window.status_row : 0;
}

void set_text_window(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    text_window.win_left = left;
    text_window.win_right = right;
    text_window.win_top = top;
    text_window.win_bottom = static_cast<int16_t>(bottom - 1);
    text_window.status_row = bottom;
    // Both end rows count: top 0 and bottom 24 give win_bottom 23 and 24 rows, while bottom 0
    // gives none.
    text_window.win_rows = static_cast<int16_t>(text_window.win_bottom - top + 1);
    text_window.win_cols = static_cast<int16_t>(right - left + 1);
}
