// A stored line in block memory: the position that names it, its layout
// (header, text, codes, links to its neighbours), and field access on it.
//
// A stored line is one screen row already in display form. Its header
// counts the bytes of its text, not its cells: on a DOS code page every
// byte takes one cell, but a character of a multi-byte code page takes up
// to four bytes for its cells. Bytes below 20h are codes (CODE_*); a
// character never spans two lines (a lead byte is always followed by its
// trail byte in the same line, a UTF-8 sequence is whole), and a byte that
// is no part of a character is kept as it came (as the replacement
// character where it would make one with the bytes before it). Lines live
// in far memory and are readable only while their page is mapped (ems_map).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/far_memory.h"

static_assert(std::endian::native == std::endian::little, "stored words are little-endian");

// Line numbers and counts of stored lines. 32 bits, so that no text is too
// long to count or to walk to its end.
using line_number = uint32_t;
inline constexpr line_number LINE_NUMBER_MOST = 0xFFFFFFFF;

// The position of a stored line: its far address and the pool page that
// holds it. A none `line` means no line; only `line` decides that. Aligned
// to eight bytes so that the compiler moves a position as one word, not in
// pieces it then reads back wider than it wrote them (a stall per line
// while loading). In a line's header it takes seven bytes (encode_pos).
struct alignas(8) text_pos {
    far_addr line;
    uint32_t page;  // a pool_page (page_pool.h); below 2^23
};
inline constexpr text_pos POS_NONE{FAR_NONE, 0};

// Writes a position as one word. Put together from its parts, a position
// is written in two halves, and a read of it as a whole soon after (the
// loader's, every line) waits for both to reach the cache.
inline void put_pos(text_pos* to, text_pos pos) {
    static_assert(sizeof(text_pos) == 8 && offsetof(text_pos, page) == 4 &&
                  offsetof(far_addr, segment) == 2);
    const uint64_t word = uint64_t{pos.line.offset} | uint64_t{pos.line.segment} << 16 |
                          uint64_t{pos.page} << 32;
    std::memcpy(to, &word, sizeof word);
}
constexpr bool pos_is_none(text_pos p) { return far_is_none(p.line); }
// The same stored line: the address and the page. Lines of pages that share
// a slot of the page frame have the same addresses.
constexpr bool pos_equal(text_pos a, text_pos b) {
    return far_equal(a.line, b.line) && a.page == b.page;
}

// The codes a stored line holds besides characters.
inline constexpr uint8_t CODE_CARET = 0x08;      // next byte is 40h + a control character
inline constexpr uint8_t CODE_CONTINUED = 0x0A;  // last byte: the file's line goes on
inline constexpr uint8_t CODE_LF = 0x0C;         // last byte: the line ended with LF
inline constexpr uint8_t CODE_CRLF = 0x1B;       // last byte: the line ended with CR LF
inline constexpr uint8_t CODE_EOF = 0x0D;        // last byte: the input ended here

// Layout of a stored line in block memory, packed: the length word (the
// text's bytes in its low ten bits, the line's flags in the six above),
// the link back (a word), `length` text bytes and a zero byte; a styled
// line's runs follow (line_style.h). Lines are carved one after the
// other, so a line's neighbours nearly always lie right before and right
// after it in its block; only the first line of a block and the last one
// need whole positions for their links, and keep them beside themselves:
//   - the link back is the distance down to the line before in the same
//     block, 0 when there is none, or LINE_PREV_BESIDE: the line before lies
//     in another block, and its position (POS_BYTES) lies right before this
//     line's first byte;
//   - the line after starts right where this one's bytes end, or, with
//     LINE_NEXT_BESIDE, lies elsewhere, its position right after them. A
//     line's room in its block always leaves POS_BYTES after it for that.
inline constexpr uint16_t POS_BYTES = 7;
inline constexpr uint16_t LINE_LENGTH = 0;
inline constexpr uint16_t LINE_FLAGS = 1;  // the length word's high byte
inline constexpr uint16_t LINE_PREV = 2;
inline constexpr uint16_t LINE_TEXT = 4;
inline constexpr uint16_t LINE_PREV_BESIDE = 0xFFFF;
// The length word's bits that count the text's bytes, and the most it counts.
inline constexpr uint16_t LINE_LENGTH_MASK = 0x03FF;
inline constexpr uint16_t LINE_LENGTH_MOST = LINE_LENGTH_MASK;
// Room for a line of `bytes` text bytes: header, text and the zero byte.
constexpr uint16_t line_room(uint16_t bytes) { return LINE_TEXT + bytes + 1; }
// Flags, in the flag byte above the length's two high bits.
// LINE_STYLED: runs of colours and emphasis follow the zero byte.
// LINE_NEXT_KNOWN: a line follows; LINE_NEXT_BESIDE: its position lies
// right after this line's bytes.
// LINE_DOUBLE_CELLS: the line is converted double-byte text, whose
// characters above U+007F take two cells (double_cell_text, code_page.h).
inline constexpr uint8_t LINE_LENGTH_HIGH_BITS = LINE_LENGTH_MASK >> 8;
inline constexpr uint8_t LINE_NEXT_KNOWN = 0x04;
inline constexpr uint8_t LINE_NEXT_BESIDE = 0x08;
inline constexpr uint8_t LINE_DOUBLE_CELLS = 0x10;
inline constexpr uint8_t LINE_STYLED = 0x80;
inline constexpr uint8_t POS_PAGE_TOP_MASK = 0x7F;

