// The line builder: the input's characters turned into the cells of stored
// lines (tabs, line ends, characters of more than one byte, controls as
// caret pairs or pictures, and with colours shown, escape sequences and
// overstrikes as styles), and lines stored a run at a time as they are
// built, the hot path of loading.
#pragma once

#include <cstdint>

#include "platform/code_page.h"
#include "text/line_style.h"
#include "text/stored_line.h"

struct file_rec;

// The next input character: one given back first, else the stream's, else -1.
int read_char(file_rec* file);
// Gives a character back; at most PUSHBACK_MOST are held (file_record.h).
void unread_char(int c, file_rec* file);
// True when nothing more can be read: the stream has met its end and no
// character is held.
bool input_exhausted(const file_rec* file);
// True when the next character has not come yet and reading it would wait
// for the input's source (a slow pipe).
bool input_would_wait(file_rec* file);
// True while more lines may still be stored: the input has not ended and
// the store has not ended short. A walk that found no line after the last
// one goes on while this holds, waiting where the input would wait: what
// was still to come when it looked may have come since.
bool input_goes_on(const file_rec* file);

// A control character's caret pair: CODE_CARET, then this plus its code.
inline constexpr uint8_t CARET_LETTER_BASE = 0x40;
inline constexpr uint8_t CHAR_CR = 0x0D;

// A style run names its first cell in one byte (line_style.h), and a window
// narrower than two cells could never hold a caret pair or a double-byte
// character: lines are built for a width kept inside these bounds. On a
// DOS code page a line's bytes are its cells, which its header's length
// holds with room to spare.
inline constexpr uint16_t LINE_COLUMNS_LEAST = 2;
inline constexpr uint16_t LINE_COLUMNS_MOST = 255;
static_assert(LINE_COLUMNS_MOST <= LINE_LENGTH_MOST);
// The width lines are built for: the text window's, within those bounds.
uint16_t line_columns();

// The bytes a line of `cols` cells may take for its text: on the DOS code
// page one a cell; on UTF-8 four a cell and one for the code at its end
// (within what the header's length holds). A line whose characters would
// take more (a flood of combining marks) ends early, continued.
inline uint16_t line_text_room(uint16_t cols) {
    if (!text_is_utf8()) return cols;
    const auto room = static_cast<uint16_t>(cols * CHARACTER_BYTES_MOST + 1);
    return room < LINE_LENGTH_MOST ? room : LINE_LENGTH_MOST;
}
static_assert(LINE_COLUMNS_MOST * CHARACTER_BYTES_MOST + 1 <= LINE_LENGTH_MOST);

// The most bytes one control character is stored in (control_form).
inline constexpr uint16_t CONTROL_FORM_MOST = 3;
// How a control character `c` (below 20h, or DEL 7Fh on UTF-8) that stands
// for itself is stored, into `out`; returns its bytes. Its caret pair; with
// raw controls (`raw`) the byte itself on the DOS code page, and on UTF-8
// the character of its picture in code page 437 (ESC as U+2190), since
// bytes below 20h are the store's codes. A zero byte always takes its
// caret pair, and DEL on UTF-8 always its picture (U+2302): its caret
// letter would be BFh, a byte of no character.
uint16_t control_form(uint8_t c, bool raw, uint8_t* out);

// With colours shown, an SGR escape sequence takes no cell and changes the
// style of the text after it, and an overstrike (a character, a backspace
// and a character) gives the cell emphasis. The line's styles are gathered
// as runs while its text is built, each run where the style changes.
// One run for each cell at the most, and one at the line's end.
inline constexpr uint16_t RUNS_MOST = LINE_COLUMNS_MOST + 1;
struct style_builder {
    text_style current;  // what the escape sequences have set: the next character's style
    uint16_t count;      // runs gathered
    style_run runs[RUNS_MOST];
    uint16_t cells;      // the cells of the line's text, as build_text leaves it
};
// Runs for a new line whose text begins in the `carried` style.
void start_styles(style_builder& styles, const text_style& carried);
// Styles that go on from the runs of a stored line of `width` cells whose
// cells from `column` on are to be built again, in `current` from there.
void keep_styles(style_builder& styles, const uint8_t* line, uint16_t column,
                 const text_style& current);

// Builds the text of one stored line of `cols` cells into `text`, a stored
// line's text right after its header (room for `room` bytes, at most
// line_text_room(cols); on the DOS code page `cols`), from byte `length`
// on, the text before it already built, and returns its length in bytes.
// The caller adds the zero byte. With colours shown, `styles` gathers the
// line's runs, which name cell columns, and the cells its text takes;
// otherwise it is null. A line of
// converted double-byte text (stream_double_cells) gets LINE_DOUBLE_CELLS
// in its header's flags, and double_cell_text is set while it is built.
uint16_t build_text(file_rec* file, uint8_t* text, uint16_t length, uint16_t cols, uint16_t room,
                    style_builder* styles);
// build_text on the code page known to be in force: the DOS code page
// (whose room is `cols`), or UTF-8. A loop over many lines asks which once.
uint16_t build_dos_text(file_rec* file, uint8_t* text, uint16_t length, uint16_t cols,
                        style_builder* styles);
uint16_t build_utf8_text(file_rec* file, uint8_t* text, uint16_t length, uint16_t cols,
                         uint16_t room, style_builder* styles);

// True when the line of `length` text bytes at `line` ends where the input
// ends for now: its end mark, with the input at its end or paused. Such a
// line keeps its whole room, to go on in place should the input grow. An
// input that the machine could not keep whole ends short, not at its end.
bool ends_at_input_end(file_rec* file, const uint8_t* line, uint16_t length);

// Stores the lines after the file's last line, `*last`, for as long as each
// comes at hand and fits right after the one before in the block the store
// carves from, up to `most`: the lines of a run (text_store.h), built in one
// go. Returns how many it stored, linked as read_line_after and the
// store's walks link them; *last becomes the last of them. 0 where the next
// line is to be stored one at a time: in a new block, after a pause in a
// line, at the input's end, and with colours shown.
line_number read_lines_on(file_rec* file, text_pos* last, line_number most);
