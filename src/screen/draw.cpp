// Drawing stored lines into the text window, and the status row: the title,
// the top line's number and the count of stored lines.
#include "screen/draw.h"

#include <cstring>

#include "common/settings.h"
#include "common/text_window.h"
#include "platform/code_page.h"
#include "platform/dos.h"
#include "platform/video.h"
#include "screen/output.h"
#include "screen/text_colours.h"
#include "screen/video_setup.h"
#include "text/file_record.h"
#include "text/line_style.h"
#include "text/line_builder.h"
#include "text/page_pool.h"

namespace {

// The count of stored lines stands right-aligned in a field of at least this
// many columns, whose right end is the second-last column of the screen.
constexpr uint16_t COUNT_FIELD_LEAST = 5;
// Digits of a 32-bit number and a NUL, and room for a "/" after them.
constexpr uint16_t NUMBER_BUFFER_BYTES = 12;

// The status row as the last full draw laid it out. A count that outgrows
// the field makes the row be drawn afresh, the top line number with it; the
// number is kept as a value so that no view needs to outlive its frame.
struct status_layout_rec {
    line_number top_line;  // the top line number drawn
    uint16_t count_field;  // columns of the count's field
};

uint8_t low_byte(uint16_t word) {
    return static_cast<uint8_t>(word);
}

uint8_t swapped_halves(uint16_t colour) {
    return static_cast<uint8_t>((colour >> 4) | (colour << 4));
}

void clear_row(uint16_t row, uint16_t left, uint16_t right, uint8_t attr) {
    scroll_window_up(0, attr,
                     screen_rect{static_cast<uint8_t>(row), static_cast<uint8_t>(left),
                                 static_cast<uint8_t>(row), static_cast<uint8_t>(right)});
}

uint16_t status_row() {
    return static_cast<uint16_t>(text_window.status_row);
}

// The count of stored lines in decimal, kept from one call to the next: while
// a file loads, the count goes up by one for each line drawn, so its digits
// are counted up in place rather than worked out afresh each time.
struct count_digits_rec {
    line_number value;                 // the number the digits spell
    uint16_t length;                   // digits, without the NUL
    char digits[NUMBER_BUFFER_BYTES];  // NUL-terminated
};

// What the status row keeps from one draw to the next; written only here.
struct status_memory_rec {
    status_layout_rec layout;  // by draw_status_row
    count_digits_rec count;    // by digits_of_count
    const status_note* note;   // by show_status_note and drop_status_note; null: none
    bool covered;              // by cover_status_row: a prompt stands on the row
};
constexpr status_memory_rec STATUS_MEMORY_AT_START{
    {1, COUNT_FIELD_LEAST}, {0, 1, "0"}, nullptr, false};
status_memory_rec status_memory;

// Adds one to the digits; a carry out of the first digit makes one more.
void count_up(count_digits_rec& count) {
    int at = count.length - 1;
    while (at >= 0 && count.digits[at] == '9') count.digits[at--] = '0';
    if (at >= 0) {
        count.digits[at]++;
        return;
    }
    for (int i = count.length; i >= 0; i--) count.digits[i + 1] = count.digits[i];
    count.digits[0] = '1';
    count.length++;
}

const count_digits_rec& digits_of_count(line_number count) {
    count_digits_rec& digits = status_memory.count;
    if (count == digits.value) return digits;
    if (count == digits.value + 1 && count != 0) {
        count_up(digits);
    } else {
        digits.length =
            static_cast<uint16_t>(format_unsigned(count, digits.digits) - digits.digits);
    }
    digits.value = count;
    return digits;
}

// A text whose input goes on past the lines counted carries this mark right
// after its count: one that ends short of its input, and one whose idle
// reading has stopped until a command reads on.
constexpr char SHORT_MARK[] = "+";
constexpr uint16_t SHORT_MARK_CELLS = 1;

uint16_t count_mark_cells(const file_rec* file) {
    const bool more_may_follow = file->reading_held != 0 && input_goes_on(file);
    return file->ends_short != 0 || more_may_follow ? SHORT_MARK_CELLS : 0;
}

// The lines counted on the status row. The line stored last is the text's
// end line once the input has ended, and is not counted; while the input
// goes on (a pipe that has paused, a file still being read) it is a line
// like the others.
line_number shown_count(const file_rec* file) {
    const bool last_is_end = file->ends_short != 0 || input_exhausted(file);
    return last_is_end || file->line_count == LINE_NUMBER_MOST ? file->line_count
                                                               : file->line_count + 1;
}

uint16_t count_field_for(const file_rec* file) {
    uint16_t length =
        static_cast<uint16_t>(digits_of_count(shown_count(file)).length + count_mark_cells(file));
    return length > COUNT_FIELD_LEAST ? length : COUNT_FIELD_LEAST;
}

// Puts single-byte text on the status row so that its last character stands
// in `last_column`; whatever would fall left of column 0 is cut off.
void put_ending_at(int last_column, const char* text, uint16_t length, uint16_t attr) {
    int first_column = last_column - length + 1;
    if (first_column < 0) {
        if (-first_column >= length) return;
        text += -first_column;
        first_column = 0;
    }
    put_string(static_cast<uint16_t>(first_column), status_row(), text, low_byte(attr));
}

void put_line_count(const file_rec* file) {
    const count_digits_rec& count = digits_of_count(shown_count(file));
    const int last_column = screen_cols - 2;
    const uint16_t mark = count_mark_cells(file);
    put_ending_at(last_column - mark, count.digits, count.length, settings.status_attr);
    if (mark != 0) put_ending_at(last_column, SHORT_MARK, mark, settings.status_attr);
}

// ---- The end of a text cut short -----------------------------------------------

// Shown in the title's place while the view shows the last line of a text
// that ends short of its input.
constexpr const char* SHORT_END_MESSAGE = "Memory full: the text ends here";
// メモリ不足: テキストはここまでです
constexpr const char* SHORT_END_MESSAGE_JAPANESE =
    "\x83\x81\x83\x82\x83\x8A\x95\x73\x91\xAB: "
    "\x83\x65\x83\x4C\x83\x58\x83\x67\x82\xCD\x82\xB1\x82\xB1\x82\xDC\x82\xC5\x82\xC5\x82\xB7";

bool at_short_end(const view_rec* view) {
    return view->file->ends_short != 0 && pos_is_none(view->below);
}

// ---- The title ---------------------------------------------------------------

constexpr char TITLE_CUT[] = "...";
constexpr uint16_t TITLE_CUT_CELLS = 3;

bool holds_path_separator(const char* title) {
    return std::strchr(title, path_separator()) != nullptr;
}

// Where the last `cells` cells of a title of `title_cells` cells begin: the
// first character from which no more than that many are left, so no
// double-byte character is cut.
const char* tail_of(const char* title, uint16_t title_cells, uint16_t cells) {
    const char* p = title;
    while (title_cells > cells) {
        const uint16_t bytes = character_bytes(p);
        title_cells = static_cast<uint16_t>(title_cells - character_cells(p, bytes));
        p += bytes;
    }
    return p;
}

// The title in at most `room` cells. One that is wider loses its middle to
// "..." when it is a path, so that the file's name at its end stays; any
// other keeps its start and ends in "...".
void put_title(const char* title, uint16_t row, uint16_t room) {
    const uint8_t attr = low_byte(settings.title_attr);
    const uint16_t title_cells = text_cells(title);
    if (title_cells <= room) {
        put_string_within(0, row, title, attr, room);
        return;
    }
    if (room <= TITLE_CUT_CELLS) return;
    const uint16_t kept = static_cast<uint16_t>(room - TITLE_CUT_CELLS);
    if (holds_path_separator(title)) {
        put_string(0, row, TITLE_CUT, attr);
        put_string_within(TITLE_CUT_CELLS, row, tail_of(title, title_cells, kept), attr, kept);
    } else {
        uint16_t cells = put_string_within(0, row, title, attr, kept);
        put_string(cells, row, TITLE_CUT, attr);
    }
}

// The whole status row: title, the top line number with its "/", the count.
// The title keeps one blank before the numbers.
void draw_status_row(const file_rec* file, line_number top_line, const char* title) {
    if (status_memory.covered) return;
    uint16_t row = status_row();
    clear_row(row, 0, static_cast<uint16_t>(screen_cols - 1), low_byte(settings.status_attr));
    uint16_t field = count_field_for(file);
    put_line_count(file);
    char number[NUMBER_BUFFER_BYTES];
    char* end = format_unsigned(top_line, number);
    end[0] = '/';
    end[1] = 0;
    uint16_t length = static_cast<uint16_t>(end + 1 - number);
    int number_end = screen_cols - 2 - field;
    put_ending_at(number_end, number, length, settings.status_attr);
    int title_room = number_end - length;
    if (title != nullptr && title_room > 0)
        put_title(title, row, static_cast<uint16_t>(title_room));
    set_cursor_position(get_video_mode().active_page, cursor_position{0, 0});
    status_memory.layout = status_layout_rec{top_line, field};
}

// ---- Lines in colour ------------------------------------------------------------

// A walk over a line's characters that keeps their byte offset and their
// cell column apart: a code is a character of one byte and one cell.
struct column_walk {
    const uint8_t* text;
    uint16_t bytes;  // the offset reached, where a character begins
    uint16_t cells;  // the cells before it
};

// Steps over one character; the text's end stops the walk.
void walk_one(column_walk& walk) {
    const uint8_t* at = walk.text + walk.bytes;
    if (at[0] == 0) return;
    const uint16_t bytes = at[0] >= 0x20 ? character_bytes(at) : uint16_t{1};
    walk.cells = static_cast<uint16_t>(walk.cells + character_cells(at, bytes));
    walk.bytes = static_cast<uint16_t>(walk.bytes + bytes);
}

// Walks on to the first character that begins at cell `column` or after it
// (or to the text's end).
void walk_to_cell(column_walk& walk, uint16_t column) {
    while (walk.cells < column && walk.text[walk.bytes] != 0) walk_one(walk);
}

// A run of a styled line as drawn: its style, its first byte, the cell
// where that byte shows and the cell after its last.
struct drawn_run {
    text_style style;
    uint16_t offset;
    uint16_t column;
    uint16_t end;
};

// Calls `each` with every run of a styled line (mapped) that has cells of
// the `cells` drawn of its text. A run names its first cell; the walk over
// the characters finds the byte that shows there.
template <typename Each>
void for_each_run(text_pos line, const uint8_t* text, uint16_t cells, Each each) {
    style_run_reader reader = read_runs(line_runs(line));
    column_walk walk{text, 0, 0};
    style_run run;
    bool more = next_run(&reader, &run);
    if (more) walk_to_cell(walk, run.column);
    uint16_t offset = walk.bytes;
    uint16_t column = walk.cells;
    while (more) {
        style_run following;
        more = next_run(&reader, &following);
        if (more) walk_to_cell(walk, following.column);
        const uint16_t following_column = more ? walk.cells : cells;
        const uint16_t end = following_column < cells ? following_column : cells;
        if (column < end && !same_style(run.style, STYLE_PLAIN)) {
            each(drawn_run{run.style, offset, column, end});
        }
        run = following;
        offset = walk.bytes;
        column = following_column;
    }
}

// The cells of a styled line take their runs' attributes, and once the
// real screen shows them, the machine is told the colours as they were
// asked for: for the cells of characters, which a code's glyph never is.
void colour_line(uint16_t row, text_pos line, const uint8_t* text, uint16_t cells, uint8_t attr) {
    for_each_run(line, text, cells, [&](const drawn_run& run) {
        recolour_cells(run.column, row, text + run.offset,
                       static_cast<uint16_t>(run.end - run.column), attribute_for(run.style, attr));
    });
    refresh_cells(0, row, cells);
    for_each_run(line, text, cells, [&](const drawn_run& run) {
        const cell_style style = cell_style_for(run.style, attr);
        column_walk walk{text + run.offset, 0, run.column};
        while (walk.cells < run.end) {
            // Codes and control characters are a cell of one byte each.
            while (walk.cells < run.end && walk.text[walk.bytes] < 0x20) {
                walk.bytes++;
                walk.cells++;
            }
            const uint16_t from = walk.cells;
            while (walk.cells < run.end && walk.text[walk.bytes] >= 0x20) walk_one(walk);
            if (walk.cells > from) {
                const uint16_t span_end = walk.cells < run.end ? walk.cells : run.end;
                show_cell_style(cell_address(from, row), static_cast<uint16_t>(span_end - from),
                                style);
            }
        }
    });
}

enum class line_look { coloured, highlighted };

void draw_line_in(uint16_t row, text_pos line, uint8_t attr, line_look look) {
    ems_map(line.page);
    const uint8_t* text = line_text(line);
    // The characters of a converted double-byte input keep their two cells
    // while the line is drawn, for the drawing and the machine alike; only
    // UTF-8 has such lines.
    double_cell_text = text_is_utf8() && line_double_cells(line);
    uint16_t cells;
    if (look == line_look::coloured && line_styled(line)) {
        cells = put_far_string(0, row, text, attr | ATTR_NO_REFRESH);
        colour_line(row, line, text, cells, attr);
    } else {
        cells = put_far_string(0, row, text, attr);
    }
    // Cleared from the cells actually written: a zero byte stored raw ends
    // the drawn text early, and no earlier screen may show through there.
    double_cell_text = false;
    if (cells < screen_cols) clear_row(row, cells, static_cast<uint16_t>(screen_cols - 1), attr);
}

}  // namespace

