// Moving the view through the text: single steps of one line, smooth scrolls
// (a windowful, or for as long as a key is held) and jumps.
//
// A single step scrolls the text rows by one row and draws the one line that
// came into view. A smooth scroll repeats such steps over the text rows and
// the status row together, each paced as settings.scroll_wait says (below 0
// the vertical retrace, above 0 the BIOS event wait of that many
// microseconds, 0 no wait); the status row is written afresh when it ends,
// and no event wait is left running after it. A jump moves the view without
// drawing and then repaints the window once.
#pragma once

#include <cstdint>

#include "text/text_store.h"

// A jump count that means as far as the text goes, however long it is.
inline constexpr line_number JUMP_ALL = 0xFFFFFFFF;

// One line towards the end: 0 when moved, 1 when no line follows bottom (the
// screen is left as it is).
int scroll_line_forward(view_rec* view);
// One line towards the start: 0 when moved, 1 when top is the first line.
int scroll_line_back(view_rec* view);

// The smooth scrolls are driven by the key with scan code `scan`: its
// typematic repeats that pile up meanwhile are thrown away at each step, and
// any other key typed meanwhile waits for the command loop.

// Up to a windowful, smoothly. The forward one does nothing right after the
// conversion or non-conversion key went down or up (last_scan).
void smooth_page_forward(view_rec* view, uint8_t scan);
void smooth_page_back(view_rec* view, uint8_t scan);

// For as long as the key stays down (key_down). A key already let go moves
// nothing and draws nothing.
void smooth_hold_forward(view_rec* view, uint8_t scan);
void smooth_hold_back(view_rec* view, uint8_t scan);

// Up to `lines` lines towards the end (stopping at the end of the text, or
// when ^G is typed: other keys typed meanwhile are thrown away), then the
// window is repainted.
void jump_forward(view_rec* view, line_number lines);
// Up to `lines` lines towards the start, then the window is repainted.
void jump_back(view_rec* view, line_number lines);
