// The line builder: the input read character by character, a plain run of
// them copied whole, colours and overstrikes gathered as runs, and the text
// of one stored line built from them; and lines stored a run at a time, in
// this one unit so that the builder is inlined into its loop.
#include "text/line_builder.h"

#include <bit>
#include <cstring>

#include "common/settings.h"
#include "common/text_window.h"
#include "platform/code_page.h"
#include "platform/dos.h"
#include "text/file_record.h"
#include "text/page_pool.h"

namespace {

constexpr uint8_t CHAR_BACKSPACE = 0x08;
constexpr uint8_t CHAR_TAB = 0x09;
constexpr uint8_t CHAR_LF = 0x0A;
constexpr uint8_t CHAR_FORM_FEED = 0x0C;
constexpr uint8_t CHAR_ESC = 0x1B;
constexpr uint8_t LONE_LEAD_REPLACEMENT = '?';
constexpr int END_OF_INPUT = -1;

int take_pushback(file_rec* file) {
    return file->pushback[--file->pushback_count];
}

// read_char with the stream at hand, for the line builder's loop.
inline int next_char(file_rec* file, dos_stream* stream) {
    if (file->pushback_count != 0) return take_pushback(file);
    return stream_getc(stream);
}

// ---- The plain-run fast path ---------------------------------------------------
//
// Most input is runs of characters that are stored exactly as they come:
// single bytes of 20h and above, and double-byte characters whose second
// byte is 20h or above. Such a run ends at the first byte below 20h, which is
// found eight bytes at a time by bit tricks on whole words, the bytes being
// copied on the way. Only the run's end needs a look at the lead bytes: every
// byte that is not a lead byte ends a character, so whether the end cuts a
// double-byte character in two is told by the lead bytes right before it.
// On UTF-8 the run ends at a byte of 7Fh or above too: what takes one cell a
// byte is ASCII, and the rest goes through the character-by-character rules.

using input_word = uint64_t;
constexpr uint16_t WORD_BYTES = sizeof(input_word);
constexpr input_word EVERY_BYTE = ~input_word{0} / 0xFF;  // 01h in every byte
constexpr input_word HIGH_BITS = EVERY_BYTE * 0x80;

// Nonzero when some byte of w is below 20h; its lowest flagged byte is then
// the first such byte (a borrow can flag bytes only above a real one).
constexpr input_word has_control(input_word w) {
    return (w - EVERY_BYTE * 0x20) & ~w & HIGH_BITS;
}
static_assert(has_control(0x2020202020202020u) == 0);
static_assert(has_control(0x7F7F7F7F7F7F7F7Fu) == 0);
static_assert(has_control(0x2020202020201F20u) != 0);
static_assert(has_control(0x0020202020202020u) != 0);
static_assert(has_control(0xFFFFFFFFFFFFFFFFu) == 0);
static_assert(std::endian::native == std::endian::little,
              "the word test counts bytes from the low end");

// Nonzero when some byte of w is below 20h or 7Fh and above, the bytes that
// end a run on UTF-8: a byte's high bit is set in itself from 80h, in itself
// plus 1 from 7Fh, in itself minus 20h below 20h. A borrow or a carry
// crosses into the next byte only from a byte that is flagged itself, so the
// lowest flagged byte is the first such byte.
constexpr input_word has_control_or_high(input_word w) {
    return ((w - EVERY_BYTE * 0x20) | (w + EVERY_BYTE) | w) & HIGH_BITS;
}
static_assert(has_control_or_high(0x7E7E7E7E7E7E7E7Eu) == 0);
static_assert(has_control_or_high(0x2020202020202020u) == 0);
static_assert(has_control_or_high(0x7E7E7E7E7E7E7F7Eu) == input_word{0x80} << 8);
static_assert(has_control_or_high(0x7E7E7E7E7E7E7E80u) == 0x80);
static_assert((has_control_or_high(0x2020202020201F20u) & 0xFFFF) == input_word{0x80} << 8);

// The offset of the lowest byte below 20h in a word where has_control is `flagged`.
constexpr unsigned first_flagged(input_word flagged) {
    return static_cast<unsigned>(std::countr_zero(flagged)) / 8;
}
static_assert(first_flagged(has_control(0x2020202020201F20u)) == 1);
static_assert(first_flagged(has_control(0x0000202020202020u)) == 6);
static_assert(first_flagged(has_control(0x2020202020202000u)) == 0);
// Every byte value, first and last in a word of plain bytes, and after a
// byte that borrows or carries.
constexpr input_word BORROWS_OR_CARRIES[] = {0x00, 0x1F, 0xFF};
constexpr bool run_end_test_holds() {
    for (unsigned b = 0; b < 256; b++) {
        const bool ends = b < 0x20 || b >= 0x7F;
        const input_word first = 0x4141414141414100u | b;
        const input_word last = 0x0041414141414141u | input_word{b} << 56;
        if ((has_control_or_high(first) != 0) != ends) return false;
        if (ends && first_flagged(has_control_or_high(first)) != 0) return false;
        if ((has_control_or_high(last) != 0) != ends) return false;
        if (ends && first_flagged(has_control_or_high(last)) != 7) return false;
        for (const input_word before : BORROWS_OR_CARRIES) {
            const input_word after = 0x4141414141410000u | input_word{b} << 8 | before;
            if (first_flagged(has_control_or_high(after)) != 0) return false;
        }
    }
    return true;
}
static_assert(run_end_test_holds());

// The bytes that end a run: below 20h, and on UTF-8 (`utf8`) 7Fh and above.
template <bool utf8>
constexpr input_word run_ends(input_word w) {
    if constexpr (utf8) {
        return has_control_or_high(w);
    } else {
        return has_control(w);
    }
}
template <bool utf8>
constexpr bool ends_run(uint8_t c) {
    return utf8 ? c < 0x20 || c >= 0x7F : c < 0x20;
}

// Where the first byte that ends a run lies from `from` on, or `stop`; the
// bytes before it are copied to `out` on the way. A word that holds such a
// byte is copied whole all the same: the line has room up to `stop`.
template <bool utf8>
const uint8_t* copy_to_control(const uint8_t* from, const uint8_t* stop, uint8_t* out) {
    const uint8_t* next = from;
    // Two words a turn: the loop's own work is shared by sixteen bytes.
    while (stop - next >= 2 * WORD_BYTES) {
        input_word w[2];
        std::memcpy(w, next, sizeof w);
        std::memcpy(out + (next - from), w, sizeof w);
        input_word low = run_ends<utf8>(w[0]);
        input_word high = run_ends<utf8>(w[1]);
        if ((low | high) != 0) {
            return next + (low != 0 ? first_flagged(low) : WORD_BYTES + first_flagged(high));
        }
        next += 2 * WORD_BYTES;
    }
    if (stop - next >= WORD_BYTES) {
        input_word w;
        std::memcpy(&w, next, WORD_BYTES);
        std::memcpy(out + (next - from), &w, WORD_BYTES);
        input_word flagged = run_ends<utf8>(w);
        if (flagged != 0) return next + first_flagged(flagged);
        next += WORD_BYTES;
    }
    for (; next < stop && !ends_run<utf8>(*next); next++) out[next - from] = *next;
    return next;
}

// The hot path of loading: copies the run of whole characters that waits in
// the stream's buffer straight into the line at `out`, within `cells_left`
// cells, and returns the bytes copied. On the DOS code page a run of whole
// characters takes a cell a byte, and on UTF-8 the run is ASCII: so these
// are also the cells it takes. What ends the run is left to the
// character-by-character rules: a byte below 20h, a lead byte whose second
// byte is below 20h, lies past the line's end or is not in the buffer yet,
// and on UTF-8 any byte of 7Fh and above.
template <bool utf8>
uint16_t copy_plain_run(dos_stream* stream, uint8_t* out, uint16_t cells_left) {
    const uint8_t* next = stream->next;
    const uint8_t* end = stream->end;
    const uint8_t* stop = end - next > cells_left ? next + cells_left : end;
    const uint8_t* run_end = copy_to_control<utf8>(next, stop, out);
    if constexpr (!utf8) {
        if (!begins_character(next, 0, static_cast<uint16_t>(run_end - next))) run_end--;
    }
    stream->next = run_end;
    return static_cast<uint16_t>(run_end - next);
}

// ---- Colours and emphasis --------------------------------------------------------

// The style that the last run gives, which lasts to the line's end so far.
const text_style& style_at_end(const style_builder& styles) {
    return styles.count == 0 ? STYLE_PLAIN : styles.runs[styles.count - 1].style;
}

// The cells from `column` on are in `style`, `column` being at or after
// every run's. A run that ends up with no cells, or in the style of the one
// before, is dropped.
[[gnu::always_inline]] inline void style_from(style_builder& styles, uint16_t column,
                                              const text_style& style) {
    if (styles.count > 0 && styles.runs[styles.count - 1].column == column) {
        styles.count--;
    }
    if (same_style(style_at_end(styles), style) || styles.count == RUNS_MOST) return;
    styles.runs[styles.count++] = style_run{static_cast<uint8_t>(column), style};
}

}  // namespace