void draw_line(uint16_t row, text_pos line) {
    draw_line_in(row, line, low_byte(settings.text_attr), line_look::coloured);
}

// A found line shows in the highlight alone, so that it stands out from
// text in any colours.
void draw_line_highlighted(uint16_t row, text_pos line) {
    draw_line_in(row, line, swapped_halves(settings.text_attr), line_look::highlighted);
}

void repaint_window(view_rec* view) {
    if (program_mode >= 0 && get_video_mode().mode != static_cast<uint8_t>(program_mode)) {
        set_video_mode(static_cast<uint8_t>(program_mode));
    }
    if (!pos_is_none(view->top)) ems_map(view->top.page);
    view->bottom = view->top;
    view->below = view->top;
    for (int row = text_window.win_top; row <= text_window.win_bottom; row++) {
        if (pos_is_none(view->below)) {
            for (; row <= text_window.win_bottom; row++) {
                clear_row(static_cast<uint16_t>(row), static_cast<uint16_t>(text_window.win_left),
                          static_cast<uint16_t>(text_window.win_right),
                          low_byte(settings.text_attr));
            }
            break;
        }
        view->bottom = view->below;
        // A line is drawn before the one after it is looked for, and a line
        // that a slow input has not sent yet is not waited for: its rows stay
        // blank until it comes (the idle loader says when), so that what
        // has come shows at once and keys are answered meanwhile.
        draw_line(static_cast<uint16_t>(row), view->bottom);
        view->below = next_line_at_hand(view->file, view->bottom);
    }
    show_status(view);
}

