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

// The offset of the lowest byte below 20h in a word where has_control is `flagged`.
constexpr unsigned first_flagged(input_word flagged) {
    return static_cast<unsigned>(std::countr_zero(flagged)) / 8;
}
static_assert(first_flagged(has_control(0x2020202020201F20u)) == 1);
static_assert(first_flagged(has_control(0x0000202020202020u)) == 6);
static_assert(first_flagged(has_control(0x2020202020202000u)) == 0);

// Where the first byte below 20h lies from `from` on, or `stop`; the bytes
// before it are copied to `out` on the way. A word that holds such a byte is
// copied whole all the same: the line has room up to `stop`.
const uint8_t* copy_to_control(const uint8_t* from, const uint8_t* stop, uint8_t* out) {
    const uint8_t* next = from;
    // Two words a turn: the loop's own work is shared by sixteen bytes.
    while (stop - next >= 2 * WORD_BYTES) {
        input_word w[2];
        std::memcpy(w, next, sizeof w);
        std::memcpy(out + (next - from), w, sizeof w);
        input_word low = has_control(w[0]);
        input_word high = has_control(w[1]);
        if ((low | high) != 0) {
            return next + (low != 0 ? first_flagged(low) : WORD_BYTES + first_flagged(high));
        }
        next += 2 * WORD_BYTES;
    }
    if (stop - next >= WORD_BYTES) {
        input_word w;
        std::memcpy(&w, next, WORD_BYTES);
        std::memcpy(out + (next - from), &w, WORD_BYTES);
        input_word flagged = has_control(w);
        if (flagged != 0) return next + first_flagged(flagged);
        next += WORD_BYTES;
    }
    for (; next < stop && *next >= 0x20; next++) out[next - from] = *next;
    return next;
}

