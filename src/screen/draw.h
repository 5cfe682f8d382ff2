// Drawing stored lines and the status row.
#pragma once

#include <cstdint>

#include "text/text_store.h"

struct file_rec;

// Forgets the status row's last layout and count, as nothing has been drawn.
void draw_start();

void draw_line(uint16_t row, text_pos line);
void draw_line_highlighted(uint16_t row, text_pos line);
void repaint_window(view_rec* view);
void show_message(const char* text);
void show_line_count(file_rec* file);
// While a prompt stands on the status row's own row (a screen of one row has
// no other), the status row and its count are not drawn over it.
void cover_status_row(bool covered);
void show_status(view_rec* view);

// A note on the status row in the title's place, about the file shown (it
// is followed, it was read again). It stands through every draw of the row
// until it is taken back; is_dosv chooses its language at each draw.
struct status_note {
    const char* japanese;  // Shift-JIS
    const char* english;
};
// Draws the status row with the note, which stands from now on.
void show_status_note(view_rec* view, const status_note* note);
// Takes back the note, if one stands, and draws the status row with the title.
void drop_status_note(view_rec* view);
