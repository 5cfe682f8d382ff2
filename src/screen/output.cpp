// Screen output primitives: cells put into the video buffer (DOS/V's shadow
// buffer or the text memory, whichever the platform names) by the machine's
// cell calls, then the real screen brought up to date for exactly those
// cells.
#include "screen/output.h"

#include <array>  // std::size, without <iterator>'s C library

#include "platform/bios.h"
#include "platform/screen_edge.h"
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

// The bytes of a cell in the video buffer's addresses, as update_real_screen
// and show_cell_style take them.
constexpr uint16_t CELL_BYTES = 2;

far_addr first_cell_of(uint32_t cell_index) {
    return far_add(get_video_buffer(TEXT_MEMORY), static_cast<uint16_t>(cell_index * CELL_BYTES));
}

// The part of a NUL-terminated text written when at most `most_cells` cells
// are: its bytes and the cells they take.
struct text_part {
    uint16_t bytes;
    uint16_t cells;
};

// The rest of measure from `part` on, counting bytes and cells apart. A
// joining character takes no cell: it is written with the character before
// it, also when that one fills the last cell.
[[gnu::noinline]] text_part measure_apart(const uint8_t* text, text_part part,
                                          uint16_t most_cells) {
    for (;;) {
        const uint8_t* at = text + part.bytes;
        if (at[0] == 0) return part;
        const uint16_t bytes = at[0] >= 0x20 ? character_bytes(at) : uint16_t{1};
        const uint16_t cells = character_cells(at, bytes);
        if (most_cells - part.cells < cells) return part;
        part.bytes = static_cast<uint16_t>(part.bytes + bytes);
        part.cells = static_cast<uint16_t>(part.cells + cells);
    }
}

// True when the byte is a character of one byte and one cell by itself: a
// control code, ASCII, and on the DOS code page any byte but a lead byte.
// On UTF-8 a byte above 7Fh begins a longer character or is one of no
// character, whose cells are the replacement character's.
bool single_cell_byte(uint8_t c) {
    if (c < 0x80) return true;
    return !text_is_utf8() && !is_lead_byte(c);
}

// The text is walked by characters, a control code being one of one byte;
// a character that would not fit whole is left out. Single-byte characters,
// a cell each, are counted by one count; from the first other character
// on, measure_apart counts bytes and cells apart.
text_part measure(const uint8_t* text, uint16_t most_cells) {
    uint16_t bytes = 0;
    for (;;) {
        const uint8_t c = text[bytes];
        if (c == 0) return text_part{bytes, bytes};
        if (!single_cell_byte(c) && (text_is_utf8() || text[bytes + 1] != 0)) {
            return measure_apart(text, text_part{bytes, bytes}, most_cells);
        }
        if (bytes >= most_cells) return text_part{bytes, bytes};
        bytes++;
    }
}

// Writes the cells of `count` bytes of text from cell index `first` on,
// walked by characters as measure walks them: a control code as its glyph
// in the glyph's attribute, a cell of its own; any other character (a
// double-byte one with its trail byte) in `attr`, in the cells it takes;
// the runs between control codes in one call each.
void write_cells(uint32_t first, const uint8_t* text, uint16_t count, uint8_t attr) {
    uint16_t run_start = 0;
    uint32_t run_cell = first;
    uint32_t cell = first;
    uint16_t i = 0;
    while (i < count) {
        const uint8_t c = text[i];
        if (c < 0x20) {
            if (i > run_start) {
                put_text_cells(run_cell, text + run_start, static_cast<uint16_t>(i - run_start),
                               attr);
            }
            put_glyph_cells(cell, glyph_table[c].glyph, 1, glyph_table[c].attr);
            run_start = ++i;
            run_cell = ++cell;
            continue;
        }
        if (single_cell_byte(c)) {
            i++;
            cell++;
            continue;
        }
        const uint16_t bytes = character_bytes_within(text + i, static_cast<uint16_t>(count - i));
        cell += character_cells(text + i, bytes);
        i = static_cast<uint16_t>(i + bytes);
    }
    if (i > run_start) {
        put_text_cells(run_cell, text + run_start, static_cast<uint16_t>(i - run_start), attr);
    }
}

// ---- The screen's edge --------------------------------------------------------
//
// Whatever a caller computes, no cell is written, copied or refreshed outside
// the screen. The machine's cell calls keep to it (screen_edge.h); here the
// same rule cuts a string before it is measured, so that a double-byte
// character never splits at the screen's end, and cuts each refresh. A start
// column past its row's end is refused here, where rows and columns are
// still apart. Callers keep their text within its row.