// The hot path of loading: copies the run of whole characters that waits in
// the stream's buffer straight into the line at `out`, within `cells_left`
// cells, and returns the bytes copied. On the DOS code page a run of whole
// characters takes a cell a byte, so these are also the cells it takes.
// What ends the run is left to the character-by-character rules: a byte
// below 20h, and a lead byte whose second byte is below 20h, lies past the
// line's end or is not in the buffer yet.
uint16_t copy_plain_run(dos_stream* stream, uint8_t* out, uint16_t cells_left) {
    const uint8_t* next = stream->next;
    const uint8_t* end = stream->end;
    const uint8_t* stop = end - next > cells_left ? next + cells_left : end;
    const uint8_t* run_end = copy_to_control(next, stop, out);
    if (!begins_character(next, 0, static_cast<uint16_t>(run_end - next))) run_end--;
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

// Adds emphasis to the cell at `cell`, the last one stored: the cells after
// it keep their style, which a run at the next cell may already give.
void emphasise_cell(style_builder& styles, uint16_t cell, uint8_t emphasis) {
    const uint16_t next = static_cast<uint16_t>(cell + 1);
    const text_style following = style_at_end(styles);
    if (styles.count > 0 && styles.runs[styles.count - 1].column == next) styles.count--;
    text_style struck = style_at_end(styles);
    struck.emphasis |= emphasis;
    style_from(styles, cell, struck);
    style_from(styles, next, following);
}

// Gives back a character read ahead; the end of the input is met again by
// the next read.
void give_back(int c, file_rec* file, dos_stream* stream) {
    if (c != END_OF_INPUT) {
        unread_char(c, file);
    } else {
        stream->at_end = false;
    }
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
// takes no cell (its style applied from `col` on).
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
// sequence (whose style now applies from `col` on) or an erase to the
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
    while (count > 0) unread_char(read[--count], file);
    return false;
}

// After a backspace: true when it overstrikes the character that ends the
// text's first `bytes` bytes, a single-byte character, with the character that follows: the same
// character makes it bold, an underscore on either side underlines the
// other character, and any other shows the later one. Otherwise the
// character read after it is given back and the backspace shows as a
// control character.
bool take_overstrike(file_rec* file, dos_stream* stream, uint8_t* text, uint16_t bytes,
                     style_builder& styles) {
    if (bytes == 0) return false;
    const uint16_t cell = static_cast<uint16_t>(bytes - 1);
    const uint8_t struck = text[cell];
    if (struck < 0x20 || is_lead_byte(struck) || !begins_character(text, 0, cell) ||
        (cell > 0 && text[cell - 1] == CODE_CARET)) {
        return false;
    }
    const int c = next_char(file, stream);
    if (c < 0x20 || is_lead_byte(c)) {
        if (c == END_OF_INPUT) keep_cut(file, CHAR_BACKSPACE, nullptr, 0);
        give_back(c, file, stream);
        return false;
    }
    uint8_t emphasis = 0;
    if (c == struck) {
        emphasis = EMPHASIS_BOLD;
    } else if (struck == '_') {
        text[cell] = static_cast<uint8_t>(c);
        emphasis = EMPHASIS_UNDERLINE;
    } else if (c == '_') {
        emphasis = EMPHASIS_UNDERLINE;
    } else {
        text[cell] = static_cast<uint8_t>(c);
    }
    if (emphasis != 0) emphasise_cell(styles, cell, emphasis);
    return true;
}

// A full line may still be overstruck in its last cell: the backspaces
// right after it are taken here rather than shown on the next line.
void take_overstrikes_at_end(file_rec* file, dos_stream* stream, uint8_t* text, uint16_t bytes,
                             style_builder& styles) {
    for (;;) {
        const int c = next_char(file, stream);
        if (c != CHAR_BACKSPACE) {
            give_back(c, file, stream);
            return;
        }
        if (!take_overstrike(file, stream, text, bytes, styles)) {
            unread_char(c, file);
            return;
        }
    }
}

// ---- One line's text --------------------------------------------------------------
//
// build_text's loop copies plain runs and single bytes itself; the branches
// below take what else can come, each leaving the line's end where it
// stopped and saying whether the line goes on. They are inlined into the
// loop: it is the hot path of loading.

// Where the line being built ends so far: its bytes, and the cells they
// take. The bytes index the stored text and its style runs; the cells are
// the screen's columns, for the tabs and the edge.
struct line_end {
    uint16_t bytes;
    uint16_t cells;
};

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

// A lead byte `lead` has been read: it is stored with its trail byte, or
// stands alone where its trail byte is a control code; a line without room
// for the character's cells only ends, continued, and the lead byte is read
// again on the next. On the DOS code page the character's cells are known
// from its lead byte: one a byte.
[[gnu::always_inline]] inline build_step build_double_byte(file_rec* file, dos_stream* stream,
                                                           uint8_t* text, line_end& at,
                                                           uint16_t cols, int lead) {
    const uint16_t bytes = character_length(lead);
    const uint16_t cells = character_cells(text + at.bytes, bytes);
    if (cols - at.cells < cells) {
        unread_char(lead, file);
        put_byte(text, at, CODE_CONTINUED);
        return build_step::line_ends;
    }
    const int trail = next_char(file, stream);
    if (trail == END_OF_INPUT) {
        file->lead_at_end = static_cast<uint8_t>(lead);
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
// pair, or its own cell under raw controls. It ends the line only where
// the line has no room left for the pair.
[[gnu::always_inline]] inline build_step build_control(file_rec* file, dos_stream* stream,
                                                       uint8_t* text, line_end& at,
                                                       uint16_t cols, int c, bool raw,
                                                       style_builder* styles) {
    if (styles != nullptr) {
        if (c == CHAR_ESC && take_escape(file, stream, *styles, at.bytes)) {
            return build_step::build_on;
        }
        if (c == CHAR_BACKSPACE && take_overstrike(file, stream, text, at.bytes, *styles)) {
            return build_step::build_on;
        }
    }
    // A zero byte would end the stored text early, so it takes the caret
    // form even when control characters are kept as they are.
    if (raw && c != 0) {
        put_byte(text, at, static_cast<uint8_t>(c));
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

}  // namespace

uint16_t build_text(file_rec* file, uint8_t* text, uint16_t length, uint16_t cols,
                    style_builder* styles) {
    dos_stream* stream = file->stream;
    const uint16_t tab = file->tab_size != 0 ? file->tab_size : TAB_SIZE_DEFAULT;
    const bool raw = settings.raw_controls != 0;
    line_end at{length, length != 0 ? cells_of(text, length) : uint16_t{0}};
    while (at.cells < cols) {
        if (file->pushback_count == 0) {
            const uint16_t run = copy_plain_run(stream, text + at.bytes,
                                                static_cast<uint16_t>(cols - at.cells));
            at.bytes = static_cast<uint16_t>(at.bytes + run);
            at.cells = static_cast<uint16_t>(at.cells + run);
            if (at.cells >= cols) break;
            // A colour sequence that ends the run is taken on the spot.
            if (styles != nullptr && stream->next < stream->end && *stream->next == CHAR_ESC) {
                stream->next++;
                if (take_buffered_escape(file, stream, *styles, at.bytes) == 1) continue;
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
            return at.bytes;
        }
        const int c = next_char(file, stream);
        if (c >= 0x20) {
            // The plain run takes whole double-byte characters: a lead byte
            // is met here only where a run ended at it.
            if (is_lead_byte(c)) [[unlikely]] {
                if (build_double_byte(file, stream, text, at, cols, c) == build_step::line_ends) {
                    return at.bytes;
                }
                continue;
            }
            put_byte(text, at, static_cast<uint8_t>(c));
            continue;
        }
        switch (c) {
            case END_OF_INPUT:
                put_byte(text, at, CODE_EOF);
                return at.bytes;
            case CHAR_LF:
                put_byte(text, at, CODE_LF);
                return at.bytes;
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
                    return at.bytes;
                }
                break;  // a lone CR is a control character
            default:
                break;
        }
        if (build_control(file, stream, text, at, cols, c, raw, styles) == build_step::line_ends) {
            return at.bytes;
        }
        // A form feed ends the row, though the file's line goes on.
        if (c == CHAR_FORM_FEED) return at.bytes;
    }
    if (styles != nullptr) take_overstrikes_at_end(file, stream, text, at.bytes, *styles);
    return at.bytes;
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

line_number read_lines_on(file_rec* file, text_pos* last, line_number most) {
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
    const uint16_t carved = carved_for(line_room(cols));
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
        const uint16_t length = build_text(file, line + LINE_TEXT, 0, cols, nullptr);
        line[LINE_TEXT + length] = 0;
        const bool at_input_end = ends_at_input_end(file, line, length);
        const uint16_t room = at_input_end ? static_cast<uint16_t>(carved) : line_room(length);
        begin_header(line, length);  // its flags are still none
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