void start_styles(style_builder& styles, const text_style& carried) {
    styles.current = carried;
    styles.count = 0;
    style_from(styles, 0, carried);
}

void keep_styles(style_builder& styles, const uint8_t* line, uint16_t column,
                 const text_style& current) {
    styles.current = current;
    styles.count = 0;
    if ((line[LINE_FLAGS] & LINE_STYLED) != 0) {
        style_run_reader reader = read_runs(line + line_room(header_length(line)));
        style_run run;
        while (next_run(&reader, &run) && run.column < column && styles.count < RUNS_MOST) {
            styles.runs[styles.count++] = run;
        }
    }
    style_from(styles, column, current);
}

namespace {

// Gives the `cells` cells from `cell` on, the last character stored (which
// may have taken the place of another), the style of its first cell with
// `emphasis` added: the cells after it keep the style at the line's end,
// which a run right after the character it replaced may already give.
void emphasise_cells(style_builder& styles, uint16_t cell, uint16_t cells, uint8_t emphasis) {
    const auto next = static_cast<uint16_t>(cell + cells);
    const text_style following = style_at_end(styles);
    while (styles.count > 0 && styles.runs[styles.count - 1].column > cell) styles.count--;
    text_style struck = style_at_end(styles);
    struck.emphasis |= emphasis;
    style_from(styles, cell, struck);
    style_from(styles, next, following);
}

// Gives a character back; the end of the input (-1) is met again by the
// next read.
void give_back(int c, file_rec* file, dos_stream* stream) {
    if (c != END_OF_INPUT) {
        unread_char(c, file);
    } else {
        stream->at_end = false;
    }
}

// Gives back `count` bytes read in that order, so that they are read again
// in the same order.
void give_back_bytes(const uint8_t* bytes, uint16_t count, file_rec* file) {
    while (count > 0) unread_char(bytes[--count], file);
}

// An escape sequence's parameters read ahead at most, before it counts as
// no sequence at all: the bytes read ahead are all given back.
constexpr uint16_t ESCAPE_PARAMETERS_MOST = 48;
static_assert(ESCAPE_PARAMETERS_MOST + 3 <= PUSHBACK_MOST,
              "a sequence given back, its ESC and a CR's look-ahead fit the pushback");
static_assert(ESCAPE_PARAMETERS_MOST + 2 <= ESCAPE_CUT_MOST, "a cut sequence is kept whole");

// Keeps the bytes of a sequence that the input's end cut off, `first` then
// `count` of `rest`, to be read again should the input grow.
void keep_cut(file_rec* file, uint8_t first, const uint8_t* rest, uint16_t count) {
    file->cut_at_end[0] = first;
    if (count != 0) std::memcpy(file->cut_at_end + 1, rest, count);
    file->cut_at_end_count = static_cast<uint8_t>(count + 1);
}

// What a sequence's final byte and parameters make of it: true when it
// takes no cell (its style applied from cell `col` on).
bool sequence_taken(style_builder& styles, uint16_t col, int final, const uint8_t* parameters,
                    uint16_t length) {
    if (!is_style_sequence(final, parameters, length)) return false;
    if (final == 'm') {
        apply_sgr(&styles.current, parameters, length);
        style_from(styles, col, styles.current);
    }
    return true;
}

// take_escape on a sequence that lies whole in the stream's buffer, nothing
// being held: it is read in place, and a sequence that is not taken is left
// unread. -1 when the buffer does not hold it all.
int take_buffered_escape(file_rec* file, dos_stream* stream, style_builder& styles,
                         uint16_t col) {
    if (file->pushback_count != 0) return -1;
    const uint8_t* next = stream->next;
    const uint8_t* end = stream->end;
    if (next == end) return -1;
    if (*next != '[') return 0;
    const uint8_t* parameters = next + 1;
    const uint8_t* at = parameters;
    while (at < end && *at >= 0x30 && *at <= 0x3F && at - parameters < ESCAPE_PARAMETERS_MOST) at++;
    if (at == end) return -1;
    const uint16_t length = static_cast<uint16_t>(at - parameters);
    if (!sequence_taken(styles, col, *at, parameters, length)) return 0;
    stream->next = at + 1;
    return 1;
}

// After an ESC: true when it began a sequence that takes no cell, an SGR
// sequence (whose style now applies from cell `col` on) or an erase to the
// line's end (which a line written left to right does not show). Otherwise
// everything read after the ESC is given back, and the ESC shows as a
// control character.
bool take_escape(file_rec* file, dos_stream* stream, style_builder& styles, uint16_t col) {
    const int buffered = take_buffered_escape(file, stream, styles, col);
    if (buffered >= 0) return buffered == 1;
    uint8_t read[ESCAPE_PARAMETERS_MOST + 1];
    uint16_t count = 0;
    int c = next_char(file, stream);
    if (c == '[') {
        read[count++] = '[';
        for (c = next_char(file, stream); c >= 0x30 && c <= 0x3F && count <= ESCAPE_PARAMETERS_MOST;
             c = next_char(file, stream)) {
            read[count++] = static_cast<uint8_t>(c);
        }
        if (sequence_taken(styles, col, c, read + 1, static_cast<uint16_t>(count - 1))) return true;
    }
    if (c == END_OF_INPUT) keep_cut(file, CHAR_ESC, read, count);
    give_back(c, file, stream);
    give_back_bytes(read, count, file);
    return false;
}

// ---- Characters of more than one byte ---------------------------------------------

// Where the line being built ends so far: its bytes, and the cells they
// take. The bytes index the stored text; the cells are the screen's
// columns, for the tabs, the edge and the style runs.
struct line_end {
    uint16_t bytes;
    uint16_t cells;
};

// What reading a UTF-8 sequence gave (read_utf8_character).
enum class sequence_read : uint8_t {
    whole,         // a whole, valid sequence
    no_character,  // its first byte begins none: a character of its own
    cut,           // the input ended, or would wait, before it was whole
};

// Reads the rest of the UTF-8 sequence that `first` begins (read already)
// into `bytes`, `first` at bytes[0], and sets *count to the bytes it holds.
// Where `first` begins no whole sequence, what was read after it is given
// back (*count 1). Where the input ends, or would wait, before the sequence
// is whole, the bytes read so far are left in `bytes` (the input's end
// stays met).
sequence_read read_utf8_character(file_rec* file, dos_stream* stream, uint8_t first,
                                  uint8_t* bytes, uint16_t* count) {
    bytes[0] = first;
    *count = 1;
    const uint16_t length = character_length(first);
    if (length == 1) return sequence_read::no_character;
    const auto wanted = static_cast<uint16_t>(length - 1);
    if (file->pushback_count == 0 && stream->end - stream->next >= wanted) [[likely]] {
        // Whole in the buffer: checked in place, and taken only when valid.
        std::memcpy(bytes + 1, stream->next, wanted);
        if (utf8_sequence_bytes(bytes, length, length) != length) return sequence_read::no_character;
        stream->next += wanted;
        *count = length;
        return sequence_read::whole;
    }
    for (uint16_t i = 1; i < length; i++) {
        if (input_would_wait(file)) return sequence_read::cut;
        const int c = next_char(file, stream);
        if (c == END_OF_INPUT) return sequence_read::cut;
        const auto byte = static_cast<uint8_t>(c);
        if (i == 1 ? !utf8_second_fits(first, byte) : !is_utf8_continuation(byte)) {
            unread_char(byte, file);
            give_back_bytes(bytes + 1, static_cast<uint16_t>(i - 1), file);
            *count = 1;
            return sequence_read::no_character;
        }
        bytes[i] = byte;
        *count = static_cast<uint16_t>(i + 1);
    }
    return sequence_read::whole;
}

// The character `c` of the input (7Fh or above, or a control) as it is
// stored on UTF-8: DEL and raw controls as their pictures.
constexpr uint16_t CONTROL_PICTURES[33] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x2302,  // DEL
};
constexpr uint8_t CHAR_DEL = 0x7F;

