// Screen output primitives: cells put into the video buffer through the
// machine's cell calls, then the real screen brought up to date. Control
// codes go through the glyph table; every other character takes the cells
// the text code page gives it, a wide one two adjacent cells.
#pragma once

#include <cstdint>

#include "platform/code_page.h"
#include "platform/far_memory.h"

struct glyph_entry {
    uint8_t glyph;  // the character written into the cell
    uint8_t attr;   // the attribute written (the caller's is not used)
};
// Written by set_glyph (the options and the command loop); read by every output.
extern glyph_entry glyph_table[32];
// Every glyph entry 0 until the options and the command loop set them.
void output_start();

// Bit of the attribute word's high byte that leaves the real screen unrefreshed.
inline constexpr uint16_t ATTR_NO_REFRESH = 0x8000;

// No primitive writes, copies or refreshes a cell outside the screen: a
// start past the screen (a column past the row's end, a row past the last,
// a negative one) writes nothing, and a run of cells ends at the screen's
// last cell. Within the screen a string carries on into the next row;
// keeping it within its row is the caller's duty.
far_addr cell_address(uint16_t column, uint16_t row);
uint16_t put_string(uint16_t column, uint16_t row, const char* text, uint16_t attr_word);
uint16_t put_far_string(uint16_t column, uint16_t row, const uint8_t* text, uint16_t attr_word);
// As put_string, but writes at most `most_cells` cells; a double-byte
// character that would not fit whole is left out with the rest.
uint16_t put_string_within(uint16_t column, uint16_t row, const char* text, uint16_t attr_word,
                           uint16_t most_cells);
// Gives the cells of characters among the `count` cells of `text` drawn
// from `column` on the attribute `attr`; cells of codes keep their glyph's.
// The real screen is not refreshed.
void recolour_cells(uint16_t column, uint16_t row, const uint8_t* text, uint16_t count,
                    uint8_t attr);
void refresh_cells(uint16_t column, uint16_t row, uint16_t count);
void save_cells(uint8_t* destination, uint16_t count, uint16_t first_cell);
void restore_cells(const uint8_t* source, uint16_t count, uint16_t first_cell);
// A cell is the character in the low byte and the attribute in the high byte.
void put_bar(uint16_t column, uint16_t row, uint16_t middle_count, uint16_t left_cell,
             uint16_t middle_cell, uint16_t right_cell, int refresh);
// Decimal digits of value and a NUL into buffer (11 bytes suffice); returns
// the address of the NUL.
char* format_unsigned(uint32_t value, char* buffer);
void set_glyph(uint16_t code, uint16_t glyph, uint16_t attr);
