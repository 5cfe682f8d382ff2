// The text code page: how the bytes of the text make characters, and how
// many cells each character takes on the screen.
//
// A character of the text is one to four bytes; its first byte alone says
// how many it may take. It takes zero, one or two cells. Every walk of the
// core over text (building lines, drawing, the status row, the matcher, the
// line editor, completion, the selector) steps a character at a time
// through these calls, and keeps its byte offset apart from its cell column.
// The machine says which code page is in force (machine_text_code_page):
//
// - The DOS code page (the emulated PC, the DOS machine): a lead byte of
//   DOS's DBCS table and the byte after it are one character of two bytes
//   and two cells, any other byte is a character of one byte and one cell.
//   So on this code page a character takes one cell for each of its bytes,
//   and a run of whole characters as many cells as it has bytes.
// - UTF-8 (the host; the emulated PC as a configuration): a character is a
//   whole, valid UTF-8 sequence; a byte that begins none is a character of
//   one byte of its own, shown as the replacement character. Cells follow
//   the terminal's rules (unicode_widths.h): combining marks take none and
//   join the character before them, East Asian wide ones two, ambiguous ones
//   as the terminal draws them (ambiguous_cells), and the characters that a
//   terminal obeys or does not show (C1 controls, format characters) show as
//   the replacement character, in its cells.
//
// The table is filled when the screen is taken over (load_code_page,
// common/code_page.cpp), since DOS/V may be switched on or off meanwhile;
// until then every byte is a character of its own.
#pragma once

#include <cstdint>

#include "platform/unicode_widths.h"

// The most bytes one character takes.
constexpr uint16_t CHARACTER_BYTES_MOST = 4;

// ---- The machine's choice -------------------------------------------------------

enum class text_encoding : uint8_t {
    dos,   // the DOS code page: DOS's DBCS table says which bytes lead
    utf8,  // UTF-8, the cells a terminal gives each character
};
struct text_code_page_info {
    text_encoding encoding;
    uint8_t ambiguous_cells;  // 1 or 2: the cells of an East Asian Ambiguous character
};
// Asked by load_code_page; each machine answers for itself.
text_code_page_info machine_text_code_page();

// The code page in force and the cells of an ambiguous character: written
// only by code_page_start and load_code_page.
extern text_encoding text_code_page;
extern uint8_t ambiguous_cells;

inline bool text_is_utf8() {
    return text_code_page == text_encoding::utf8;
}

// The text of a converted double-byte input (Shift-JIS, EUC-JP,
// ISO-2022-JP read into UTF-8) keeps the cells it had on DOS/V: while this
// is set, a UTF-8 character above U+007F, half-width katakana aside, takes
// two cells, and a machine whose terminal draws it in one pads it. The
// line builder sets it while it builds such an input's lines, the drawing
// while it draws a line that carries LINE_DOUBLE_CELLS; both set it back.
extern bool double_cell_text;

// character_lengths[v + 1] is the length in bytes of a character whose
// first byte is v; character_lengths[0] stands for the end of the input
// (-1) and is 1. Written only by code_page_start and load_code_page.
extern uint8_t character_lengths[257];

// The bytes of a character whose first byte is `first` (or -1, the input's
// end: 1): on UTF-8 the bytes it takes when the sequence is whole and valid.
inline uint16_t character_length(int first) {
    return character_lengths[first + 1];
}

// True when `first` begins a character of more than one byte: on the DOS
// code page a lead byte, on UTF-8 the first byte of a sequence.
inline bool is_lead_byte(int first) {
    return character_length(first) > 1;
}

