// Colours and emphasis of stored text: what SGR escape sequences (ESC [ ...
// m) and overstrikes ask for, and how a stored line keeps it.
//
// A styled stored line carries runs after its text's zero byte: the number
// of run bytes (a little-endian word), then each run, the column where it
// begins and its style. A run lasts up to the next run's column or the
// line's end; the cells before the first run are plain. The text itself is
// the same as without styles: one byte, one cell.
#pragma once

#include <cstdint>
#include <cstring>

// A colour as a program asks a terminal for it.
enum colour_kind : uint8_t {
    COLOUR_DEFAULT = 0,  // the text's own colour
    COLOUR_INDEXED = 1,  // value[0]: 0-15 the 16 colours in ANSI order, 16-255 xterm's palette
    COLOUR_RGB = 2,      // value: red, green, blue, 8 bits each
};
struct text_colour {
    uint8_t kind;  // colour_kind
    uint8_t value[3];
};

inline constexpr uint8_t EMPHASIS_BOLD = 0x01;
inline constexpr uint8_t EMPHASIS_UNDERLINE = 0x02;
inline constexpr uint8_t EMPHASIS_REVERSE = 0x04;

struct text_style {
    text_colour fore;
    text_colour back;
    uint8_t emphasis;  // EMPHASIS_* bits
};
inline constexpr text_style STYLE_PLAIN{};

// Every colour is made with the value bytes its kind does not use zero, so
// that two are the same exactly when their bytes are. A colour is compared
// as one word, as it is written: a compare wider than the writes before it
// would wait for them to reach memory (a stall for every escape loaded).
inline uint32_t colour_word(const text_colour& colour) {
    uint32_t word;
    std::memcpy(&word, &colour, sizeof word);
    return word;
}
static_assert(sizeof(text_colour) == sizeof(uint32_t));
inline bool same_style(const text_style& a, const text_style& b) {
    return a.emphasis == b.emphasis && colour_word(a.fore) == colour_word(b.fore) &&
           colour_word(a.back) == colour_word(b.back);
}

// Whether the control sequence ESC [ `parameters` `final` is one that
// colours shown take as no cells: an SGR sequence (digits, ';' and ':', no
// private marker) or an erase to the line's end (ESC [ K, ESC [ 0 K).
bool is_style_sequence(int final, const uint8_t* parameters, uint16_t length);

// Applies one SGR sequence to `style`: `parameters` are the bytes between
// ESC [ and m (digits, ';' and ':'). Reset, bold, underline, reverse, their
// ends, the 16 colours, 256 colours and 24-bit colours, for the foreground
// and the background; every other parameter is passed over.
void apply_sgr(text_style* style, const uint8_t* parameters, uint16_t length);

// ---- Runs in a stored line -----------------------------------------------------

// A run's bytes: its column, a byte of emphasis and colour kinds, then the
// foreground's value bytes (none, one or three) and the background's.
inline constexpr uint16_t RUN_BYTES_MOST = 8;
// The word before the runs that counts their bytes.
inline constexpr uint16_t RUN_LENGTH_BYTES = 2;

struct style_run {
    uint8_t column;  // the first cell in this style
    text_style style;
};

// The bytes of a run in `style`.
inline uint16_t run_bytes(const text_style& style) {
    auto value_bytes = [](uint8_t kind) -> uint16_t {
        return kind == COLOUR_RGB ? 3 : kind == COLOUR_INDEXED ? 1 : 0;
    };
    return static_cast<uint16_t>(2 + value_bytes(style.fore.kind) + value_bytes(style.back.kind));
}
// Writes a run at `out`; the bytes written (run_bytes, at most RUN_BYTES_MOST).
uint16_t encode_run(uint8_t* out, const style_run& run);

// Reads the runs that a styled line keeps, in order of their columns.
struct style_run_reader {
    const uint8_t* next;  // the next run's first byte
    const uint8_t* end;   // the end of the runs
};
// The reader of the runs that begin at `runs` (the length word).
style_run_reader read_runs(const uint8_t* runs);
// The next run into *run; false when there is none.
bool next_run(style_run_reader* reader, style_run* run);