// The UTF-8 of a code point from 80h to FFFFh into `out`; returns its bytes.
uint16_t encode_utf8(uint16_t code_point, uint8_t* out) {
    if (code_point < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | code_point >> 6);
        out[1] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
        return 2;
    }
    out[0] = static_cast<uint8_t>(0xE0 | code_point >> 12);
    out[1] = static_cast<uint8_t>(0x80 | (code_point >> 6 & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
    return 3;
}

// True when a character of `bytes` bytes and `cells` cells fits the line
// after `at`: its cells before the edge, and on UTF-8 its bytes within the
// room, which keeps a byte for each cell still to come and one for the code
// that may end the line (everything else takes a byte a cell).
[[gnu::always_inline]] inline bool character_fits(const line_end& at, uint16_t cols,
                                                  uint16_t room, uint16_t bytes, uint16_t cells) {
    if (cols - at.cells < cells) return false;
    return at.bytes + bytes + (cols - at.cells - cells) + 1 <= room;
}

// Stores a character of `bytes` bytes and `cells` cells.
[[gnu::always_inline]] inline void put_character(uint8_t* text, line_end& at,
                                                 const uint8_t* character, uint16_t bytes,
                                                 uint16_t cells) {
    std::memcpy(text + at.bytes, character, bytes);
    at.bytes = static_cast<uint16_t>(at.bytes + bytes);
    at.cells = static_cast<uint16_t>(at.cells + cells);
}

// Where the last character of the text's first `bytes` bytes (at least
// one) begins.
uint16_t last_character_start(const uint8_t* text, uint16_t bytes) {
    if (text_is_utf8()) {
        for (uint16_t back = 1; back <= CHARACTER_BYTES_MOST && back <= bytes; back++) {
            const auto start = static_cast<uint16_t>(bytes - back);
            if (is_utf8_continuation(text[start])) continue;
            return character_bytes_within(text + start, back) == back ? start
                                                                      : static_cast<uint16_t>(bytes - 1);
        }
        return static_cast<uint16_t>(bytes - 1);
    }
    if (bytes >= 2 && is_lead_byte(text[bytes - 2]) && begins_character(text, 0, bytes - 2)) {
        return static_cast<uint16_t>(bytes - 2);
    }
    return static_cast<uint16_t>(bytes - 1);
}

// A character read whole from the input.
struct whole_character {
    uint8_t bytes[CHARACTER_BYTES_MOST];
    uint16_t count;
};

// Reads the character that overstrikes (the one after a backspace): true
// when it is a whole character that takes cells. Otherwise what was read
// is given back; where the input's end cut it, the backspace is kept to be
// read again with it should the input grow.
bool read_striking(file_rec* file, dos_stream* stream, whole_character& striking) {
    const int c = next_char(file, stream);
    if (c < 0x20 || (text_is_utf8() && c == CHAR_DEL)) {
        if (c == END_OF_INPUT) keep_cut(file, CHAR_BACKSPACE, nullptr, 0);
        give_back(c, file, stream);
        return false;
    }
    striking.bytes[0] = static_cast<uint8_t>(c);
    striking.count = 1;
    if (text_is_utf8()) {
        if (c < 0x80) return true;
        const sequence_read read =
            read_utf8_character(file, stream, static_cast<uint8_t>(c), striking.bytes, &striking.count);
        if (read == sequence_read::whole &&
            character_cells(striking.bytes, striking.count) != 0) {
            return true;
        }
        if (read == sequence_read::cut && stream_at_end(stream)) {
            keep_cut(file, CHAR_BACKSPACE, nullptr, 0);
            stream->at_end = false;
        }
        give_back_bytes(striking.bytes, read == sequence_read::no_character ? 1 : striking.count,
                        file);
        return false;
    }
    if (!is_lead_byte(c)) return true;
    const int trail = next_char(file, stream);
    if (trail < 0x20) {
        if (trail == END_OF_INPUT) keep_cut(file, CHAR_BACKSPACE, nullptr, 0);
        give_back(trail, file, stream);
        unread_char(c, file);
        return false;
    }
    striking.bytes[1] = static_cast<uint8_t>(trail);
    striking.count = 2;
    return true;
}

// After a backspace: true when it overstrikes the character that ends the
// text so far, one that takes cells and is no control's caret letter, with
// the character that follows: the same character makes it bold, an
// underscore on either side underlines the other character, and any other
// shows the later one. A character of any size strikes and is struck, as
// long as the later one fits where the earlier stood. Otherwise the
// character read after it is given back and the backspace shows as a
// control character.
bool take_overstrike(file_rec* file, dos_stream* stream, uint8_t* text, line_end& at,
                     uint16_t cols, uint16_t room, style_builder& styles) {
    if (at.bytes == 0) return false;
    const uint16_t start = last_character_start(text, at.bytes);
    const auto struck_bytes = static_cast<uint16_t>(at.bytes - start);
    const uint16_t struck_cells = character_cells(text + start, struck_bytes);
    if (text[start] < 0x20 || struck_cells == 0 || (start > 0 && text[start - 1] == CODE_CARET)) {
        return false;
    }
    whole_character striking;
    if (!read_striking(file, stream, striking)) return false;
    const uint16_t striking_cells = character_cells(striking.bytes, striking.count);
    const bool same = striking.count == struck_bytes &&
                      std::memcmp(striking.bytes, text + start, struck_bytes) == 0;
    const bool struck_underscore = struck_bytes == 1 && text[start] == '_';
    const bool striking_underscore = striking.count == 1 && striking.bytes[0] == '_';
    const line_end before{start, static_cast<uint16_t>(at.cells - struck_cells)};
    if (!same && !striking_underscore) {
        // The later character takes the earlier one's place.
        const bool fits = text_is_utf8()
                              ? character_fits(before, cols, room, striking.count, striking_cells)
                              : cols - before.cells >= striking_cells;
        if (!fits) {
            give_back_bytes(striking.bytes, striking.count, file);
            return false;
        }
        at = before;
        put_character(text, at, striking.bytes, striking.count, striking_cells);
    }
    uint8_t emphasis = 0;
    if (same) {
        emphasis = EMPHASIS_BOLD;
    } else if (struck_underscore || striking_underscore) {
        emphasis = EMPHASIS_UNDERLINE;
    }
    emphasise_cells(styles, before.cells, static_cast<uint16_t>(at.cells - before.cells), emphasis);
    return true;
}

// A full line may still be overstruck in its last character: the
// backspaces right after it are taken here rather than shown on the next
// line. True when one was.
bool take_overstrikes_at_end(file_rec* file, dos_stream* stream, uint8_t* text, line_end& at,
                             uint16_t cols, uint16_t room, style_builder& styles) {
    bool taken = false;
    for (;;) {
        const int c = next_char(file, stream);
        if (c != CHAR_BACKSPACE) {
            give_back(c, file, stream);
            return taken;
        }
        if (!take_overstrike(file, stream, text, at, cols, room, styles)) {
            unread_char(c, file);
            return taken;
        }
        taken = true;
    }
}

// On UTF-8, the characters that join the one before them (combining marks
// and the like) right after a full line are taken into it, within its room:
// they belong to its last character. True when one was.
bool take_joining_at_end(file_rec* file, dos_stream* stream, uint8_t* text, line_end& at,
                         uint16_t room) {
    bool taken = false;
    for (;;) {
        // Nothing below C2h begins a character that joins: most lines end
        // so, and are told at a look at the buffer.
        if (file->pushback_count == 0 && stream->next < stream->end && *stream->next < 0xC2) {
            return taken;
        }
        const int c = next_char(file, stream);
        if (c == END_OF_INPUT || !is_lead_byte(c)) {
            give_back(c, file, stream);
            return taken;
        }
        whole_character joining;
        const sequence_read read =
            read_utf8_character(file, stream, static_cast<uint8_t>(c), joining.bytes, &joining.count);
        if (read == sequence_read::whole && character_cells(joining.bytes, joining.count) == 0 &&
            at.bytes + joining.count + 1 <= room) {
            put_character(text, at, joining.bytes, joining.count, 0);
            taken = true;
            continue;
        }
        if (read == sequence_read::cut) stream->at_end = false;
        give_back_bytes(joining.bytes, read == sequence_read::no_character ? 1 : joining.count,
                        file);
        return taken;
    }
}

// ---- One line's text --------------------------------------------------------------
//
// build_text's loop copies plain runs and single bytes itself; the branches
// below take what else can come, each leaving the line's end where it
// stopped and saying whether the line goes on. They are inlined into the
// loop: it is the hot path of loading.

// Stores a byte that is a character of one cell: a single-byte character,
// or one of the store's codes.
[[gnu::always_inline]] inline void put_byte(uint8_t* text, line_end& at, uint8_t c) {
    text[at.bytes++] = c;
    at.cells++;
}

// Whether the line being built goes on after a branch of the builder.
enum class build_step : uint8_t {
    build_on,   // more characters go into the line
    line_ends,  // the line ends at the column reached
};

// Ends the line, continued, where a character that was read does not fit:
// its bytes are read again on the next line.
[[gnu::always_inline]] inline build_step continue_on_next_line(file_rec* file, uint8_t* text,
                                                               line_end& at, const uint8_t* read,
                                                               uint16_t count) {
    give_back_bytes(read, count, file);
    put_byte(text, at, CODE_CONTINUED);
    return build_step::line_ends;
}

// On UTF-8, the run of wide characters of three bytes from `next` (most of
// East Asian text) copied into the line a word at a time, as far as they
// fit: each takes two cells, and a byte of the room beyond the byte a cell
// that character_fits keeps. `next` is left at the first character that is
// not one or does not fit.
[[gnu::always_inline]] inline void copy_wide_run(const uint8_t*& next, const uint8_t* end,
                                                 uint8_t* text, line_end& at, uint16_t cols,
                                                 uint16_t room) {
    const int cells_left = cols - at.cells;
    const int spare_bytes = room - at.bytes - 1 - cells_left;
    int fitting = cells_left / 2 < spare_bytes ? cells_left / 2 : spare_bytes;
    uint16_t bytes = at.bytes;
    const uint8_t* from = next;
    while (fitting > 0 && end - from >= 4) {
        uint32_t word;
        std::memcpy(&word, from, sizeof word);
        if (!begins_wide_three_bytes(word)) break;
        // The fourth byte is written over by what comes next.
        std::memcpy(text + bytes, &word, sizeof word);
        bytes = static_cast<uint16_t>(bytes + 3);
        from += 3;
        fitting--;
    }
    const auto copied = static_cast<uint16_t>(bytes - at.bytes);
    at.cells = static_cast<uint16_t>(at.cells + copied / 3 * 2);
    at.bytes = bytes;
    next = from;
}

// On UTF-8, the run of whole characters of more than one byte that waits in
// the stream's buffer, nothing being held, copied straight into the line as
// far as each takes cells and fits; what else comes (ASCII, a byte of no
// character, a joining character, a sequence the buffer cuts, a character
// that does not fit) is left to the character-by-character rules.
// True when it stopped at a whole character that takes cells but does not
// fit a line that still has cells left: the line ends there, continued, the
// character left unread for the next.
[[gnu::always_inline]] inline bool copy_utf8_run(dos_stream* stream, uint8_t* text, line_end& at,
                                                 uint16_t cols, uint16_t room) {
    const uint8_t* next = stream->next;
    const uint8_t* const end = stream->end;
    while (next < end) {
        copy_wide_run(next, end, text, at, cols, room);
        if (next == end) break;
        const uint16_t length = character_length(*next);
        if (length == 1 || end - next < length) break;
        uint32_t code_point;
        if (length == 3) {
            // Most characters of East Asian text, checked and read at once.
            if (!utf8_second_fits(next[0], next[1]) || !is_utf8_continuation(next[2])) break;
            code_point = (next[0] & 0x0Fu) << 12 | (next[1] & 0x3Fu) << 6 | (next[2] & 0x3Fu);
        } else {
            if (utf8_sequence_bytes(next, length, length) != length) break;
            code_point = utf8_code_point(next, length);
        }
        const uint16_t cells = code_point_cells(code_point);
        if (cells == 0) break;
        if (!character_fits(at, cols, room, length, cells)) {
            stream->next = next;
            return at.cells < cols;
        }
        if (end - next >= CHARACTER_BYTES_MOST && room - at.bytes >= CHARACTER_BYTES_MOST) {
            // A whole word's copy, of which the line keeps `length` bytes.
            std::memcpy(text + at.bytes, next, CHARACTER_BYTES_MOST);
            at.bytes = static_cast<uint16_t>(at.bytes + length);
            at.cells = static_cast<uint16_t>(at.cells + cells);
        } else {
            put_character(text, at, next, length, cells);
        }
        next += length;
    }
    stream->next = next;
    return false;
}

// Keeps the first bytes of a character that the input's end or a pause cut
// off, to be read again should more come; the end mark stands in their place.
build_step keep_lead_at_end(file_rec* file, uint8_t* text, line_end& at, const uint8_t* bytes,
                            uint16_t count) {
    std::memcpy(file->lead_at_end, bytes, count);
    file->lead_at_end_count = static_cast<uint8_t>(count);
    if (!stream_at_end(file->stream)) file->line_paused = 1;
    put_byte(text, at, CODE_EOF);
    return build_step::line_ends;
}

// A lead byte `lead` has been read: it is stored with its trail byte, or
// stands alone where its trail byte is a control code; a line without room
// for the character's cells only ends, continued, and the lead byte is read
// again on the next. On the DOS code page the character's cells are known
// from its lead byte: one a byte.
[[gnu::always_inline]] inline build_step build_double_byte(file_rec* file, dos_stream* stream,
                                                           uint8_t* text, line_end& at,
                                                           uint16_t cols, int lead) {
    const uint16_t bytes = character_length(lead);
    const uint16_t cells = bytes;
    if (cols - at.cells < cells) {
        unread_char(lead, file);
        put_byte(text, at, CODE_CONTINUED);
        return build_step::line_ends;
    }
    const int trail = next_char(file, stream);
    if (trail == END_OF_INPUT) {
        file->lead_at_end[0] = static_cast<uint8_t>(lead);
        file->lead_at_end_count = 1;
        put_byte(text, at, CODE_EOF);
        return build_step::line_ends;
    }
    if (trail < 0x20) {
        // No character has a control code as its second byte: the lead
        // byte stands alone and shows as one replacement cell, and the
        // control code (a line end, say) keeps its meaning.
        unread_char(trail, file);
        put_byte(text, at, LONE_LEAD_REPLACEMENT);
        return build_step::build_on;
    }
    text[at.bytes] = static_cast<uint8_t>(lead);
    text[at.bytes + 1] = static_cast<uint8_t>(trail);
    at.bytes = static_cast<uint16_t>(at.bytes + bytes);
    at.cells = static_cast<uint16_t>(at.cells + cells);
    return build_step::build_on;
}

// True when the UTF-8 continuation byte `byte`, stored after the first
// `bytes` bytes of `text`, would end a whole, valid sequence begun before it.
bool completes_sequence(const uint8_t* text, uint16_t bytes, uint8_t byte) {
    if (!is_utf8_continuation(byte)) return false;
    for (uint16_t back = 1; back < CHARACTER_BYTES_MOST && back <= bytes; back++) {
        const uint8_t* first = text + bytes - back;
        if (is_utf8_continuation(first[0])) continue;
        const uint16_t length = character_length(first[0]);
        if (length != back + 1) return false;
        uint8_t sequence[CHARACTER_BYTES_MOST];
        std::memcpy(sequence, first, back);
        sequence[back] = byte;
        return utf8_sequence_bytes(sequence, length, length) == length;
    }
    return false;
}

constexpr uint16_t REPLACEMENT_CHARACTER = 0xFFFD;

// On UTF-8, a byte of 7Fh or above has been read: DEL is stored as its
// picture; a whole, valid sequence as it is, in the cells it takes; a byte
// that begins none as itself, a character of its own; a sequence that the
// input's end or a pause cuts off is kept to be read again. A character
// that joins the one before (a combining mark) takes no cell; at the start
// of a line it has nothing to join, and a blank comes before it. A
// character that does not fit ends the line, continued: a wide character
// never splits at the edge, and a flood of joining characters never
// overflows the line's room.
build_step build_utf8_character(file_rec* file, dos_stream* stream, uint8_t* text, line_end& at,
                                uint16_t cols, uint16_t room, uint8_t first) {
    whole_character read;
    if (first == CHAR_DEL) {
        uint8_t picture[CONTROL_FORM_MOST];
        const uint16_t bytes = control_form(CHAR_DEL, false, picture);
        const uint16_t cells = character_cells(picture, bytes);
        if (!character_fits(at, cols, room, bytes, cells)) {
            return continue_on_next_line(file, text, at, &first, 1);
        }
        put_character(text, at, picture, bytes, cells);
        return build_step::build_on;
    }
    if (read_utf8_character(file, stream, first, read.bytes, &read.count) == sequence_read::cut) {
        return keep_lead_at_end(file, text, at, read.bytes, read.count);
    }
    whole_character stored = read;
    if (read.count == 1 && completes_sequence(text, at.bytes, first)) {
        // Stored as it is, the byte would make a character of bytes of no
        // character before it that something taking no byte (an escape
        // sequence) came between: it is kept as the replacement character,
        // which shows the same.
        stored.count = encode_utf8(REPLACEMENT_CHARACTER, stored.bytes);
    }
    const uint16_t cells = character_cells(stored.bytes, stored.count);
    if (cells == 0 && at.bytes == 0) {
        if (!character_fits(at, cols, room, static_cast<uint16_t>(stored.count + 1), 1)) {
            return continue_on_next_line(file, text, at, read.bytes, read.count);
        }
        put_byte(text, at, ' ');
    } else if (!character_fits(at, cols, room, stored.count, cells)) {
        return continue_on_next_line(file, text, at, read.bytes, read.count);
    }
    put_character(text, at, stored.bytes, stored.count, cells);
    return build_step::build_on;
}

// After a CR: true when an LF follows, and the two end the line. Otherwise
// the look-ahead is given back, and the CR is a lone control character.
[[gnu::always_inline]] inline bool crlf_follows(file_rec* file, dos_stream* stream) {
    const int after = next_char(file, stream);
    if (after == CHAR_LF) return true;
    if (after != END_OF_INPUT) {
        unread_char(after, file);
    } else {
        // The look-ahead met the end. Forget that, so that the next read
        // meets it again and stores the end mark, also when this CR fills
        // the line.
        stream->at_end = false;
    }
    return false;
}

// A control character `c` that is no line end or tab: with colours shown,
// the escape sequence or overstrike it may begin; else it takes its caret
// pair, or under raw controls its own cell on the DOS code page and its
// picture on UTF-8. It ends the line only where the line has no room left
// for what it takes.
template <bool utf8>
[[gnu::always_inline]] inline build_step build_control(file_rec* file, dos_stream* stream,
                                                       uint8_t* text, line_end& at,
                                                       uint16_t cols, uint16_t room, int c,
                                                       bool raw, style_builder* styles) {
    if (styles != nullptr) {
        if (c == CHAR_ESC && take_escape(file, stream, *styles, at.cells)) {
            return build_step::build_on;
        }
        if (c == CHAR_BACKSPACE) {
            // Through a copy: the loop's own line end stays in registers.
            line_end struck = at;
            const bool taken = take_overstrike(file, stream, text, struck, cols, room, *styles);
            at = struck;
            if (taken) return build_step::build_on;
        }
    }
    // A zero byte would end the stored text early, so it takes the caret
    // form even when control characters are kept as they are.
    if (raw && c != 0) {
        if constexpr (utf8) {
            uint8_t picture[CONTROL_FORM_MOST];
            const uint16_t bytes = control_form(static_cast<uint8_t>(c), true, picture);
            const uint16_t cells = character_cells(picture, bytes);
            if (!character_fits(at, cols, room, bytes, cells)) {
                const auto control = static_cast<uint8_t>(c);
                return continue_on_next_line(file, text, at, &control, 1);
            }
            put_character(text, at, picture, bytes, cells);
        } else {
            put_byte(text, at, static_cast<uint8_t>(c));
        }
    } else if (cols - at.cells <= 1) {
        unread_char(c, file);
        put_byte(text, at, CODE_CONTINUED);
        return build_step::line_ends;
    } else {
        put_byte(text, at, CODE_CARET);
        put_byte(text, at, static_cast<uint8_t>(CARET_LETTER_BASE + c));
    }
    return build_step::build_on;
}

// What belongs to a full line's last character comes into it: on UTF-8 the
// characters that join it, with colours shown its overstrikes. True when
// the line has cells left after all (a narrower character took the place
// of the last one) and goes on.
template <bool utf8>
bool full_line_goes_on(file_rec* file, dos_stream* stream, uint8_t* text, line_end& at,
                       uint16_t cols, uint16_t room, style_builder* styles) {
    if constexpr (utf8) {
        for (;;) {
            const bool joined = take_joining_at_end(file, stream, text, at, room);
            const bool struck = styles != nullptr &&
                                take_overstrikes_at_end(file, stream, text, at, cols, room, *styles);
            if (!joined && !struck) break;
        }
    } else {
        if (styles != nullptr) take_overstrikes_at_end(file, stream, text, at, cols, room, *styles);
    }
    return at.cells < cols;
}

// build_text on one code page, `utf8` or the DOS code page: where the
// line ends, in bytes and cells.
template <bool utf8>
[[gnu::always_inline]] inline line_end build_line_in(file_rec* file, uint8_t* text,
                                                     uint16_t length, uint16_t cols,
                                                     uint16_t room, style_builder* styles) {
    dos_stream* stream = file->stream;
    const uint16_t tab = file->tab_size != 0 ? file->tab_size : TAB_SIZE_DEFAULT;
    const bool raw = settings.raw_controls != 0;
    line_end at{length, length != 0 ? cells_of(text, length) : uint16_t{0}};
    if (utf8 && length != 0) {
        // Kept within the room (a line built for a wider window goes on):
        // a byte for each cell to come and one for the code at the end.
        if (room < at.bytes + 1u) return at;
        if (cols > at.cells + (room - at.bytes - 1)) {
            cols = static_cast<uint16_t>(at.cells + (room - at.bytes - 1));
        }
    }
    for (;;) {
        if (at.cells >= cols) [[unlikely]] {
            // Through a copy: the loop's own line end stays in registers.
            line_end full = at;
            const bool goes_on = full_line_goes_on<utf8>(file, stream, text, full, cols, room, styles);
            at = full;
            if (!goes_on) break;
        }
        if (file->pushback_count == 0) {
            const uint16_t run = copy_plain_run<utf8>(stream, text + at.bytes,
                                                      static_cast<uint16_t>(cols - at.cells));
            at.bytes = static_cast<uint16_t>(at.bytes + run);
            at.cells = static_cast<uint16_t>(at.cells + run);
            if constexpr (utf8) {
                if (stream->next < stream->end && *stream->next >= 0xC2) {
                    const uint16_t before = at.bytes;
                    if (copy_utf8_run(stream, text, at, cols, room)) {
                        put_byte(text, at, CODE_CONTINUED);
                        return at;
                    }
                    if (at.bytes != before) continue;
                }
            }
            if (at.cells >= cols) continue;
            // A colour sequence that ends the run is taken on the spot.
            if (styles != nullptr && stream->next < stream->end && *stream->next == CHAR_ESC) {
                stream->next++;
                if (take_buffered_escape(file, stream, *styles, at.cells) == 1) continue;
                stream->next--;
            }
        }
        // A slow input that pauses in the middle of a line is not waited
        // for: the line ends here for now and goes on when more comes. So
        // does the first line of an input that has given nothing yet, so
        // that the window is shown and keys are answered meanwhile. Only an
        // empty buffer is asked about, so that the line builder's own pace
        // pays nothing for it.
        if (stream->next == stream->end && input_would_wait(file)) {
            file->line_paused = 1;
            put_byte(text, at, CODE_EOF);
            return at;
        }
        const int c = next_char(file, stream);
        if (c >= 0x20) {
            if constexpr (utf8) {
                // The plain run takes ASCII: the rest is met here.
                if (c >= CHAR_DEL) [[unlikely]] {
                    line_end character = at;
                    const build_step step = build_utf8_character(file, stream, text, character,
                                                                 cols, room, static_cast<uint8_t>(c));
                    at = character;
                    if (step == build_step::line_ends) return at;
                    continue;
                }
            } else {
                // The plain run takes whole double-byte characters: a lead
                // byte is met here only where a run ended at it.
                if (is_lead_byte(c)) [[unlikely]] {
                    if (build_double_byte(file, stream, text, at, cols, c) ==
                        build_step::line_ends) {
                        return at;
                    }
                    continue;
                }
            }
            put_byte(text, at, static_cast<uint8_t>(c));
            continue;
        }
        switch (c) {
            case END_OF_INPUT:
                put_byte(text, at, CODE_EOF);
                return at;
            case CHAR_LF:
                put_byte(text, at, CODE_LF);
                return at;
            case CHAR_TAB: {
                // Blanks to the next tab stop, or to the line's edge.
                uint16_t blanks = static_cast<uint16_t>(tab - at.cells % tab);
                if (blanks > cols - at.cells) blanks = static_cast<uint16_t>(cols - at.cells);
                std::memset(text + at.bytes, ' ', blanks);
                at.bytes = static_cast<uint16_t>(at.bytes + blanks);
                at.cells = static_cast<uint16_t>(at.cells + blanks);
                continue;
            }
            case CHAR_CR:
                if (crlf_follows(file, stream)) {
                    put_byte(text, at, CODE_CRLF);
                    return at;
                }
                break;  // a lone CR is a control character
            default:
                break;
        }
        if (build_control<utf8>(file, stream, text, at, cols, room, c, raw, styles) ==
            build_step::line_ends) {
            return at;
        }
        // A form feed ends the row, though the file's line goes on.
        if (c == CHAR_FORM_FEED) return at;
    }
    // What belongs to the full line's last character comes into it: on
    // UTF-8 the characters that join it, with colours shown its overstrikes.
    return at;
}

// build_text on one code page; with colours shown, the line's cells are
// left with its runs.
template <bool utf8>
[[gnu::always_inline]] inline uint16_t build_text_in(file_rec* file, uint8_t* text,
                                                     uint16_t length, uint16_t cols,
                                                     uint16_t room, style_builder* styles) {
    const line_end end = build_line_in<utf8>(file, text, length, cols, room, styles);
    if (styles != nullptr) styles->cells = end.cells;
    return end.bytes;
}

}  // namespace

