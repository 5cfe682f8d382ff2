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
void show_status(view_rec* view);
