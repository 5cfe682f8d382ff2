// The cells of a PC's video buffer, as the emulated PC and the DOS machine
// write them: two bytes a cell, the character byte and then the attribute,
// row after row with no gap from the buffer's first byte. Each machine finds
// its buffer (DOS/V's shadow buffer or the text memory) and the screen's
// size its own way and hands them here; writing is plain memory, as a
// program's own writes into the buffer are. Not for the host, whose cells
// are its own.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/screen_edge.h"
#include "platform/video.h"

// The video buffer as one call sees it.
struct text_cell_buffer {
    uint8_t* cells;         // the first cell's character byte
    uint32_t screen_cells;  // the screen's cells: no call writes or reads past them
};

inline constexpr uint32_t TEXT_CELL_BYTES = 2;
static_assert(SAVED_CELL_BYTES >= TEXT_CELL_BYTES, "a saved cell holds the cell's two bytes");

// Each of the text's bytes is one cell: the byte, then `attr`.
inline void put_text_bytes(const text_cell_buffer& buffer, uint32_t first_cell, const uint8_t* text,
                           uint16_t length, uint8_t attr) {
    const uint16_t count = cells_on_screen(first_cell, length, buffer.screen_cells);
    if (count == 0) return;
    uint8_t* cell = buffer.cells + first_cell * TEXT_CELL_BYTES;
    for (uint16_t i = 0; i < count; i++, cell += TEXT_CELL_BYTES) {
        cell[0] = text[i];
        cell[1] = attr;
    }
}

inline void put_glyph_bytes(const text_cell_buffer& buffer, uint32_t first_cell, uint8_t glyph,
                            uint16_t count, uint8_t attr) {
    count = cells_on_screen(first_cell, count, buffer.screen_cells);
    if (count == 0) return;
    uint8_t* cell = buffer.cells + first_cell * TEXT_CELL_BYTES;
    for (uint16_t i = 0; i < count; i++, cell += TEXT_CELL_BYTES) {
        cell[0] = glyph;
        cell[1] = attr;
    }
}

inline void set_attribute_bytes(const text_cell_buffer& buffer, uint32_t first_cell, uint16_t count,
                                uint8_t attr) {
    count = cells_on_screen(first_cell, count, buffer.screen_cells);
    if (count == 0) return;
    uint8_t* cell = buffer.cells + first_cell * TEXT_CELL_BYTES;
    for (uint16_t i = 0; i < count; i++, cell += TEXT_CELL_BYTES) cell[1] = attr;
}

// A saved cell is its two bytes as they stand.
inline void save_cell_bytes(const text_cell_buffer& buffer, uint8_t* destination,
                            uint32_t first_cell, uint16_t count) {
    count = cells_on_screen(first_cell, count, buffer.screen_cells);
    if (count == 0) return;
    std::memcpy(destination, buffer.cells + first_cell * TEXT_CELL_BYTES, count * TEXT_CELL_BYTES);
}

inline void restore_cell_bytes(const text_cell_buffer& buffer, const uint8_t* source,
                               uint32_t first_cell, uint16_t count) {
    count = cells_on_screen(first_cell, count, buffer.screen_cells);
    if (count == 0) return;
    std::memcpy(buffer.cells + first_cell * TEXT_CELL_BYTES, source, count * TEXT_CELL_BYTES);
}
