// How the host shows a cell's character on a UTF-8 terminal, and the
// characters of code page 932's pairs.
//
// US mode shows code page 437; Japanese mode shows code page 932 (Shift-JIS),
// where a lead byte and the byte after it form one double-width character.
// In both modes the control codes 00h-1Fh show as code page 437's graphic
// characters, except that Japanese mode shows 01h-06h as line characters.
#pragma once

#include <cstddef>
#include <cstdint>

enum class display_charset : uint8_t {
    us,        // code page 437, no double-byte characters
    japanese,  // code page 932
};

// The UTF-8 text of one glyph: at most four bytes.
struct glyph_text {
    char bytes[4];   // UTF-8, not NUL-terminated
    uint8_t length;  // bytes used, 1 to 4
};

// The glyph that shows a single-cell byte.
const glyph_text& single_cell_glyph(display_charset charset, uint8_t byte);

// True when the byte begins a Shift-JIS double-byte character.
constexpr bool is_shift_jis_lead(uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The Unicode character of a code page 932 double-byte pair, or 0 when the
// pair names none.
uint32_t shift_jis_pair_code_point(uint8_t lead, uint8_t trail);

// The character a Japanese screen shows for a lead byte and the byte after
// it, two cells: the pair's character, or a middle dot for a pair that
// names none.
uint32_t shown_pair_code_point(uint8_t lead, uint8_t trail);

// The Unicode character of a JIS X 0212 character (row and cell bytes
// 21h-7Eh), or 0 when it names none.
uint32_t jis_x_0212_code_point(uint8_t row, uint8_t cell);


// Writes the UTF-8 form of code_point; returns its length (1 to 4).
size_t encode_utf8(uint32_t code_point, char* out);