uint32_t screen_cells() {
    return static_cast<uint32_t>(bios_columns()) * (static_cast<uint32_t>(bios_last_row()) + 1);
}

// How many of `count` cells from cell index `first` lie on the screen.
uint16_t run_on_screen(uint32_t first, uint16_t count) {
    return cells_on_screen(first, count, screen_cells());
}

// The same from a column and a row: none when either is past the screen.
uint16_t run_on_screen(uint16_t column, uint16_t row, uint16_t count) {
    if (column >= bios_columns()) return 0;
    return run_on_screen(static_cast<uint32_t>(row) * bios_columns() + column, count);
}

// The index of the cell at a column and a row.
uint32_t cell_index(uint16_t column, uint16_t row) {
    return static_cast<uint16_t>(row * bios_columns() + column);
}

uint16_t put_cells(uint16_t column, uint16_t row, const uint8_t* text, uint16_t attr_word,
                   uint16_t most_cells) {
    most_cells = run_on_screen(column, row, most_cells);
    const text_part part = measure(text, most_cells);
    if (part.cells == 0) return 0;
    const uint32_t first = cell_index(column, row);
    write_cells(first, text, part.bytes, static_cast<uint8_t>(attr_word));
    if ((attr_word & ATTR_NO_REFRESH) == 0) update_real_screen(first_cell_of(first), part.cells);
    return part.cells;
}

uint8_t low_byte_of(uint16_t cell) {
    return static_cast<uint8_t>(cell);
}
uint8_t high_byte_of(uint16_t cell) {
    return static_cast<uint8_t>(cell >> 8);
}

char* write_digits(uint32_t value, char* buffer) {
    if (value >= 10) buffer = write_digits(value / 10, buffer);
    *buffer = DIGITS[value % 10];
    return buffer + 1;
}

}  // namespace

far_addr cell_address(uint16_t column, uint16_t row) {
    return first_cell_of(cell_index(column, row));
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
    count = run_on_screen(column, row, count);
    if (count == 0) return;
    const uint32_t first = cell_index(column, row);
    // On the DOS code page every byte is a cell, a trail byte too; on UTF-8
    // the walk steps a character at a time, a code being one of one byte.
    const bool by_characters = text_is_utf8();
    uint16_t at = 0;
    uint16_t cell = 0;
    while (cell < count) {
        while (cell < count && text[at] < 0x20) {
            if (text[at] == 0) return;
            at++;
            cell++;
        }
        const uint16_t from = cell;
        while (cell < count && text[at] >= 0x20) {
            const uint16_t bytes = by_characters ? character_bytes(text + at) : uint16_t{1};
            cell = static_cast<uint16_t>(
                cell + (by_characters ? character_cells(text + at, bytes) : uint16_t{1}));
            at = static_cast<uint16_t>(at + bytes);
        }
        const uint16_t end = cell < count ? cell : count;
        if (end > from) set_cell_attributes(first + from, static_cast<uint16_t>(end - from), attr);
    }
}

void refresh_cells(uint16_t column, uint16_t row, uint16_t count) {
    count = run_on_screen(column, row, count);
    if (count == 0) return;
    update_real_screen(cell_address(column, row), count);
}

void save_cells(uint8_t* destination, uint16_t count, uint16_t first_cell) {
    count = run_on_screen(first_cell, count);
    if (count == 0) return;
    save_screen_cells(destination, first_cell, count);
}

void restore_cells(const uint8_t* source, uint16_t count, uint16_t first_cell) {
    count = run_on_screen(first_cell, count);
    if (count == 0) return;
    restore_screen_cells(source, first_cell, count);
    update_real_screen(first_cell_of(first_cell), count);
}

void put_bar(uint16_t column, uint16_t row, uint16_t middle_count, uint16_t left_cell,
             uint16_t middle_cell, uint16_t right_cell, int refresh) {
    const auto whole = static_cast<uint16_t>(middle_count + 2);
    uint16_t count = run_on_screen(column, row, whole);
    if (count == 0) return;
    const uint32_t first = cell_index(column, row);
    put_glyph_cells(first, low_byte_of(left_cell), 1, high_byte_of(left_cell));
    put_glyph_cells(first + 1, low_byte_of(middle_cell), middle_count, high_byte_of(middle_cell));
    put_glyph_cells(first + whole - 1, low_byte_of(right_cell), 1, high_byte_of(right_cell));
    if (refresh != 0) update_real_screen(first_cell_of(first), count);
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
