// Screen output primitives: cells written into the video buffer (DOS/V's
// shadow buffer or the text memory, whichever the platform names), then the
// real screen brought up to date for exactly those cells.
#include "screen/output.h"

#include <cstring>
#include <array>  // std::size, without <iterator>'s C library

#include "platform/bios.h"
#include "platform/code_page.h"
#include "platform/video.h"

glyph_entry glyph_table[32];
static_assert(std::size(glyph_table) == 0x20);

void output_start() {
    for (glyph_entry& entry : glyph_table) entry = glyph_entry{0, 0};
}

namespace {

constexpr char DIGITS[] = "0123456789";
static_assert(std::size(DIGITS) == 11);

constexpr uint16_t CELL_BYTES = 2;

// The part of a NUL-terminated text written when at most `most_cells` cells
// are: its bytes and the cells they take.
struct text_part {
    uint16_t bytes;
    uint16_t cells;
};

// The rest of measure from `part` on, counting bytes and cells apart.
[[gnu::noinline]] text_part measure_apart(const uint8_t* text, text_part part,
                                         uint16_t most_cells) {
    for (;;) {
        const uint8_t* at = text + part.bytes;
        if (at[0] == 0 || part.cells >= most_cells) return part;
        const uint16_t bytes = at[0] >= 0x20 ? character_bytes(at) : uint16_t{1};
        const uint16_t cells = character_cells(at, bytes);
        if (most_cells - part.cells < cells) return part;
        part.bytes = static_cast<uint16_t>(part.bytes + bytes);
        part.cells = static_cast<uint16_t>(part.cells + cells);
    }
}

// The text is walked by characters, a control code being one of one byte;
// a character that would not fit whole is left out. Single-byte characters,
// a cell each, are counted by one count; from the first longer character
// on, measure_apart counts bytes and cells apart.
text_part measure(const uint8_t* text, uint16_t most_cells) {
    uint16_t bytes = 0;
    for (;;) {
        const uint8_t c = text[bytes];
        if (c == 0 || bytes >= most_cells) return text_part{bytes, bytes};
        if (c >= 0x20 && is_lead_byte(c) && text[bytes + 1] != 0) {
            return measure_apart(text, text_part{bytes, bytes}, most_cells);
        }
        bytes++;
    }
}

// Writes the cells of `count` bytes of text from `cells` on. Every byte is
// one cell: a control code through the glyph table, any other byte (the
// trail byte of a double-byte character included) with the attribute.
void write_cells(uint8_t* cells, const uint8_t* text, uint16_t count, uint8_t attr) {
    for (uint16_t i = 0; i < count; i++, cells += CELL_BYTES) {
        uint8_t c = text[i];
        if (c < 0x20) {
            cells[0] = glyph_table[c].glyph;
            cells[1] = glyph_table[c].attr;
            continue;
        }
        cells[0] = c;
        cells[1] = attr;
        if (i + 1 < count && is_lead_byte(c)) {
            cells += CELL_BYTES;
            cells[0] = text[++i];
            cells[1] = attr;
        }
    }
}

// ---- The screen's edge --------------------------------------------------------
//
// Whatever a caller computes, no cell is written, copied or refreshed outside
// the screen: a cell that lies outside it (a row or column past the edge, a
// negative one that wrapped) is refused, and a run of cells stops at the
// screen's last cell. Callers keep their text within its row; this is the
// floor under every machine's video buffer.

uint32_t screen_cells() {
    return static_cast<uint32_t>(bios_columns()) * (static_cast<uint32_t>(bios_last_row()) + 1);
}

// How many of `count` cells from cell index `first` lie on the screen.
uint16_t cells_on_screen(uint32_t first, uint16_t count) {
    uint32_t total = screen_cells();
    if (first >= total) return 0;
    uint32_t room = total - first;
    return room < count ? static_cast<uint16_t>(room) : count;
}

// The same from a column and a row: none when either is past the screen.
uint16_t cells_on_screen(uint16_t column, uint16_t row, uint16_t count) {
    if (column >= bios_columns()) return 0;
    return cells_on_screen(static_cast<uint32_t>(row) * bios_columns() + column, count);
}

uint16_t put_cells(uint16_t column, uint16_t row, const uint8_t* text, uint16_t attr_word,
                   uint16_t most_cells) {
    most_cells = cells_on_screen(column, row, most_cells);
    const text_part part = measure(text, most_cells);
    if (part.cells == 0) return 0;
    far_addr start = cell_address(column, row);
    write_cells(far_bytes(start, static_cast<uint16_t>(part.cells * CELL_BYTES)), text, part.bytes,
                static_cast<uint8_t>(attr_word));
    if ((attr_word & ATTR_NO_REFRESH) == 0) update_real_screen(start, part.cells);
    return part.cells;
}

far_addr first_cell_of(uint16_t cell_index) {
    return far_add(get_video_buffer(TEXT_MEMORY), static_cast<uint16_t>(cell_index * CELL_BYTES));
}

void write_cell(uint8_t* at, uint16_t cell) {
    at[0] = static_cast<uint8_t>(cell);
    at[1] = static_cast<uint8_t>(cell >> 8);
}

char* write_digits(uint32_t value, char* buffer) {
    if (value >= 10) buffer = write_digits(value / 10, buffer);
    *buffer = DIGITS[value % 10];
    return buffer + 1;
}

}  // namespace