// The message after one blank, cut at the window's right edge.
void show_message(const char* text) {
    uint16_t row = status_row();
    clear_row(row, static_cast<uint16_t>(text_window.win_left),
              static_cast<uint16_t>(text_window.win_right), low_byte(settings.status_attr));
    const int room = text_window.win_right - text_window.win_left;
    if (room <= 0) return;
    put_string_within(static_cast<uint16_t>(text_window.win_left + 1), row, text,
                      low_byte(settings.prompt_attr), static_cast<uint16_t>(room));
}

void draw_start() {
    status_memory = STATUS_MEMORY_AT_START;
}

void cover_status_row(bool covered) {
    status_memory.covered = covered;
}

void show_line_count(file_rec* file) {
    if (status_memory.covered) return;
    if (count_field_for(file) > status_memory.layout.count_field) {
        draw_status_row(file, status_memory.layout.top_line, file->title);
    } else {
        put_line_count(file);
    }
}

void show_status(view_rec* view) {
    const char* title = view->file->title;
    if (at_short_end(view)) title = in_language(SHORT_END_MESSAGE_JAPANESE, SHORT_END_MESSAGE);
    const status_note* note = status_memory.note;
    if (note != nullptr) title = in_language(note->japanese, note->english);
    draw_status_row(view->file, view->top_line, title);
}

void show_status_note(view_rec* view, const status_note* note) {
    status_memory.note = note;
    show_status(view);
}

void drop_status_note(view_rec* view) {
    if (status_memory.note == nullptr) return;
    show_status_note(view, nullptr);
}
