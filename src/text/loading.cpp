// Loading: stored lines built from the input, the tab size chosen for a
// file, the EMS request sized from the file, and the idle loader.
#include "text/loading.h"

#include <bit>
#include <cstring>

#include "common/keymap.h"
#include "common/lead_bytes.h"
#include "common/settings.h"
#include "common/text_window.h"
#include "platform/bios.h"
#include "platform/ems.h"
#include "platform/keyboard.h"
#include "text/file_record.h"
#include "text/line_style.h"
#include "text/marks.h"
#include "text/page_pool.h"

loading_display loading_shown;

void loading_start(loading_display shown) {
    loading_shown = shown;
}

namespace {

constexpr uint16_t TAB_SIZE_DEFAULT = 8;
constexpr uint16_t TAB_SIZE_LISTED = 4;
constexpr const char* TAB_SUFFIX_DELIMITERS = ". \t\n\r";
constexpr uint32_t EMS_PAGES_SPARE = 4;
constexpr uint32_t EMS_PAGES_MOST = 0xFFFF;

// A stored line's width is one byte, and a window narrower than two cells
// could never hold a caret pair or a double-byte character: lines are built
// for a width kept inside these bounds.
constexpr uint16_t LINE_COLUMNS_LEAST = 2;
constexpr uint16_t LINE_COLUMNS_MOST = 255;

constexpr uint8_t CHAR_BACKSPACE = 0x08;
constexpr uint8_t CHAR_TAB = 0x09;
constexpr uint8_t CHAR_LF = 0x0A;
constexpr uint8_t CHAR_FORM_FEED = 0x0C;
constexpr uint8_t CHAR_CR = 0x0D;
constexpr uint8_t CHAR_ESC = 0x1B;
constexpr uint8_t CARET_LETTER_BASE = 0x40;
constexpr uint8_t LONE_LEAD_REPLACEMENT = '?';
constexpr int END_OF_INPUT = -1;

uint16_t line_columns() {
    int16_t cols = text_window.win_cols;
    if (cols < LINE_COLUMNS_LEAST) return LINE_COLUMNS_LEAST;
    if (cols > LINE_COLUMNS_MOST) return LINE_COLUMNS_MOST;
    return static_cast<uint16_t>(cols);
}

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

// True when the byte at `at` begins a character, given that the byte at
// `start` (not after it) does and that none between is below 20h: the lead
// bytes right before it, back to one that is not a lead byte or to `start`,
// must pair off.
bool begins_character(const uint8_t* start, const uint8_t* at) {
    const uint8_t* first_lead = at;
    while (first_lead > start && is_lead_byte(first_lead[-1])) first_lead--;
    return ((at - first_lead) & 1) == 0;
}

// The hot path of loading: copies the run of whole characters that waits in
// the stream's buffer straight into the line, up to the line's end, and
// returns the new column. What ends the run is left to the character-by-
// character rules: a byte below 20h, and a lead byte whose second byte is
// below 20h, lies past the line's end or is not in the buffer yet.
uint16_t copy_plain_run(dos_stream* stream, uint8_t* text, uint16_t col, uint16_t cols) {
    const uint8_t* next = stream->next;
    const uint8_t* end = stream->end;
    const uint8_t* stop = end - next > cols - col ? next + (cols - col) : end;
    const uint8_t* run_end = copy_to_control(next, stop, text + col);
    if (!begins_character(next, run_end)) run_end--;
    stream->next = run_end;
    return static_cast<uint16_t>(col + (run_end - next));
}

// ---- Colours and emphasis --------------------------------------------------------
//
// With colours shown, an SGR escape sequence takes no cell and changes the
// style of the text after it, and an overstrike (a character, a backspace
// and a character) gives the cell emphasis. The line's styles are gathered
// as runs while its text is built, each run where the style changes.

// One run for each cell at the most, and one at the line's end.
constexpr uint16_t RUNS_MOST = LINE_COLUMNS_MOST + 1;

struct style_builder {
    text_style current;  // what the escape sequences have set: the next character's style
    uint16_t count;      // runs gathered
    style_run runs[RUNS_MOST];
};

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

void start_styles(style_builder& styles, const text_style& carried) {
    styles.current = carried;
    styles.count = 0;
    style_from(styles, 0, carried);
}

// Styles that go on from the runs of a stored line of `width` cells whose
// cells from `column` on are to be built again, in `current` from there.
void keep_styles(style_builder& styles, const uint8_t* line, uint16_t column,
                 const text_style& current) {
    styles.current = current;
    styles.count = 0;
    if ((line[LINE_FLAGS] & LINE_STYLED) != 0) {
        style_run_reader reader = read_runs(line + line_room(line[LINE_WIDTH]));
        style_run run;
        while (next_run(&reader, &run) && run.column < column && styles.count < RUNS_MOST) {
            styles.runs[styles.count++] = run;
        }
    }
    style_from(styles, column, current);
}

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

// After a backspace: true when it overstrikes the cell before `col`, a
// single-byte character, with the character that follows: the same
// character makes it bold, an underscore on either side underlines the
// other character, and any other shows the later one. Otherwise the
// character read after it is given back and the backspace shows as a
// control character.
bool take_overstrike(file_rec* file, dos_stream* stream, uint8_t* text, uint16_t col,
                     style_builder& styles) {
    if (col == 0) return false;
    const uint16_t cell = static_cast<uint16_t>(col - 1);
    const uint8_t struck = text[cell];
    if (struck < 0x20 || is_lead_byte(struck) || !begins_character(text, text + cell) ||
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
void take_overstrikes_at_end(file_rec* file, dos_stream* stream, uint8_t* text, uint16_t col,
                             style_builder& styles) {
    for (;;) {
        const int c = next_char(file, stream);
        if (c != CHAR_BACKSPACE) {
            give_back(c, file, stream);
            return;
        }
        if (!take_overstrike(file, stream, text, col, styles)) {
            unread_char(c, file);
            return;
        }
    }
}

// Builds the text of one stored line into `text` (room for `cols` bytes)
// from column `col` on, the cells before it already built, and returns its
// length. The caller adds the zero byte. With colours shown, `styles`
// gathers the line's runs; otherwise it is null.
uint16_t build_text(file_rec* file, uint8_t* text, uint16_t col, uint16_t cols,
                    style_builder* styles) {
    dos_stream* stream = file->stream;
    const uint16_t tab = file->tab_size != 0 ? file->tab_size : TAB_SIZE_DEFAULT;
    const bool raw = settings.raw_controls != 0;
    while (col < cols) {
        if (file->pushback_count == 0) {
            col = copy_plain_run(stream, text, col, cols);
            if (col >= cols) break;
            // A colour sequence that ends the run is taken on the spot.
            if (styles != nullptr && stream->next < stream->end && *stream->next == CHAR_ESC) {
                stream->next++;
                if (take_buffered_escape(file, stream, *styles, col) == 1) continue;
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
            text[col++] = CODE_EOF;
            return col;
        }
        int c = next_char(file, stream);
        if (c >= 0x20) {
            if (!is_lead_byte(c)) {
                text[col++] = static_cast<uint8_t>(c);
                continue;
            }
            if (cols - col <= 1) {
                unread_char(c, file);
                text[col++] = CODE_CONTINUED;
                return col;
            }
            int trail = next_char(file, stream);
            if (trail == END_OF_INPUT) {
                file->lead_at_end = static_cast<uint8_t>(c);
                text[col++] = CODE_EOF;
                return col;
            }
            if (trail < 0x20) {
                // No character has a control code as its second byte: the
                // lead byte stands alone and shows as one replacement cell,
                // and the control code (a line end, say) keeps its meaning.
                unread_char(trail, file);
                text[col++] = LONE_LEAD_REPLACEMENT;
                continue;
            }
            text[col++] = static_cast<uint8_t>(c);
            text[col++] = static_cast<uint8_t>(trail);
            continue;
        }
        switch (c) {
            case END_OF_INPUT:
                text[col++] = CODE_EOF;
                return col;
            case CHAR_LF:
                text[col++] = CODE_LF;
                return col;
            case CHAR_TAB:
                do {
                    text[col++] = ' ';
                } while (col < cols && col % tab != 0);
                continue;
            case CHAR_CR: {
                int after = next_char(file, stream);
                if (after == CHAR_LF) {
                    text[col++] = CODE_CRLF;
                    return col;
                }
                if (after != END_OF_INPUT) {
                    unread_char(after, file);
                } else {
                    // The look-ahead met the end. Forget that, so that the
                    // next read meets it again and stores the end mark, also
                    // when this CR fills the line.
                    stream->at_end = false;
                }
                break;  // a lone CR is a control character
            }
            default:
                break;
        }
        if (styles != nullptr) {
            if (c == CHAR_ESC && take_escape(file, stream, *styles, col)) continue;
            if (c == CHAR_BACKSPACE && take_overstrike(file, stream, text, col, *styles)) continue;
        }
        // A zero byte would end the stored text early, so it takes the caret
        // form even when control characters are kept as they are.
        if (raw && c != 0) {
            text[col++] = static_cast<uint8_t>(c);
        } else if (cols - col <= 1) {
            unread_char(c, file);
            text[col++] = CODE_CONTINUED;
            return col;
        } else {
            text[col++] = CODE_CARET;
            text[col++] = static_cast<uint8_t>(CARET_LETTER_BASE + c);
        }
        if (c == CHAR_FORM_FEED) return col;
    }
    if (styles != nullptr) take_overstrikes_at_end(file, stream, text, col, *styles);
    return col;
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equal_ignoring_case(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; i++) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return b[length] == 0;
}

bool is_suffix_delimiter(char c) {
    return c != 0 && std::strchr(TAB_SUFFIX_DELIMITERS, c);
}

// True when a word of `list` (split at the delimiters) equals `suffix`,
// ignoring case. `list` is a private copy and is cut into words in place.
bool suffix_listed(char* list, const char* suffix) {
    char* word = list;
    while (*word != 0) {
        while (is_suffix_delimiter(*word)) word++;
        char* end = word;
        while (*end != 0 && !is_suffix_delimiter(*end)) end++;
        if (end != word && equal_ignoring_case(word, suffix, static_cast<size_t>(end - word))) {
            return true;
        }
        word = end;
    }
    return false;
}

// 4 when the name's suffix (after its last dot) is listed in TAVO4TAB, else 8.
uint16_t tab_size_for(const char* name) {
    if (name == nullptr) return TAB_SIZE_DEFAULT;
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr) return TAB_SIZE_DEFAULT;
    const char* listed = get_env("TAVO4TAB");
    if (listed == nullptr) return TAB_SIZE_DEFAULT;
    size_t bytes = std::strlen(listed) + 1;
    char* copy = static_cast<char*>(heap_alloc(bytes));
    if (copy == nullptr) return TAB_SIZE_DEFAULT;
    std::memcpy(copy, listed, bytes);
    uint16_t size = suffix_listed(copy, dot + 1) ? TAB_SIZE_LISTED : TAB_SIZE_DEFAULT;
    heap_free(copy);
    return size;
}

// ---- Storing a line's runs --------------------------------------------------------

// Room a line with colours shown takes beyond its text, for runs that are
// stored in place: a few changes of colour a line need not move it.
constexpr uint16_t STYLE_ROOM_SPARE = 64;

// The bytes the runs that begin within the line's `length` cells take, with
// their length word; 0 when there are none.
uint16_t runs_room(const style_builder& styles, uint16_t length) {
    uint16_t bytes = 0;
    for (uint16_t i = 0; i < styles.count && styles.runs[i].column < length; i++) {
        bytes = static_cast<uint16_t>(bytes + run_bytes(styles.runs[i].style));
    }
    return bytes == 0 ? 0 : static_cast<uint16_t>(RUN_LENGTH_BYTES + bytes);
}

void write_runs(uint8_t* out, const style_builder& styles, uint16_t length) {
    uint16_t at = RUN_LENGTH_BYTES;
    for (uint16_t i = 0; i < styles.count && styles.runs[i].column < length; i++) {
        at = static_cast<uint16_t>(at + encode_run(out + at, styles.runs[i]));
    }
    const uint16_t bytes = static_cast<uint16_t>(at - RUN_LENGTH_BYTES);
    out[0] = static_cast<uint8_t>(bytes);
    out[1] = static_cast<uint8_t>(bytes >> 8);
}

// Where a line goes in a room carved at `where`: at its start, unless the
// line before lies in another block; then after the POS_BYTES that take
// that line's position. The line's header is begun: no width, no flags,
// its link back.
uint8_t* place_line(far_addr where, pool_page page, uint16_t carved, text_pos prev,
                    text_pos* placed) {
    const text_pos at_start{where, page};
    const bool beside = !pos_is_none(prev) && !prev_in_reach(at_start, prev);
    // Worked out in a local and stored last: a byte written to the line may
    // alias *placed, which would be read back from memory right after it
    // was written in two halves, a stall every line.
    const text_pos line_at = beside ? text_pos{far_add(where, POS_BYTES), page} : at_start;
    uint8_t* line = far_bytes(where, carved) + (beside ? POS_BYTES : 0);
    line[LINE_WIDTH] = 0;
    line[LINE_FLAGS] = 0;
    encode_prev(line, line_at, prev);
    put_pos(placed, line_at);
    return line;
}

// The room to carve for a line of `bytes`: the place of a position before
// it and of one after it.
constexpr uint16_t carved_for(uint16_t bytes) {
    return static_cast<uint16_t>(POS_BYTES + bytes + POS_BYTES);
}

// The bytes of the room carved for the file's last line that lie before it.
uint16_t bytes_before(const uint8_t* line) {
    return (line[LINE_PREV] | line[LINE_PREV + 1] << 8) == LINE_PREV_BESIDE ? POS_BYTES : 0;
}

// The line built in `line` (*room bytes from its start to the end of the
// last room carved, not yet linked from another line) moved to a room for
// `size` bytes, which may lie in a new block; the file's last line names
// it, and *room becomes its room. When no memory is left for that, the line
// stays where it was without its runs, and *run_bytes becomes 0.
uint8_t* store_again(file_rec* file, uint8_t* line, uint16_t length, uint16_t* room,
                     uint16_t size, uint16_t* run_bytes) {
    uint8_t text[LINE_TEXT + LINE_COLUMNS_MOST + 1];
    std::memcpy(text, line, LINE_TEXT + length + 1u);
    const text_pos prev = line_prev(file->last_line);
    const uint16_t given_back = static_cast<uint16_t>(bytes_before(line) + *room);
    store_give_back(given_back);
    pool_page page = 0;
    uint16_t carved = carved_for(size);
    far_addr where = store_alloc(&page, carved);
    if (far_is_none(where)) {
        // The room just given back is there again.
        carved = given_back;
        where = store_alloc(&page, carved);
        *run_bytes = 0;
    }
    line = place_line(where, page, carved, prev, &file->last_line);
    *room = static_cast<uint16_t>(carved - bytes_before(line));
    std::memcpy(line + LINE_TEXT, text + LINE_TEXT, length + 1u);
    return line;
}

// True when the line of `length` text bytes at `line` ends where the input
// ends for now: its end mark, with the input at its end or paused. Such a
// line keeps its whole room, to go on in place should the input grow. An
// input that the machine could not keep whole ends short, not at its end.
bool ends_at_input_end(file_rec* file, const uint8_t* line, uint16_t length) {
    const bool at_end = line[LINE_TEXT + length - 1] == CODE_EOF &&
                        (input_exhausted(file) || file->line_paused != 0);
    if (at_end && stream_cut_short(file->stream)) file->ends_short = 1;
    return at_end;
}

// Ends a line whose `length` text bytes were built at `line`, the last room
// carved, of `room` bytes: its zero byte, its runs (with `styles`) and its
// width, and the room it does not use given back. A line that ends at the
// input's end keeps its room, and goes on in place should the input grow.
// Runs that its room cannot hold move the line to a bigger room where
// `may_move` allows, else the line is stored without them. Returns where
// the line lies.
uint8_t* end_line(file_rec* file, uint8_t* line, uint16_t length, uint16_t room,
                  style_builder* styles, bool may_move) {
    line[LINE_TEXT + length] = 0;
    const bool at_input_end = ends_at_input_end(file, line, length);
    const uint16_t used = line_room(length);
    uint16_t run_bytes = 0;
    if (styles != nullptr) {
        file->style = styles->current;
        run_bytes = runs_room(*styles, length);
        // The room keeps POS_BYTES after the line for the position of a
        // next line in another block.
        if (used + run_bytes + POS_BYTES > room) {
            if (may_move) {
                line = store_again(file, line, length, &room, used + run_bytes, &run_bytes);
            } else {
                run_bytes = 0;
            }
        }
        if (run_bytes != 0) write_runs(line + used, *styles, length);
    }
    const uint16_t size = static_cast<uint16_t>(used + run_bytes);
    if (size < room && !at_input_end) {
        store_give_back(static_cast<uint16_t>(room - size));
        room = size;
    }
    file->last_room = room;
    line[LINE_FLAGS] = static_cast<uint8_t>(run_bytes != 0 ? line[LINE_FLAGS] | LINE_STYLED
                                                           : line[LINE_FLAGS] & ~LINE_STYLED);
    line[LINE_WIDTH] = static_cast<uint8_t>(length);
    return line;
}

// True when the text before the end mark at `end` is a CR that met the
// input's end: a caret M, or the CR itself under raw controls.
bool cr_before_end(const uint8_t* text, uint16_t end) {
    if (settings.raw_controls != 0) return end >= 1 && text[end - 1] == CHAR_CR;
    return end >= 2 && text[end - 2] == CODE_CARET && text[end - 1] == CARET_LETTER_BASE + CHAR_CR;
}

// The cells before the end mark at `end` that a cut sequence was stored
// in (its control character in caret form, or raw, then its other bytes),
// or 0 when they do not hold it.
uint16_t cut_cells_before_end(const file_rec* file, const uint8_t* text, uint16_t end) {
    const uint16_t count = file->cut_at_end_count;
    if (count == 0) return 0;
    const bool raw = settings.raw_controls != 0;
    const uint16_t cells = static_cast<uint16_t>(count + (raw ? 0 : 1));
    if (end < cells) return 0;
    const uint8_t* at = text + end - cells;
    const uint8_t control = file->cut_at_end[0];
    if (raw ? at[0] != control
            : at[0] != CODE_CARET || at[1] != static_cast<uint8_t>(CARET_LETTER_BASE + control)) {
        return 0;
    }
    const uint16_t rest = static_cast<uint16_t>(count - 1);
    return std::memcmp(text + end - rest, file->cut_at_end + 1, rest) == 0 ? cells : 0;
}

// The input has grown past its end: the last stored line, which ends with
// the end mark, goes on in place from where the mark stands, as if the input
// had never ended there. A lead byte that lost its trail byte to the end,
// and a CR that met the end before its LF could come, are read again.
void continue_last_line(file_rec* file) {
    const uint16_t cols = line_columns();
    ems_map(file->last_line.page);
    const uint16_t room = file->last_room;
    uint8_t* line = far_bytes(file->last_line.line, room);
    uint8_t* text = line + LINE_TEXT;
    uint16_t col = static_cast<uint16_t>(line[LINE_WIDTH] - 1);
    if (line[LINE_WIDTH] == 0 || text[col] != CODE_EOF) return;
    // The runs the line has so far go on; the style at the input's end is
    // the file's.
    style_builder styles;
    const bool colours = settings.show_colours != 0;
    if (colours) keep_styles(styles, line, col, file->style);
    const uint16_t cut = colours ? cut_cells_before_end(file, text, col) : 0;
    const uint8_t cut_count = file->cut_at_end_count;
    file->cut_at_end_count = 0;
    if (cut != 0) {
        col = static_cast<uint16_t>(col - cut);
        for (uint16_t i = cut_count; i > 0; --i) unread_char(file->cut_at_end[i - 1], file);
        // The runs from the cut sequence's cells on are built again.
        keep_styles(styles, line, col, file->style);
    } else if (file->lead_at_end != 0) {
        unread_char(file->lead_at_end, file);
        file->lead_at_end = 0;
    } else if (cr_before_end(text, col)) {
        col = static_cast<uint16_t>(col - (settings.raw_controls != 0 ? 1 : 2));
        unread_char(CHAR_CR, file);
    }
    const uint16_t length = build_text(file, text, col, cols, colours ? &styles : nullptr);
    // The line is linked from the one before it: it stays where it is.
    end_line(file, line, length, room, colours ? &styles : nullptr, false);
}

// What the platform says of the input, once the text has reached its end.
idle_end look_at_input(file_rec* file) {
    if (file->ends_short != 0 || !input_exhausted(file)) return idle_end::key;
    switch (stream_changed(file->stream)) {
        case stream_change::none:
            break;
        case stream_change::grown:
            continue_last_line(file);
            file->text_grew = 1;
            return idle_end::grown;
        case stream_change::replaced:
            return idle_end::restarted;
    }
    return idle_end::key;
}

// The lines the idle loader stores between two looks for a key.
constexpr line_number IDLE_LINES_AT_ONCE = 16;

// How far the idle loader reads an input that the machine reads ahead only
// so far while the user is idle.
enum class idle_reading : uint8_t {
    bounded,  // as far as the machine keeps it: the user may never ask for more
    whole,    // on to its end: a command (following the end) asked for it
};

// True when the idle loader stops short of an input that goes on, until a
// command reads on; the first time, the count is shown again, marked.
bool idle_reading_held(file_rec* file, idle_reading reading) {
    if (reading != idle_reading::bounded || !input_goes_on(file) ||
        !stream_idle_reading_ends(file->stream)) {
        return false;
    }
    if (file->reading_held == 0) {
        file->reading_held = 1;
        if (loading_shown.line_stored != nullptr) loading_shown.line_stored(file);
    }
    return true;
}

// The idle loader. With `until_change` it also ends once the text has grown
// or its input was replaced, for the caller to show that; without, the text
// grows on meanwhile and a replaced input is left for later.
idle_end load_until(file_rec* file, bool until_change, idle_reading reading) {
    saved_map mapping;
    ems_save_map(&mapping);
    idle_end end = idle_end::key;
    bool input_was_late = false;  // the last look found a slow input with nothing to give
    while (!key_waiting() && !key_down[SCAN_NO_CONVERT] && !key_down[SCAN_CONVERT] &&
           !pos_is_none(file->last_line)) {
        if (until_change && file->text_grew != 0) {
            end = idle_end::grown;
            break;
        }
        if (idle_reading_held(file, reading)) {
            wait_for_interrupt();
            continue;
        }
        ems_map(file->last_line.page);
        // A few lines at a time where they follow one another; a key is
        // looked for after each go. A slow pipe is waited for here, where a
        // key ends the wait, rather than in a read that only its writer ends.
        text_pos last = file->last_line;
        const bool stored = read_lines_on(file, &last, IDLE_LINES_AT_ONCE) != 0 ||
                            !pos_is_none(next_line_at_hand(file, file->last_line));
        // A text that has just ended short shows its count once more, marked.
        if ((stored || file->ends_short != 0) && loading_shown.line_stored != nullptr) {
            loading_shown.line_stored(file);
        }
        if (stored) {
            // A line that came after a pause may belong in a window that
            // shows the end: the text has grown as a file's does.
            if (input_was_late) file->text_grew = 1;
            input_was_late = false;
            continue;
        }
        input_was_late = input_would_wait(file);
        const idle_end change = look_at_input(file);
        if (change == idle_end::restarted && until_change) {
            end = change;
            break;
        }
        // The input has ended or is still to come: only a key, the input
        // growing or more of it coming ends the wait.
        if (change != idle_end::grown) wait_for_interrupt();
    }
    ems_restore_map(&mapping);
    return end;
}

}  // namespace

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

text_pos read_line(file_rec* file) {
    return read_line_after(file, POS_NONE);
}

// Kept whole in one place, so that the line builder is inlined into it.
[[gnu::noinline]] text_pos read_line_after(file_rec* file, text_pos prev);

text_pos read_line_after(file_rec* file, text_pos prev) {
    if (file->line_paused != 0) {
        // More has come after a pause in the middle of the line before: it
        // goes on in place, and a line after it is read only once it ends.
        file->line_paused = 0;
        continue_last_line(file);
        file->text_grew = 1;
        if (file->line_paused != 0) return POS_NONE;
        ems_map(prev.page);
    }
    if (input_exhausted(file) || file->ends_short != 0) {
        file->last_line.line = FAR_NONE;
        return file->last_line;
    }
    const uint16_t cols = line_columns();
    const bool colours = settings.show_colours != 0;
    const uint16_t carved =
        carved_for(static_cast<uint16_t>(line_room(cols) + (colours ? STYLE_ROOM_SPARE : 0)));
    pool_page page = 0;
    far_addr where = store_alloc(&page, carved);
    if (far_is_none(where)) {
        // Once a line could not be stored none is stored after it, so that
        // the text never goes on past a gap.
        file->ends_short = 1;
        file->last_line = POS_NONE;
        return file->last_line;
    }

    // The whole line is built in place through one translation: nothing
    // below changes the mapping, unless its runs need a larger room.
    uint8_t* line = place_line(where, page, carved, prev, &file->last_line);
    const uint16_t room = static_cast<uint16_t>(carved - bytes_before(line));
    style_builder styles;
    if (colours) start_styles(styles, file->style);
    const uint16_t length = build_text(file, line + LINE_TEXT, 0, cols, colours ? &styles : nullptr);
    end_line(file, line, length, room, colours ? &styles : nullptr, true);
    file->line_count++;
    return file->last_line;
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
        line[LINE_WIDTH] = 0;
        line[LINE_FLAGS] = 0;
        std::memcpy(line + LINE_PREV, &distance, sizeof distance);
        const uint16_t length = build_text(file, line + LINE_TEXT, 0, cols, nullptr);
        line[LINE_TEXT + length] = 0;
        const bool at_input_end = ends_at_input_end(file, line, length);
        const uint16_t room = at_input_end ? static_cast<uint16_t>(carved) : line_room(length);
        line[LINE_WIDTH] = static_cast<uint8_t>(length);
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

int open_view(view_rec* view, open_kind kind) {
    file_rec* file = view->file;
    if (kind == open_kind::newly_opened) {
        file->tab_size = settings.tab_size != 0 ? settings.tab_size : tab_size_for(file->name);
    }
    file->pushback_count = 0;
    file->ends_short = 0;
    file->lead_at_end = 0;
    file->cut_at_end_count = 0;
    file->line_paused = 0;
    file->text_grew = 0;
    file->reading_held = 0;
    file->style = STYLE_PLAIN;
    view->top_line = 1;
    text_pos first = read_line(file);
    file->first_line = first;
    view->top = first;
    if (pos_is_none(first)) return 1;
    set_line_prev(first, POS_NONE);
    set_line_next(first, POS_NONE);
    file->line_count = 0;
    if (loading_shown.view_opened != nullptr) loading_shown.view_opened(view);
    clear_marks();
    return 0;
}

// The request covers the store's worst case, not just the file's bytes: one
// input byte can become a whole stored line (a 4-byte header, a code and the
// zero byte, and a position beside it where it begins or ends a block) or a
// two-cell caret pair: 16 bytes of store are more than enough. Sized by the
// file alone, a file of short lines would end early while memory is free.
// An input of unknown size (a device, a pipe) asks for every free page.
constexpr uint32_t STORE_BYTES_PER_INPUT_BYTE = 16;

void plan_ems_pages(dos_stream* stream) {
    const uint32_t size = stream_size(stream);
    if (size == 0) {
        ems_pool.pages_wanted = EMS_PAGES_MOST;
        return;
    }
    uint32_t pages = size / (EMS_PAGE_BYTES / STORE_BYTES_PER_INPUT_BYTE) + EMS_PAGES_SPARE;
    // A count past 16 bits asks for every free page rather than wrapping.
    ems_pool.pages_wanted = static_cast<uint16_t>(pages < EMS_PAGES_MOST ? pages : EMS_PAGES_MOST);
}

void load_while_idle(file_rec* file) {
    load_until(file, false, idle_reading::bounded);
}

idle_end load_until_change(file_rec* file) {
    return load_until(file, true, idle_reading::bounded);
}

idle_end follow_until_change(file_rec* file) {
    return load_until(file, true, idle_reading::whole);
}
