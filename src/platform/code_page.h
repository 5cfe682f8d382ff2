// The text code page: how the bytes of the text make characters, and how
// many cells each character takes on the screen.
//
// A character of the text is one to four bytes; its first byte alone says
// how many. It takes zero, one or two cells. Every walk of the core over
// text (building lines, drawing, the status row, the matcher, the line
// editor, completion, the selector) steps a character at a time through
// these calls, and keeps its byte offset apart from its cell column.
//
// The DOS code page is the one in force: a lead byte of DOS's DBCS table
// and the byte after it are one character of two bytes and two cells, any
// other byte is a character of one byte and one cell. So on this code page
// a character takes one cell for each of its bytes, and a run of whole
// characters as many cells as it has bytes.
//
// The table is filled from DOS's DBCS table when the screen is taken over
// (load_code_page, common/code_page.cpp), since DOS/V may be switched on or
// off meanwhile; until then every byte is a character of its own.
#pragma once

#include <cstdint>

// The most bytes one character takes.
constexpr uint16_t CHARACTER_BYTES_MOST = 4;

// character_lengths[v + 1] is the length in bytes of a character whose
// first byte is v; character_lengths[0] stands for the end of the input
// (-1) and is 1. Written only by code_page_start and load_code_page.
extern uint8_t character_lengths[257];

// The bytes of a character whose first byte is `first` (or -1, the input's
// end: 1).
inline uint16_t character_length(int first) {
    return character_lengths[first + 1];
}

// True when `first` begins a character of more than one byte: on the DOS
// code page, a lead byte.
inline bool is_lead_byte(int first) {
    return character_length(first) > 1;
}

// A byte that can stand second in a double-byte character of the DOS code
// page (Shift-JIS's second-byte ranges): a typed lead byte pairs only with
// such a byte.
constexpr bool is_trail_byte(uint8_t c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// The bytes of the character at `text`, in a text that ends at a zero byte:
// a character cut short by the zero counts its first byte alone (lines
// stored while another lead-byte table was in force, a name that ends in a
// lead byte), as it is drawn.
inline uint16_t character_bytes(const uint8_t* text) {
    const uint16_t length = character_length(text[0]);
    if (length == 1) [[likely]] return 1;
    for (uint16_t i = 1; i < length; i++) {
        if (text[i] == 0) return 1;
    }
    return length;
}
inline uint16_t character_bytes(const char* text) {
    return character_bytes(reinterpret_cast<const uint8_t*>(text));
}

// True when the byte at text[at] begins a character, given that the byte
// at text[known] (not after it) does and that no zero byte lies between. On
// the DOS code page a trail byte may also be a lead byte, so this counts
// the lead bytes right before `at`, back to one that is not a lead byte or
// to `known`: they must pair off.
inline bool begins_character(const uint8_t* text, uint16_t known, uint16_t at) {
    uint16_t first_lead = at;
    while (first_lead > known && is_lead_byte(text[first_lead - 1])) first_lead--;
    return ((at - first_lead) & 1) == 0;
}

// The cells that the character of `bytes` bytes at `character` takes: on
// the DOS code page one a byte.
inline uint16_t character_cells(const uint8_t* character, uint16_t bytes) {
    (void)character;
    return bytes;
}
inline uint16_t character_cells(const char* character, uint16_t bytes) {
    return character_cells(reinterpret_cast<const uint8_t*>(character), bytes);
}

// The cells of a text that ends at a zero byte, walked by characters.
inline uint16_t text_cells(const char* text) {
    uint16_t cells = 0;
    for (uint16_t at = 0; text[at] != 0;) {
        const uint16_t bytes = character_bytes(text + at);
        cells = static_cast<uint16_t>(cells + character_cells(text + at, bytes));
        at = static_cast<uint16_t>(at + bytes);
    }
    return cells;
}

// The cells of the first `bytes` bytes of a text, walked by characters; a
// character cut by `bytes` counts the bytes it has.
inline uint16_t cells_of(const uint8_t* text, uint16_t bytes) {
    uint16_t cells = 0;
    for (uint16_t at = 0; at < bytes;) {
        uint16_t length = character_length(text[at]);
        if (length > bytes - at) length = static_cast<uint16_t>(bytes - at);
        cells = static_cast<uint16_t>(cells + character_cells(text + at, length));
        at = static_cast<uint16_t>(at + length);
    }
    return cells;
}

// Every byte a character of its own, until the table is loaded.
void code_page_start();

// Fills the table from DOS's lead-byte ranges; leaves it as it is when DOS
// has no table.
void load_code_page();