// A byte that can stand second in a double-byte character of the DOS code
// page (Shift-JIS's second-byte ranges): a typed lead byte pairs only with
// such a byte.
constexpr bool is_trail_byte(uint8_t c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// ---- UTF-8 -----------------------------------------------------------------------

constexpr bool is_utf8_continuation(uint8_t c) {
    return (c & 0xC0) == 0x80;
}

// True when `second` may follow `first` in a valid sequence: no overlong
// form, no surrogate, nothing above U+10FFFF.
constexpr bool utf8_second_fits(uint8_t first, uint8_t second) {
    switch (first) {
        case 0xE0: return second >= 0xA0 && second <= 0xBF;
        case 0xED: return second >= 0x80 && second <= 0x9F;
        case 0xF0: return second >= 0x90 && second <= 0xBF;
        case 0xF4: return second >= 0x80 && second <= 0x8F;
        default: return is_utf8_continuation(second);
    }
}

// The bytes of the UTF-8 character at `text`, given `length`
// (character_length of its first byte, above 1) and that `available` bytes
// lie there: `length` when they make a whole, valid sequence, else 1 (a
// byte of no character, or a sequence cut by `available`).
constexpr uint16_t utf8_sequence_bytes(const uint8_t* text, uint16_t length, uint16_t available) {
    if (available < length || !utf8_second_fits(text[0], text[1])) return 1;
    for (uint16_t i = 2; i < length; i++) {
        if (!is_utf8_continuation(text[i])) return 1;
    }
    return length;
}

// The code point of a whole, valid UTF-8 sequence of `bytes` bytes.
constexpr uint32_t utf8_code_point(const uint8_t* text, uint16_t bytes) {
    if (bytes == 1) return text[0];
    uint32_t value = text[0] & (0x7Fu >> bytes);
    for (uint16_t i = 1; i < bytes; i++) value = value << 6 | (text[i] & 0x3Fu);
    return value;
}

// What is known of each block of 64 code points below U+10000: where
// every code point of it has the same class, that class with
// UNICODE_BLOCK_UNIFORM; else the first range that reaches into it, from
// which a few steps find a code point's. The block of a three-byte sequence
// is told by its first two bytes: so most characters of East Asian text are
// classed at one look, and a whole run of wide ones is taken without a
// search (the line builder's wide runs).
constexpr uint16_t UNICODE_BLOCK_UNIFORM = 0x8000;
constexpr uint16_t UNICODE_BLOCK_BITS = 6;
constexpr uint16_t UNICODE_BLOCK_COUNT = 0x10000 >> UNICODE_BLOCK_BITS;
struct unicode_blocks {
    uint16_t of[UNICODE_BLOCK_COUNT];
};
constexpr unicode_blocks make_unicode_blocks() {
    unicode_blocks blocks{};
    uint16_t range = 0;
    for (uint32_t block = 0; block < UNICODE_BLOCK_COUNT; block++) {
        const uint32_t first = block << UNICODE_BLOCK_BITS;
        const uint32_t last = first + (1u << UNICODE_BLOCK_BITS) - 1;
        while (range < UNICODE_WIDTH_RANGE_COUNT && UNICODE_WIDTH_RANGES[range].last < first) range++;
        blocks.of[block] = range;
        if (range == UNICODE_WIDTH_RANGE_COUNT || UNICODE_WIDTH_RANGES[range].first > last) {
            blocks.of[block] = UNICODE_BLOCK_UNIFORM | UNICODE_ONE;  // in no range
        } else if (UNICODE_WIDTH_RANGES[range].first <= first &&
                   UNICODE_WIDTH_RANGES[range].last >= last) {
            blocks.of[block] =
                static_cast<uint16_t>(UNICODE_BLOCK_UNIFORM | UNICODE_WIDTH_RANGES[range].width_class);
        }
    }
    // Code points below U+0080 are no concern of the table's.
    blocks.of[0] = 0;
    return blocks;
}
inline constexpr unicode_blocks UNICODE_BLOCKS = make_unicode_blocks();

// The class of a code point above U+007F, searched in the ranges.
constexpr unicode_width_class unicode_width_searched(uint32_t code_point) {
    uint32_t low = 0;
    uint32_t high = UNICODE_WIDTH_RANGE_COUNT;
    while (low < high) {
        const uint32_t middle = (low + high) / 2;
        const unicode_width_range& range = UNICODE_WIDTH_RANGES[middle];
        if (code_point < range.first) {
            high = middle;
        } else if (code_point > range.last) {
            low = middle + 1;
        } else {
            return static_cast<unicode_width_class>(range.width_class);
        }
    }
    return UNICODE_ONE;
}

// The class of a code point above U+007F (unicode_widths.h).
constexpr unicode_width_class unicode_width_of(uint32_t code_point) {
    if (code_point >= 0x10000) return unicode_width_searched(code_point);
    const uint16_t block = UNICODE_BLOCKS.of[code_point >> UNICODE_BLOCK_BITS];
    if ((block & UNICODE_BLOCK_UNIFORM) != 0) {
        return static_cast<unicode_width_class>(block & ~UNICODE_BLOCK_UNIFORM);
    }
    for (uint16_t range = block; range < UNICODE_WIDTH_RANGE_COUNT; range++) {
        if (code_point > UNICODE_WIDTH_RANGES[range].last) continue;
        if (code_point < UNICODE_WIDTH_RANGES[range].first) break;
        return static_cast<unicode_width_class>(UNICODE_WIDTH_RANGES[range].width_class);
    }
    return UNICODE_ONE;
}

// Which code points of U+3000-30FF (the East Asian punctuation and the
// kana, whose blocks hold some combining marks too) are wide, a bit each.
constexpr uint16_t KANA_FIRST_BLOCK = 0x3000 >> UNICODE_BLOCK_BITS;
struct kana_wide_bits {
    uint64_t of[4];
};
constexpr kana_wide_bits make_kana_wide_bits() {
    kana_wide_bits bits{};
    for (uint32_t code_point = 0x3000; code_point <= 0x30FF; code_point++) {
        if (unicode_width_searched(code_point) == UNICODE_WIDE) {
            bits.of[code_point >> UNICODE_BLOCK_BITS & 3] |= uint64_t{1} << (code_point & 0x3F);
        }
    }
    return bits;
}
inline constexpr kana_wide_bits KANA_WIDE_BITS = make_kana_wide_bits();

// True when the four bytes at `bytes` (read as a little-endian word) begin
// with a UTF-8 sequence of three bytes whose character is wide, checked and
// classed at once: a pair of first bytes that no valid sequence begins with
// (an overlong form, a surrogate) lies in a block of no wide character. A
// wide character of a block of mixed widths other than the kana's may be
// missed: it is taken the slower way.
constexpr bool begins_wide_three_bytes(uint32_t bytes) {
    if ((bytes & 0xC0C0F0u) != 0x8080E0u) return false;
    const uint32_t block = (bytes & 0x0Fu) << 6 | (bytes >> 8 & 0x3Fu);
    const uint16_t known = UNICODE_BLOCKS.of[block];
    if (known == (UNICODE_BLOCK_UNIFORM | UNICODE_WIDE)) return true;
    if (block - KANA_FIRST_BLOCK >= 4u) return false;
    return (KANA_WIDE_BITS.of[block & 3] >> (bytes >> 16 & 0x3Fu) & 1) != 0;
}
constexpr bool no_wide_in_invalid_pairs() {
    for (uint32_t second = 0x80; second <= 0xBF; second++) {
        if (second < 0xA0 && begins_wide_three_bytes(0x800000u | second << 8 | 0xE0)) return false;
        if (second >= 0xA0 && begins_wide_three_bytes(0x800000u | second << 8 | 0xED)) return false;
    }
    return true;
}
static_assert(no_wide_in_invalid_pairs(), "overlong forms and surrogates are never taken as wide");

// The half-width katakana, which keep one cell in a double-byte text.
constexpr bool is_half_width_katakana(uint32_t code_point) {
    return code_point >= 0xFF61 && code_point <= 0xFF9F;
}

// The cells of a UTF-8 code point above U+007F.
inline uint16_t code_point_cells(uint32_t code_point) {
    const unicode_width_class width = unicode_width_of(code_point);
    if (width == UNICODE_JOINS) return 0;
    if (double_cell_text && !is_half_width_katakana(code_point)) return 2;
    switch (width) {
        case UNICODE_WIDE: return 2;
        case UNICODE_SHOWN:
        case UNICODE_AMBIGUOUS: return ambiguous_cells;
        default: return 1;
    }
}

// ---- Characters ------------------------------------------------------------------

// The bytes of the character at `text`, in a text that ends at a zero byte:
// on the DOS code page a character cut short by the zero counts its first
// byte alone (lines stored while another lead-byte table was in force, a
// name that ends in a lead byte), as it is drawn; on UTF-8 a byte that
// begins no whole, valid sequence is a character of its own.
inline uint16_t character_bytes(const uint8_t* text) {
    const uint16_t length = character_length(text[0]);
    if (length == 1) [[likely]] return 1;
    if (text_is_utf8()) return utf8_sequence_bytes(text, length, length);
    for (uint16_t i = 1; i < length; i++) {
        if (text[i] == 0) return 1;
    }
    return length;
}
inline uint16_t character_bytes(const char* text) {
    return character_bytes(reinterpret_cast<const uint8_t*>(text));
}

// The same in a text of `available` bytes (at least one), which need not
// end at a zero byte: a character cut by the end counts its first byte alone.
inline uint16_t character_bytes_within(const uint8_t* text, uint16_t available) {
    const uint16_t length = character_length(text[0]);
    if (length == 1) [[likely]] return 1;
    if (available < length) return 1;
    if (text_is_utf8()) return utf8_sequence_bytes(text, length, available);
    return length;
}

// True when the byte at text[at] begins a character, given that the byte
// at text[known] (not after it) does and that no zero byte lies between.
// On the DOS code page a trail byte may also be a lead byte, so this counts
// the lead bytes right before `at`, back to one that is not a lead byte or
// to `known`: they must pair off. On UTF-8 it looks back at most three
// bytes for a sequence that takes text[at] in, reading text[at] itself.
inline bool begins_character(const uint8_t* text, uint16_t known, uint16_t at) {
    if (text_is_utf8()) {
        if (!is_utf8_continuation(text[at])) return true;
        for (uint16_t back = 1; back < CHARACTER_BYTES_MOST && at - known >= back; back++) {
            const uint8_t* first = text + at - back;
            if (is_utf8_continuation(first[0])) continue;
            const uint16_t length = character_length(first[0]);
            return length <= back || utf8_sequence_bytes(first, length, length) == 1;
        }
        return true;
    }
    uint16_t first_lead = at;
    while (first_lead > known && is_lead_byte(text[first_lead - 1])) first_lead--;
    return ((at - first_lead) & 1) == 0;
}

// The cells that the character of `bytes` bytes at `character` takes: on
// the DOS code page one a byte; on UTF-8 as the terminal shows it (a byte
// of no character in the replacement character's cells).
inline uint16_t character_cells(const uint8_t* character, uint16_t bytes) {
    if (!text_is_utf8()) return bytes;
    if (bytes == 1) return character[0] < 0x80 ? 1 : ambiguous_cells;
    return code_point_cells(utf8_code_point(character, bytes));
}
inline uint16_t character_cells(const char* character, uint16_t bytes) {
    return character_cells(reinterpret_cast<const uint8_t*>(character), bytes);
}

// True when the character joins the one before it (a combining mark, a
// variation selector, the zero-width joiner): it takes no cell of its own.
inline bool character_joins(const uint8_t* character, uint16_t bytes) {
    return text_is_utf8() && bytes > 1 &&
           unicode_width_of(utf8_code_point(character, bytes)) == UNICODE_JOINS;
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
// character cut by `bytes` counts its first byte alone.
inline uint16_t cells_of(const uint8_t* text, uint16_t bytes) {
    uint16_t cells = 0;
    for (uint16_t at = 0; at < bytes;) {
        const uint16_t length = character_bytes_within(text + at, static_cast<uint16_t>(bytes - at));
        cells = static_cast<uint16_t>(cells + character_cells(text + at, length));
        at = static_cast<uint16_t>(at + length);
    }
    return cells;
}

// Every byte a character of its own, until the table is loaded.
void code_page_start();

// Takes the machine's code page (machine_text_code_page). On the DOS code
// page fills the table from DOS's lead-byte ranges, and leaves it as it is
// when DOS has no table; on UTF-8 fills it with UTF-8's lengths.
void load_code_page();
