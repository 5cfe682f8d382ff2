// The one-line prompt and its line editor, which keeps characters whole.
//
// The editor keeps a table of sizes beside the text, the bytes of each
// character, so that moving the cursor and deleting never rescan the text:
// the cursor can never land inside a character of several bytes, and
// Backspace and Delete always take a whole one. A joining character (a
// combining mark, on UTF-8) belongs to the character before it: one entry
// holds them both, so the cursor never stands between them. Bytes and cells
// are counted apart: the text's and the cursor's bytes index the buffer,
// their cells place the cursor and the shown part on the screen.
//
// The field holds its whole buffer whatever room it has on the screen: the
// part of the text that it shows follows the cursor, a character at a time,
// and neither edge of that part ever splits a double-byte character.
#include "dialogs/line_input.h"

#include <array>  // std::size, without <iterator>'s C library
#include <cstring>

#include "common/settings.h"
#include "common/text_window.h"
#include "platform/bios.h"
#include "platform/code_page.h"
#include "platform/dos.h"
#include "platform/far_memory.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/draw.h"
#include "screen/output.h"
#include "screen/video_setup.h"

namespace {

// ---- State -------------------------------------------------------------------

struct line_input_state_rec {
    input_idle_hook idle_hook;    // installed by its owner through set_input_idle_hook, called here
    uint16_t lead_table_pending;  // 1 until the first edit has loaded the code page itself
    completion_form completion;   // what Tab puts in; command_line_input sets it for its prompt
};
line_input_state_rec line_input_state;

// ---- Constants ---------------------------------------------------------------

constexpr uint16_t SAVE_CELLS = 128;  // the cells a prompt saves and restores
// The editor's result when the screen changed its size (KEY_SCREEN_RESIZED
// came): the text stays as edited, for the edit to go on once the screen is
// drawn again.
constexpr int16_t EDIT_RESIZED = -3;
constexpr uint16_t TRAILING_BLANKS = 2;  // wipe what a deleted character left
constexpr char BLANKS[] = "        ";
constexpr uint16_t BLANKS_CELLS = 8;
static_assert(std::size(BLANKS) == BLANKS_CELLS + 1);

// The 320x200 graphics mode, where the cursor is drawn into the pixels.
constexpr uint8_t MODE_GRAPHICS_320 = 0x13;
constexpr far_addr GRAPHICS_MEMORY{0x0000, 0xA000};
constexpr uint16_t GRAPHICS_WIDTH = 320;
constexpr uint16_t CHARACTER_PIXELS = 8;

// ---- The key table -------------------------------------------------------------

enum class edit_action : uint8_t { complete, cancel, accept, erase, backspace, right, left };

struct edit_key_row {
    uint16_t key_word;  // scan code high, character low
    edit_action action;
};
constexpr edit_key_row edit_key_table[] = {
    {0x0F09, edit_action::complete},   // Tab
    {0x1709, edit_action::complete},   // Ctrl+I
    {0x011B, edit_action::cancel},     // Esc
    {0x1B1B, edit_action::cancel},     // Ctrl+[ on the Japanese layout
    {0x2207, edit_action::cancel},     // Ctrl+G
    {0x1C0D, edit_action::accept},     // Enter
    {0x320D, edit_action::accept},     // Ctrl+M
    {0x5300, edit_action::erase},      // Delete
    {0x2004, edit_action::erase},      // Ctrl+D
    {0x0E08, edit_action::backspace},  // Backspace
    {0x2308, edit_action::backspace},  // Ctrl+H
    {0x4D00, edit_action::right},      // Right arrow
    {0x2106, edit_action::right},      // Ctrl+F
    {0x4B00, edit_action::left},       // Left arrow
    {0x3002, edit_action::left},       // Ctrl+B
};
static_assert(std::size(edit_key_table) == 15);

const edit_key_row* find_edit_key(uint16_t key_word) {
    for (const edit_key_row& row : edit_key_table) {
        if (row.key_word == key_word) return &row;
    }
    return nullptr;
}

// ---- Characters ------------------------------------------------------------------

uint8_t character_of(uint16_t key_word) {
    return static_cast<uint8_t>(key_word);
}

// ---- The editing state ------------------------------------------------------------

struct edit_state {
    char* text;             // the caller's field buffer
    uint16_t capacity;      // its size in bytes: at most capacity - 1 bytes of text
    uint8_t* sizes;         // the bytes of each character, then 0
    uint16_t length;        // bytes of text
    uint16_t count;         // characters of text
    uint16_t cells;         // cells of text
    uint16_t cursor;        // cursor, in bytes from the start
    uint16_t cursor_at;     // cursor, as the index of the character under it
    uint16_t cursor_cells;  // cursor, in cells from the start
    uint16_t shown_from;    // the first byte the field shows, where a character begins
    uint16_t shown_at;      // the index of that character
    uint16_t shown_cells;   // the cells before that character
    uint16_t drawn;         // cells of text the field showed at its last drawing
};

// The cells of the character of index `index`, which begins at byte `offset`:
// those of its first character, the joining ones after it taking none.
uint16_t cells_of_character(const edit_state& edit, uint16_t offset, uint16_t index) {
    const char* at = edit.text + offset;
    const uint16_t size = edit.sizes[index];
    return character_cells(at, character_bytes_within(reinterpret_cast<const uint8_t*>(at), size));
}

// The most bytes one entry of the size table holds.
constexpr uint16_t ENTRY_BYTES_MOST = UINT8_MAX;

// True when the character of `size` bytes at `at` joins the entry before
// it, `previous` bytes long, whose room it still fits in.
bool joins_entry(const char* at, uint16_t size, uint16_t previous) {
    return previous != 0 && previous + size <= ENTRY_BYTES_MOST &&
           character_joins(reinterpret_cast<const uint8_t*>(at), size);
}

// Measures the text into the width table and puts the cursor at its end,
// the field showing it from its start until it is drawn. A text longer than
// the buffer is cut at the last whole character that fits (line_input
// refuses such a text before it gets here).
void measure_text(edit_state& edit) {
    uint16_t bytes = 0;
    uint16_t count = 0;
    uint16_t cells = 0;
    while (edit.text[bytes] != 0) {
        uint16_t size = character_bytes(edit.text + bytes);
        if (bytes + size > edit.capacity - 1) break;
        const uint16_t previous = count > 0 ? edit.sizes[count - 1] : 0;
        if (joins_entry(edit.text + bytes, size, previous)) {
            edit.sizes[count - 1] = static_cast<uint8_t>(previous + size);
        } else {
            edit.sizes[count++] = static_cast<uint8_t>(size);
            cells = static_cast<uint16_t>(cells + character_cells(edit.text + bytes, size));
        }
        bytes = static_cast<uint16_t>(bytes + size);
    }
    edit.text[bytes] = 0;
    edit.sizes[count] = 0;
    edit.length = edit.cursor = bytes;
    edit.count = edit.cursor_at = count;
    edit.cells = edit.cursor_cells = cells;
    edit.shown_from = edit.shown_at = edit.shown_cells = 0;
}

// The cells the character under the cursor takes: one past the text's end.
uint16_t cells_at_cursor(const edit_state& edit) {
    return edit.cursor < edit.length ? cells_of_character(edit, edit.cursor, edit.cursor_at) : 1;
}

// Moves the shown part of the text so that the character under the cursor
// shows whole among the field's `cells`: back to the cursor when it went
// left of the part, on a character at a time while it stands past it. The
// part then reaches back as far as the rest of the text and the cell after
// it still fit, so that the field is as full as it can be.
void follow_cursor(edit_state& edit, uint16_t cells) {
    if (edit.cursor < edit.shown_from) {
        edit.shown_from = edit.cursor;
        edit.shown_at = edit.cursor_at;
        edit.shown_cells = edit.cursor_cells;
    }
    while (edit.shown_from < edit.cursor &&
           edit.cursor_cells - edit.shown_cells + cells_at_cursor(edit) > cells) {
        edit.shown_cells = static_cast<uint16_t>(
            edit.shown_cells + cells_of_character(edit, edit.shown_from, edit.shown_at));
        edit.shown_from = static_cast<uint16_t>(edit.shown_from + edit.sizes[edit.shown_at]);
        edit.shown_at++;
    }
    while (edit.shown_at > 0) {
        auto earlier = static_cast<uint16_t>(edit.shown_from - edit.sizes[edit.shown_at - 1]);
        auto earlier_cells = static_cast<uint16_t>(
            edit.shown_cells - cells_of_character(edit, earlier, edit.shown_at - 1));
        if (edit.cells - earlier_cells + 1 > cells) break;
        edit.shown_from = earlier;
        edit.shown_cells = earlier_cells;
        edit.shown_at--;
    }
}

// Opens a gap of `size` bytes at the cursor and fills it with `bytes`.
char* insert_bytes(edit_state& edit, const uint8_t* bytes, uint16_t size) {
    char* at = edit.text + edit.cursor;
    std::memmove(at + size, at, static_cast<size_t>(edit.length - edit.cursor + 1));
    std::memcpy(at, bytes, size);
    edit.length = static_cast<uint16_t>(edit.length + size);
    edit.cursor = static_cast<uint16_t>(edit.cursor + size);
    return at;
}

// Puts the character of `size` bytes in at the cursor, in an entry of its
// own; a joining character goes into the entry before the cursor.
void insert_character(edit_state& edit, const uint8_t* bytes, uint16_t size) {
    const uint16_t previous = edit.cursor_at > 0 ? edit.sizes[edit.cursor_at - 1] : 0;
    if (joins_entry(reinterpret_cast<const char*>(bytes), size, previous)) {
        insert_bytes(edit, bytes, size);
        edit.sizes[edit.cursor_at - 1] = static_cast<uint8_t>(previous + size);
        return;
    }
    char* at = insert_bytes(edit, bytes, size);
    uint8_t* entry = edit.sizes + edit.cursor_at;
    std::memmove(entry + 1, entry, static_cast<size_t>(edit.count - edit.cursor_at + 1));
    *entry = static_cast<uint8_t>(size);
    const uint16_t cells = character_cells(at, size);
    edit.cells = static_cast<uint16_t>(edit.cells + cells);
    edit.cursor_cells = static_cast<uint16_t>(edit.cursor_cells + cells);
    edit.count++;
    edit.cursor_at++;
}

void erase_character(edit_state& edit) {
    if (edit.cursor >= edit.length) return;
    uint16_t size = edit.sizes[edit.cursor_at];
    const uint16_t cells = cells_of_character(edit, edit.cursor, edit.cursor_at);
    char* at = edit.text + edit.cursor;
    std::memmove(at, at + size, static_cast<size_t>(edit.length - edit.cursor - size + 1));
    uint8_t* entry = edit.sizes + edit.cursor_at;
    std::memmove(entry, entry + 1, static_cast<size_t>(edit.count - edit.cursor_at));
    edit.length = static_cast<uint16_t>(edit.length - size);
    edit.cells = static_cast<uint16_t>(edit.cells - cells);
    edit.count--;
}

void cursor_left(edit_state& edit) {
    if (edit.cursor == 0) return;
    edit.cursor_at--;
    edit.cursor = static_cast<uint16_t>(edit.cursor - edit.sizes[edit.cursor_at]);
    edit.cursor_cells = static_cast<uint16_t>(
        edit.cursor_cells - cells_of_character(edit, edit.cursor, edit.cursor_at));
}

void cursor_right(edit_state& edit) {
    if (edit.cursor >= edit.length) return;
    edit.cursor_cells = static_cast<uint16_t>(
        edit.cursor_cells + cells_of_character(edit, edit.cursor, edit.cursor_at));
    edit.cursor = static_cast<uint16_t>(edit.cursor + edit.sizes[edit.cursor_at]);
    edit.cursor_at++;
}

// ---- Screen and keyboard ------------------------------------------------------------

struct field_place {
    uint16_t column;  // where the text starts
    uint16_t row;
    uint16_t room;  // the cells from there that the field may write: its text and two blanks
    uint8_t attr;   // the text's colour
    uint8_t mode;   // the video mode during the edit
    uint8_t page;   // the active display page
};

// The cells the field shows its text in: its room but for the two blanks
// after the text, which wipe what a deleted character left.
uint16_t text_room(const field_place& place) {
    return place.room > TRAILING_BLANKS ? static_cast<uint16_t>(place.room - TRAILING_BLANKS) : 0;
}

// The cell `offset` cells after the field's start, as a row and column: a
// field that runs past the row's end carries on in the next row.
cursor_position cell_after(const field_place& place, uint16_t offset) {
    uint16_t columns = bios_columns();
    uint32_t cell = static_cast<uint32_t>(place.row) * columns + place.column + offset;
    return cursor_position{static_cast<uint8_t>(cell / columns),
                           static_cast<uint8_t>(cell % columns)};
}

// Blanks `count` cells from `offset` cells after the field's start.
void put_blanks(const field_place& place, uint16_t offset, uint16_t count) {
    while (count > 0) {
        uint16_t part = count < BLANKS_CELLS ? count : BLANKS_CELLS;
        cursor_position at = cell_after(place, offset);
        put_string_within(at.column, at.row, BLANKS, place.attr, part);
        offset = static_cast<uint16_t>(offset + part);
        count = static_cast<uint16_t>(count - part);
    }
}

// In the graphics mode the hardware cursor is not shown, so the cell at the
// cursor is marked by flipping the lowest bit of each of its pixels; a second
// call undoes it. Each row of the cell's pixels is asked for on its own: its
// eight bytes never cross a 16 KB boundary of the frame buffer.
void flip_graphics_cursor(cursor_position at) {
    for (uint16_t y = 0; y < CHARACTER_PIXELS; y++) {
        auto offset = static_cast<uint16_t>((at.row * CHARACTER_PIXELS + y) * GRAPHICS_WIDTH +
                                            at.column * CHARACTER_PIXELS);
        uint8_t* pixels = far_bytes(far_add(GRAPHICS_MEMORY, offset), CHARACTER_PIXELS);
        for (uint16_t x = 0; x < CHARACTER_PIXELS; x++) pixels[x] ^= 1;
    }
}

// The cursor's cell on the screen: its place in the shown part, or the
// screen's last cell for a field that has no room left on the screen.
cursor_position cursor_cell(const field_place& place, const edit_state& edit) {
    uint32_t columns = bios_columns();
    uint32_t last = columns * (static_cast<uint32_t>(bios_last_row()) + 1) - 1;
    uint32_t cell = place.row * columns + place.column + (edit.cursor_cells - edit.shown_cells);
    if (cell > last) cell = last;
    return cursor_position{static_cast<uint8_t>(cell / columns),
                           static_cast<uint8_t>(cell % columns)};
}

// Draws the shown part of the text and blanks after it: two, or as many as
// the part has shrunk since it was last drawn, within the field's room.
void draw_field(const field_place& place, edit_state& edit) {
    uint16_t cells = text_room(place);
    follow_cursor(edit, cells);
    cursor_position start = cell_after(place, 0);
    uint16_t drawn =
        put_string_within(start.column, start.row, edit.text + edit.shown_from, place.attr, cells);
    uint16_t shrunk = edit.drawn > drawn ? static_cast<uint16_t>(edit.drawn - drawn) : 0;
    uint16_t blanks = shrunk > TRAILING_BLANKS ? shrunk : TRAILING_BLANKS;
    uint16_t left = place.room > drawn ? static_cast<uint16_t>(place.room - drawn) : 0;
    put_blanks(place, drawn, blanks < left ? blanks : left);
    edit.drawn = drawn;
    set_cursor_position(place.page, cursor_cell(place, edit));
}

// Waits for a key, handing the time to the idle hook meanwhile.
uint16_t wait_for_key() {
    const input_idle_hook& idle = line_input_state.idle_hook;
    while (idle.function != nullptr && !key_waiting()) {
        idle.function(idle.argument);
        if (!key_waiting()) wait_for_interrupt();
    }
    return read_key();
}

uint16_t read_drawn_key(const field_place& place, const edit_state& edit) {
    bool graphics = place.mode == MODE_GRAPHICS_320;
    cursor_position at = cursor_cell(place, edit);
    if (graphics) flip_graphics_cursor(at);
    uint16_t key_word = wait_for_key();
    if (graphics) flip_graphics_cursor(at);
    return key_word;
}

// ---- Keys ---------------------------------------------------------------------

// What a key did: go on editing, go on after measuring the text afresh, or
// end with a result.
enum class key_outcome { edit, measure, done };

struct key_result {
    key_outcome outcome;
    int16_t result;  // with done
};

key_result act(edit_state& edit, edit_action action) {
    switch (action) {
        case edit_action::complete:
            complete_file_name(edit.text, edit.capacity, line_input_state.completion);
            return {key_outcome::measure, 0};
        case edit_action::cancel:
            return {key_outcome::done, INPUT_CANCELLED};
        case edit_action::accept:
            return {key_outcome::done, static_cast<int16_t>(edit.length)};
        case edit_action::erase:
            erase_character(edit);
            break;
        case edit_action::backspace:
            if (edit.cursor > 0) {
                cursor_left(edit);
                erase_character(edit);
            }
            break;
        case edit_action::right:
            cursor_right(edit);
            break;
        case edit_action::left:
            cursor_left(edit);
            break;
    }
    return {key_outcome::edit, 0};
}

// A key that the editor has read but not yet handled.
struct pending_key {
    bool held;          // a key waits here
    uint16_t key_word;  // that key
};

// Puts the typed character in when it fits with the terminator; one that
// does not is dropped whole.
void insert_typed(edit_state& edit, const uint8_t* bytes, uint16_t size) {
    if (edit.length + size <= edit.capacity - 1) insert_character(edit, bytes, size);
}

// A double-byte character: its second byte is the next key's character,
// read at once. A key that cannot be a second byte drops the lead byte and
// is handled as a key of its own.
pending_key insert_double(edit_state& edit, uint8_t lead) {
    uint16_t second_key = read_key();
    const uint8_t bytes[2] = {lead, character_of(second_key)};
    if (!is_trail_byte(bytes[1])) return pending_key{true, second_key};
    insert_typed(edit, bytes, 2);
    return pending_key{false, 0};
}

// A typed UTF-8 character comes as a key word for each of its bytes, with
// scan code 0, first byte first: the bytes after the first are read at once.
// A key that cannot go on the sequence drops what came of it and is handled
// as a key of its own. C1 controls are controls, and are not put in.
pending_key insert_sequence(edit_state& edit, uint8_t first) {
    uint8_t bytes[CHARACTER_BYTES_MOST] = {first};
    const uint16_t length = character_length(first);
    for (uint16_t i = 1; i < length; i++) {
        const uint16_t key_word = read_key();
        bytes[i] = character_of(key_word);
        const bool goes_on = (key_word >> 8) == 0 && (i == 1 ? utf8_second_fits(first, bytes[1])
                                                             : is_utf8_continuation(bytes[i]));
        if (!goes_on) return pending_key{true, key_word};
    }
    if (utf8_code_point(bytes, length) >= 0xA0) insert_typed(edit, bytes, length);
    return pending_key{false, 0};
}

pending_key insert_key(edit_state& edit, uint16_t key_word) {
    uint8_t c = character_of(key_word);
    if (is_lead_byte(c)) return text_is_utf8() ? insert_sequence(edit, c) : insert_double(edit, c);
    if (c >= 0x20 && c <= 0x7E) insert_typed(edit, &c, 1);
    return pending_key{false, 0};
}

int16_t run_editor(const field_place& place, edit_state& edit) {
    measure_text(edit);
    pending_key pending{false, 0};
    for (;;) {
        draw_field(place, edit);
        uint16_t key_word = pending.held ? pending.key_word : read_drawn_key(place, edit);
        pending = pending_key{false, 0};
        if (key_word == KEY_SCREEN_RESIZED) return EDIT_RESIZED;
        const edit_key_row* row = find_edit_key(key_word);
        if (row == nullptr) {
            pending = insert_key(edit, key_word);
            continue;
        }
        key_result outcome = act(edit, row->action);
        if (outcome.outcome == key_outcome::done) return outcome.result;
        if (outcome.outcome == key_outcome::measure) measure_text(edit);
    }
}

// ---- The prompt ------------------------------------------------------------------

// The cells a prompt on `row` saves: 128 from the row's first cell, fewer
// when the screen ends before.
struct saved_row {
    uint16_t first_cell;
    uint16_t count;
};

saved_row row_to_save(uint16_t row) {
    uint16_t columns = bios_columns();
    uint16_t screen_cells = static_cast<uint16_t>(columns * (bios_last_row() + 1));
    uint16_t first = static_cast<uint16_t>(row * columns);
    uint16_t left = first < screen_cells ? static_cast<uint16_t>(screen_cells - first) : 0;
    return saved_row{first, left < SAVE_CELLS ? left : SAVE_CELLS};
}

// Copies the initial text into the buffer. A text that does not fit is
// refused whole, never cut: false, and the buffer is left as it was.
bool fill_buffer(char* buffer, const char* initial, uint16_t capacity) {
    if (initial == buffer) return std::strlen(buffer) < capacity;
    size_t bytes = initial != nullptr ? std::strlen(initial) : 0;
    if (bytes >= capacity) return false;
    if (bytes > 0) std::memmove(buffer, initial, bytes);
    buffer[bytes] = 0;
    return true;
}

// The cells a field that starts `field_column` cells into the saved cells
// may write: the rest of them.
uint16_t field_room(uint16_t field_column, saved_row saved) {
    return saved.count > field_column ? static_cast<uint16_t>(saved.count - field_column) : 0;
}

// The cells from (column, row) to the screen's end.
uint16_t cells_to_screen_end(uint16_t column, uint16_t row) {
    uint32_t columns = bios_columns();
    uint32_t total = columns * (static_cast<uint32_t>(bios_last_row()) + 1);
    uint32_t first = static_cast<uint32_t>(row) * columns + column;
    if (first >= total) return 0;
    uint32_t left = total - first;
    return left < UINT16_MAX ? static_cast<uint16_t>(left) : UINT16_MAX;
}

// A screen row as it is now: a row past the screen's last is its last.
uint16_t row_on_screen(int16_t row) {
    uint8_t last_row = bios_last_row();
    if (row < 0) return 0;
    return row > last_row ? last_row : static_cast<uint16_t>(row);
}

// An edit gives the cursor back where it was when the question was first
// asked: a change of the screen's size in between sets the mode again, which
// homes the cursor, and the screen may have shrunk under it.
void put_cursor_back(cursor_position at) {
    uint16_t last_column = static_cast<uint16_t>(bios_columns() - 1);
    uint8_t last_row = bios_last_row();
    if (at.row > last_row) at.row = last_row;
    if (at.column > last_column) at.column = static_cast<uint8_t>(last_column);
    set_cursor_position(get_video_mode().active_page, at);
}

// One edit, until Enter, a cancel or a change of the screen's size; the
// field writes at most `room` cells from (column, row).
int16_t edit_until_resized(uint16_t column, uint16_t row, uint16_t room, char* text,
                           uint16_t capacity, uint8_t attr) {
    if (capacity == 0) return INPUT_CANCELLED;
    // One size entry a character, and a character is at least a byte.
    auto* sizes = static_cast<uint8_t*>(heap_alloc(capacity));
    if (sizes == nullptr) return INPUT_NO_HEAP;
    video_mode_info video = get_video_mode();
    if (line_input_state.lead_table_pending != 0) {
        load_code_page();
        line_input_state.lead_table_pending = 0;
    }
    field_place place{column, row, room, attr, video.mode, video.active_page};
    edit_state edit{text, capacity, sizes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    int16_t result = run_editor(place, edit);
    heap_free(sizes);
    return result;
}

}  // namespace

input_idle_hook set_input_idle_hook(input_idle_function function, file_rec* argument) {
    input_idle_hook previous = line_input_state.idle_hook;
    line_input_state.idle_hook = input_idle_hook{function, argument};
    return previous;
}

int16_t edit_line(uint16_t column, uint16_t row, char* text, uint16_t capacity, uint8_t attr,
                  resize_follower follow) {
    const cursor_position asked_at = get_cursor_position(get_video_mode().active_page);
    for (;;) {
        int16_t result =
            edit_until_resized(column, row, cells_to_screen_end(column, row), text, capacity, attr);
        if (result != EDIT_RESIZED) {
            put_cursor_back(asked_at);
            return result;
        }
        follow();
    }
}

int16_t line_input(int16_t row, const char* prompt, char* buffer, const char* initial,
                   resize_follower follow) {
    return line_input(row, prompt, buffer, initial, path_buffer_bytes(), follow);
}

int16_t line_input(int16_t row, const char* prompt, char* buffer, const char* initial,
                   uint16_t capacity, resize_follower follow) {
    const cursor_position asked_at = get_cursor_position(get_video_mode().active_page);
    if (row < 0) row = asked_at.row;
    if (capacity == 0) return INPUT_CANCELLED;
    if (!fill_buffer(buffer, initial, capacity)) return INPUT_TOO_LONG;
    for (;;) {
        uint16_t screen_row = row_on_screen(row);
        saved_row saved = row_to_save(screen_row);
        uint8_t cells[SAVE_CELLS * SAVED_CELL_BYTES];
        save_cells(cells, saved.count, saved.first_cell);

        auto status_attr = static_cast<uint8_t>(settings.status_attr);
        scroll_window_up(0, status_attr,
                         screen_rect{static_cast<uint8_t>(screen_row),
                                     static_cast<uint8_t>(text_window.win_left),
                                     static_cast<uint8_t>(screen_row),
                                     static_cast<uint8_t>(text_window.win_right)});
        uint16_t left = static_cast<uint16_t>(text_window.win_left);
        uint16_t field =
            static_cast<uint16_t>(left + put_string(left, screen_row, prompt,
                                                    static_cast<uint8_t>(settings.prompt_attr)));
        set_cursor_shape(saved_cursor_shape);
        cover_status_row(screen_row == text_window.status_row);
        int16_t result = edit_until_resized(field, screen_row, field_room(field, saved), buffer,
                                            capacity, status_attr);
        cover_status_row(false);
        set_cursor_shape(CURSOR_HIDDEN);
        if (result != EDIT_RESIZED) {
            restore_cells(cells, saved.count, saved.first_cell);
            put_cursor_back(asked_at);
            return result;
        }
        // The screen changed its size: what is behind the prompt is drawn
        // anew for it, and the question asked again with the text typed so
        // far, on the window's last text row when it stood there.
        bool on_prompt_row = row == prompt_row();
        follow();
        if (on_prompt_row) row = prompt_row();
        row = static_cast<int16_t>(row_on_screen(row));
    }
}

int16_t command_line_input(int16_t row, const char* prompt, char* buffer, const char* initial,
                           resize_follower follow) {
    line_input_state.completion = completion_form::command_word;
    int16_t result = line_input(row, prompt, buffer, initial, follow);
    line_input_state.completion = completion_form::file_name;
    return result;
}

void line_input_start() {
    line_input_state =
        line_input_state_rec{input_idle_hook{nullptr, nullptr}, 1, completion_form::file_name};
}