// The text's bytes, from the header at `header`: one word, masked.
inline uint16_t header_length(const uint8_t* header) {
    uint16_t word;
    std::memcpy(&word, header + LINE_LENGTH, sizeof word);
    return static_cast<uint16_t>(word & LINE_LENGTH_MASK);
}
// Begins a header at `header`: the text's bytes, no flags.
inline void begin_header(uint8_t* header, uint16_t length) {
    std::memcpy(header + LINE_LENGTH, &length, sizeof length);
}
// Writes the text's bytes (at most LINE_LENGTH_MOST) and the flags
// (LINE_*, the length's bits aside) into the header at `header`, as one word.
inline void set_header(uint8_t* header, uint16_t length, uint8_t flags) {
    const auto word = static_cast<uint16_t>(length | (flags & ~LINE_LENGTH_HIGH_BITS) << 8);
    std::memcpy(header + LINE_LENGTH, &word, sizeof word);
}

// A whole position, as it lies beside a line: offset and segment, each a
// little-endian word, then the page's low three bytes. Word by word: a
// whole seven-byte copy made the compiler put the parts together in memory
// and read them back wider than it wrote them, a stall every line.
inline void encode_pos(uint8_t* bytes, text_pos pos) {
    const uint16_t words[3] = {pos.line.offset, pos.line.segment, static_cast<uint16_t>(pos.page)};
    for (int i = 0; i < 3; i++) {
        bytes[2 * i] = static_cast<uint8_t>(words[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    bytes[6] = static_cast<uint8_t>(pos.page >> 16);
}
inline text_pos decode_pos(const uint8_t* bytes) {
    auto word = [bytes](int i) {
        return static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    };
    return text_pos{far_addr{word(0), word(1)},
                    static_cast<uint32_t>(word(2)) |
                        static_cast<uint32_t>(bytes[6] & POS_PAGE_TOP_MASK) << 16};
}

// True when a line at `line` can name `prev` by its distance: the same
// block, below it. Blocks never share a segment and page.
constexpr bool prev_in_reach(text_pos line, text_pos prev) {
    return prev.line.segment == line.line.segment && prev.page == line.page &&
           prev.line.offset < line.line.offset;
}

// Writes the link back of the line whose header is at `bytes`, at `line`:
// prev's distance, or prev's position into the POS_BYTES before the line.
inline void encode_prev(uint8_t* bytes, text_pos line, text_pos prev) {
    uint16_t distance = 0;
    if (!far_is_none(prev.line)) {
        if (prev_in_reach(line, prev)) {
            distance = static_cast<uint16_t>(line.line.offset - prev.line.offset);
        } else {
            distance = LINE_PREV_BESIDE;
            encode_pos(bytes - POS_BYTES, prev);
        }
    }
    // One store of the word, little-endian as the machines are: the loader
    // reads it back as a word at once, which two byte stores would stall.
    std::memcpy(bytes + LINE_PREV, &distance, sizeof distance);
}

// Field access on a stored line whose page is mapped.
text_pos line_next(text_pos line);
text_pos line_prev(text_pos line);
// Keeps the line's other flags. A next line that does not start right
// after this one has its position written after it, in the room its block
// keeps there.
void set_line_next(text_pos line, text_pos next);
// Keeps the line's flags. A prev line out of reach (prev_in_reach) has its
// position written into the POS_BYTES before this line, which must be the
// line's own (as the loader leaves them before a block's first line).
void set_line_prev(text_pos line, text_pos prev);
// The bytes the line takes from its first: header, text, zero byte, runs.
uint16_t line_bytes(text_pos line);
// The bytes of the line's text, its zero byte not counted.
uint16_t line_length(text_pos line);
// The line's text (length bytes and a zero byte); valid until the next map.
const uint8_t* line_text(text_pos line);
// True when runs of colours and emphasis follow the line's text.
bool line_styled(text_pos line);
// True when the line carries LINE_DOUBLE_CELLS.
bool line_double_cells(text_pos line);
// A styled line's runs, from their length word on (line_style.h's
// read_runs); valid until the next map.
const uint8_t* line_runs(text_pos line);
// True when the line after it lies elsewhere than right after its bytes: its
// position is kept beside this line (LINE_NEXT_BESIDE).
bool line_next_beside(text_pos line);

// The room to carve for a line of `bytes`: the place of a position before
// it and of one after it.
constexpr uint16_t carved_for(uint16_t bytes) {
    return static_cast<uint16_t>(POS_BYTES + bytes + POS_BYTES);
}