far_addr cell_address(uint16_t column, uint16_t row) {
    uint16_t cell = static_cast<uint16_t>(row * bios_columns() + column);
    return first_cell_of(cell);
}

uint16_t put_string(uint16_t column, uint16_t row, const char* text, uint16_t attr_word) {
    return put_cells(column, row, reinterpret_cast<const uint8_t*>(text), attr_word, UINT16_MAX);
}

uint16_t put_far_string(uint16_t column, uint16_t row, const uint8_t* text, uint16_t attr_word) {
    return put_cells(column, row, text, attr_word, UINT16_MAX);
}

uint16_t put_string_within(uint16_t column, uint16_t row, const char* text, uint16_t attr_word,
                           uint16_t most_cells) {
    return put_cells(column, row, reinterpret_cast<const uint8_t*>(text), attr_word, most_cells);
}

void recolour_cells(uint16_t column, uint16_t row, const uint8_t* text, uint16_t count,
                    uint8_t attr) {
    count = cells_on_screen(column, row, count);
    if (count == 0) return;
    uint8_t* cells = far_bytes(cell_address(column, row), static_cast<uint16_t>(count * CELL_BYTES));
    for (uint16_t i = 0; i < count; i++) {
        if (text[i] >= 0x20) cells[i * CELL_BYTES + 1] = attr;
    }
}

void refresh_cells(uint16_t column, uint16_t row, uint16_t count) {
    count = cells_on_screen(column, row, count);
    if (count == 0) return;
    update_real_screen(cell_address(column, row), count);
}

void save_cells(uint8_t* destination, uint16_t count, uint16_t first_cell) {
    count = cells_on_screen(first_cell, count);
    if (count == 0) return;
    uint16_t bytes = static_cast<uint16_t>(count * CELL_BYTES);
    std::memcpy(destination, far_bytes(first_cell_of(first_cell), bytes), bytes);
}

void restore_cells(const uint8_t* source, uint16_t count, uint16_t first_cell) {
    count = cells_on_screen(first_cell, count);
    if (count == 0) return;
    far_addr start = first_cell_of(first_cell);
    uint16_t bytes = static_cast<uint16_t>(count * CELL_BYTES);
    std::memcpy(far_bytes(start, bytes), source, bytes);
    update_real_screen(start, count);
}

void put_bar(uint16_t column, uint16_t row, uint16_t middle_count, uint16_t left_cell,
             uint16_t middle_cell, uint16_t right_cell, int refresh) {
    const auto whole = static_cast<uint16_t>(middle_count + 2);
    uint16_t count = cells_on_screen(column, row, whole);
    if (count == 0) return;
    far_addr start = cell_address(column, row);
    uint8_t* cells = far_bytes(start, static_cast<uint16_t>(count * CELL_BYTES));
    for (uint16_t i = 0; i < count; i++) {
        uint16_t cell = i == 0 ? left_cell : i + 1 == whole ? right_cell : middle_cell;
        write_cell(cells + i * CELL_BYTES, cell);
    }
    if (refresh != 0) update_real_screen(start, count);
}

char* format_unsigned(uint32_t value, char* buffer) {
    char* end = write_digits(value, buffer);
    *end = 0;
    return end;
}

void set_glyph(uint16_t code, uint16_t glyph, uint16_t attr) {
    if (code >= std::size(glyph_table)) return;
    glyph_table[code] = glyph_entry{static_cast<uint8_t>(glyph), static_cast<uint8_t>(attr)};
}