uint16_t build_dos_text(file_rec* file, uint8_t* text, uint16_t length, uint16_t cols,
                        style_builder* styles) {
    return build_text_in<false>(file, text, length, cols, cols, styles);
}

namespace {

// A stream says whether its text is converted once it has read some:
// before a line is begun on an empty buffer, the buffer is filled, where
// that does not wait, so that the first line of a converted input already
// takes its cells.
void read_before_asking(file_rec* file, dos_stream* stream) {
    if (file->pushback_count != 0 || stream->next != stream->end || stream_at_end(stream) ||
        input_would_wait(file)) {
        return;
    }
    give_back(next_char(file, stream), file, stream);
}

}  // namespace

uint16_t build_utf8_text(file_rec* file, uint8_t* text, uint16_t length, uint16_t cols,
                         uint16_t room, style_builder* styles) {
    read_before_asking(file, file->stream);
    if (stream_double_cells(file->stream)) {
        text[LINE_FLAGS - LINE_TEXT] |= LINE_DOUBLE_CELLS;
        double_cell_text = true;
    }
    const uint16_t built = build_text_in<true>(file, text, length, cols, room, styles);
    double_cell_text = false;
    return built;
}

uint16_t control_form(uint8_t c, bool raw, uint8_t* out) {
    if (text_is_utf8() && (c == CHAR_DEL || (raw && c != 0))) {
        return encode_utf8(CONTROL_PICTURES[c == CHAR_DEL ? 32 : c], out);
    }
    if (raw && c != 0) {
        out[0] = c;
        return 1;
    }
    out[0] = CODE_CARET;
    out[1] = static_cast<uint8_t>(CARET_LETTER_BASE + c);
    return 2;
}

