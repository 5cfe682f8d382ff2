// The host's video cell: what one cell of the screen holds, on either text
// code page.
//
// On the DOS code page a cell is a PC's cell, a byte and its attribute, and
// the terminal shows it as the host always has (a Shift-JIS lead byte and
// the byte after it as one character in Japanese mode). On UTF-8 a cell
// holds a character: its code point, or a cluster (the character with the
// joining characters that follow it: combining marks, variation selectors,
// emoji modifiers, the zero-width joiner) kept once in a table and named by
// its index. A character of two cells takes a left and a right half. A DOS
// glyph (a control code's picture, a piece of a frame) is a byte shown as
// its picture and never taken as text.
//
// A cell is eight bytes, with no padding, so that cells compare and are
// saved as plain bytes (save_screen_cells).
#pragma once

#include <cstdint>
#include <string_view>

enum class cell_kind : uint8_t {
    dos_text,    // a byte of the DOS code page's text: `character` is the byte
    glyph,       // a DOS glyph byte, shown as its picture: `character` is the byte
    narrow,      // a character of one cell
    wide_left,   // the first cell of a character of two
    wide_right,  // the second cell of a character of two: `character` is 0
};

struct video_cell {
    uint32_t character;  // as the kind says; for narrow and wide_left, a code point or a cluster
    uint8_t attr;
    cell_kind kind;
    uint8_t unused[2];  // always 0
};
static_assert(sizeof(video_cell) == 8, "a cell is saved as its eight bytes");

inline bool operator==(const video_cell& a, const video_cell& b) {
    return a.character == b.character && a.attr == b.attr && a.kind == b.kind;
}

constexpr video_cell blank_cell(uint8_t attr) {
    return video_cell{' ', attr, cell_kind::dos_text, {0, 0}};
}

// The DOS code page's byte of a dos_text or glyph cell, shown as it is.
constexpr video_cell byte_cell(uint8_t byte, uint8_t attr, cell_kind kind) {
    return video_cell{byte, attr, kind, {0, 0}};
}

// A `character` of a narrow or wide_left cell with this bit names a cluster.
constexpr uint32_t CELL_CLUSTER = 0x80000000u;
// The most bytes a cluster keeps: its character and the first of its
// joining characters (a flood of combining marks keeps the first few).
constexpr uint16_t CLUSTER_BYTES_MOST = 32;

// The cell's `character` for the `length` UTF-8 bytes at `bytes`: a whole,
// valid character of `first` bytes and the whole joining characters after
// it, at most CLUSTER_BYTES_MOST bytes in all. Its code point when it is
// alone, else its cluster; the code point alone when the table is full.
uint32_t cluster_character(const uint8_t* bytes, uint16_t first, uint16_t length);
// The UTF-8 bytes of a cell's character (narrow or wide_left): the cluster's,
// or those of its code point, in `room` (at least CLUSTER_BYTES_MOST bytes).
std::string_view character_text(uint32_t character, char* room);
// The first code point of a cell's character.
uint32_t character_base(uint32_t character);