uint16_t build_text(file_rec* file, uint8_t* text, uint16_t length, uint16_t cols, uint16_t room,
                    style_builder* styles) {
    if (text_is_utf8()) [[unlikely]] return build_utf8_text(file, text, length, cols, room, styles);
    return build_dos_text(file, text, length, cols, styles);
}

int read_char(file_rec* file) {
    return next_char(file, file->stream);
}

void unread_char(int c, file_rec* file) {
    if (file->pushback_count == PUSHBACK_MOST) return;  // never: the callers keep within it
    file->pushback[file->pushback_count++] = static_cast<uint8_t>(c);
}

bool input_exhausted(const file_rec* file) {
    return file->pushback_count == 0 && stream_at_end(file->stream);
}

bool input_goes_on(const file_rec* file) {
    return !input_exhausted(file) && file->ends_short == 0;
}

bool input_would_wait(file_rec* file) {
    dos_stream* stream = file->stream;
    return file->pushback_count == 0 && !stream_at_end(stream) && stream->next == stream->end &&
           stream_would_wait(stream);
}

uint16_t line_columns() {
    int16_t cols = text_window.win_cols;
    if (cols < LINE_COLUMNS_LEAST) return LINE_COLUMNS_LEAST;
    if (cols > LINE_COLUMNS_MOST) return LINE_COLUMNS_MOST;
    return static_cast<uint16_t>(cols);
}

bool ends_at_input_end(file_rec* file, const uint8_t* line, uint16_t length) {
    const bool at_end = line[LINE_TEXT + length - 1] == CODE_EOF &&
                        (input_exhausted(file) || file->line_paused != 0);
    if (at_end && stream_cut_short(file->stream)) file->ends_short = 1;
    return at_end;
}

namespace {

// read_lines_on on one code page: `utf8` or the DOS code page.
template <bool utf8>
line_number read_lines_on_in(file_rec* file, text_pos* last, line_number most) {
    if (settings.show_colours != 0 || file->line_paused != 0 || file->ends_short != 0 ||
        !pos_equal(*last, file->last_line)) {
        return 0;
    }
    store_tail tail = store_tail_now();
    // Only right after the last line, which gave back what it did not use:
    // a line kept whole at the input's end, or one put in a bigger room,
    // leaves the tail elsewhere.
    ems_map(last->page);
    const uint16_t last_bytes = line_bytes(*last);
    if (tail.page != last->page || tail.at.segment != last->line.segment ||
        tail.at.offset != static_cast<uint16_t>(last->line.offset + last_bytes)) {
        return 0;
    }
    const uint16_t cols = line_columns();
    const uint16_t text_room = utf8 ? line_text_room(cols) : cols;
    const uint16_t carved = carved_for(line_room(text_room));
    // One translation for the whole tail: nothing below changes the mapping.
    uint8_t* const tail_start = far_bytes(tail.at, tail.left);
    uint8_t* line_before = tail_start - last_bytes;
    uint16_t distance = last_bytes;
    uint16_t at = 0;  // the next line's offset in the tail
    line_number stored = 0;
    while (stored < most && tail.left - at >= carved && !input_exhausted(file) &&
           !input_would_wait(file)) {
        uint8_t* line = tail_start + at;
        begin_header(line, 0);
        std::memcpy(line + LINE_PREV, &distance, sizeof distance);
        const uint16_t length =
            utf8 ? build_utf8_text(file, line + LINE_TEXT, 0, cols, text_room, nullptr)
                 : build_dos_text(file, line + LINE_TEXT, 0, cols, nullptr);
        line[LINE_TEXT + length] = 0;
        const bool at_input_end = ends_at_input_end(file, line, length);
        const uint16_t room = at_input_end ? static_cast<uint16_t>(carved) : line_room(length);
        // Its flags are still none, but what the builder marked.
        if constexpr (utf8) {
            set_header(line, length, static_cast<uint8_t>(line[LINE_FLAGS] & LINE_DOUBLE_CELLS));
        } else {
            begin_header(line, length);
        }
        line_before[LINE_FLAGS] =
            static_cast<uint8_t>((line_before[LINE_FLAGS] & ~LINE_NEXT_BESIDE) | LINE_NEXT_KNOWN);
        store_take(room);
        file->last_room = room;
        put_pos(&file->last_line, text_pos{far_add(tail.at, at), tail.page});
        file->line_count++;
        stored++;
        line_before = line;
        distance = room;
        at = static_cast<uint16_t>(at + room);
        if (at_input_end) break;
    }
    if (stored != 0) *last = file->last_line;
    return stored;
}

}  // namespace

line_number read_lines_on(file_rec* file, text_pos* last, line_number most) {
    if (text_is_utf8()) return read_lines_on_in<true>(file, last, most);
    return read_lines_on_in<false>(file, last, most);
}
