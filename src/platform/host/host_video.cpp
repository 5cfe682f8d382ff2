// The video on the host: the cells of the screen, DOS/V's shadow buffer, the
// BIOS's window scroll and clear, the cursor, the DAC and the retrace.
//
// In US mode the video buffer is the text memory at B800:0000 and is what
// the terminal shows. In Japanese mode (DOS/V) the program writes a shadow
// buffer at A000:0000, and cells reach the real screen only when they are
// refreshed. The buffers are the host's cells (host_cells.h), one for each
// cell of the screen, and not memory the program can address: the
// addresses name cells only for update_real_screen and show_cell_style.
// The terminal is brought up to the real screen when the program waits; a
// window scroll is made by the terminal where it can be.
//
// Pace: a window scroll (a step of scrolling) comes at most once per frame
// of 60 per second, and the terminal shows each step before the next one is
// made; the retrace comes at the same frames. A step is shown as soon as
// the line it brought in has been refreshed, and the program goes on a
// frame after the step: a scroll that runs while a key is held sees the
// key's release, if it came during that frame, before it makes the next
// step, not after.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/bios.h"
#include "platform/code_page.h"
#include "platform/host/host_ambiguous.h"
#include "platform/host/host_machine.h"
#include "platform/screen_edge.h"
#include "platform/video.h"

namespace {

constexpr uint8_t MODE_COLOUR_TEXT = 0x03;
constexpr uint8_t BLANK_ATTR = 0x07;
constexpr uint16_t BDA_CURSOR_POSITIONS = 0x50;  // eight words, one per page: column, row
constexpr uint16_t CURSOR_HIDDEN_BIT = 0x2000;

struct video_rec {
    display_charset charset = display_charset::us;
    uint8_t mode = MODE_COLOUR_TEXT;  // the mode last set
    uint16_t columns = 80;            // the screen's size, as the data area reports it
    uint16_t rows = 25;
    uint16_t next_columns = 80;  // the size the next mode set takes: the terminal's
    uint16_t next_rows = 25;
    // columns * rows cells each.
    std::vector<video_cell> text;    // B800:0000
    std::vector<video_cell> shadow;  // A000:0000, DOS/V's shadow buffer (Japanese mode)
    std::vector<video_cell> real;    // the real screen under DOS/V
    bool touched = false;  // cells of the real screen changed since the terminal last looked
    // Of those, cells above the bottom row were drawn, cleared or refreshed:
    // a command's answer, not just the count that loading keeps at the bottom.
    bool above_bottom = false;
    // The looks of the real screen's cells (show_cell_style), one for each
    // cell of the screen; empty while no cell has had one.
    std::vector<cell_look> looks;
    // The DAC: 256 entries of red, green and blue.
    uint8_t dac[256][3] = {};
    uint8_t dac_read_index = 0, dac_read_component = 0;
    uint8_t dac_write_index = 0, dac_write_component = 0;
    palette_rec palette = DEFAULT_PALETTE;
    // Pace.
    uint64_t last_step_us = 0;                      // when the last scroll step was made
    bool step_waits = false;                        // that step's frame is still to be waited for
    uint8_t last_status = STATUS_VERTICAL_RETRACE;  // what the status port said last
};
video_rec video;

bool dosv() {
    return video.charset == display_charset::japanese;
}

// The cells of the screen.
size_t screen_cell_count() {
    return static_cast<size_t>(video.columns) * video.rows;
}

// The cells the real screen shows.
video_cell* real_cells() {
    return dosv() ? video.real.data() : video.text.data();
}

// The cells the program writes: DOS/V's shadow buffer, or the text memory.
video_cell* program_cells() {
    return dosv() ? video.shadow.data() : video.text.data();
}

void fill_blank(video_cell* cells, size_t count, uint8_t attr) {
    std::fill(cells, cells + count, blank_cell(attr));
}

void clear_all() {
    video.looks.clear();
    for (std::vector<video_cell>* cells : {&video.text, &video.shadow, &video.real}) {
        cells->assign(cells == &video.text || dosv() ? screen_cell_count() : 0,
                      blank_cell(BLANK_ATTR));
    }
    video.touched = true;
    video.above_bottom = true;
}

// The buffers take the size with the next clear_all.
void take_size(uint16_t columns, uint16_t rows) {
    video.columns = columns;
    video.rows = rows;
    set_bios_data_word(BDA_COLUMNS, columns);
    bios_data_area()[BDA_ROWS] = static_cast<uint8_t>(rows - 1);
}

// ---- Window scroll on one buffer -----------------------------------------------------

// Scrolls the rectangle of a screen-sized array of `element_bytes` for
// each cell; `fill` blanks `count` cells from where it is given.
template <typename Fill>
void scroll_rect(uint8_t* cells, size_t element_bytes, const screen_rect& r, uint8_t lines, bool up,
                 Fill fill) {
    size_t row_bytes = video.columns * element_bytes;
    size_t width = static_cast<size_t>(r.right - r.left + 1);
    unsigned height = r.bottom - r.top + 1u;
    auto row_at = [&](unsigned row) { return cells + row * row_bytes + r.left * element_bytes; };
    if (lines == 0 || lines >= height) {
        for (unsigned row = r.top; row <= r.bottom; ++row) fill(row_at(row), width);
        return;
    }
    if (up) {
        for (unsigned row = r.top; row + lines <= r.bottom; ++row) {
            std::memmove(row_at(row), row_at(row + lines), width * element_bytes);
        }
        for (unsigned row = r.bottom - lines + 1u; row <= r.bottom; ++row) fill(row_at(row), width);
    } else {
        for (unsigned row = r.bottom; row >= r.top + lines; --row) {
            std::memmove(row_at(row), row_at(row - lines), width * element_bytes);
        }
        for (unsigned row = r.top; row < r.top + lines; ++row) fill(row_at(row), width);
    }
}

void scroll_cells(std::vector<video_cell>& cells, const screen_rect& r, uint8_t lines, uint8_t attr,
                  bool up) {
    scroll_rect(
        reinterpret_cast<uint8_t*>(cells.data()), sizeof(video_cell), r, lines, up,
        [attr](uint8_t* at, size_t n) { fill_blank(reinterpret_cast<video_cell*>(at), n, attr); });
}

void scroll_looks(const screen_rect& r, uint8_t lines, bool up) {
    if (video.looks.empty()) return;
    scroll_rect(reinterpret_cast<uint8_t*>(video.looks.data()), sizeof(cell_look), r, lines, up,
                [](uint8_t* at, size_t n) {
                    cell_look* first = reinterpret_cast<cell_look*>(at);
                    std::fill(first, first + n, cell_look{});
                });
}

// The cell index of a video buffer address, or -1 for none of its cells.
long cell_index(far_addr first) {
    bool buffer = first.segment == (dosv() ? SEGMENT_SHADOW : SEGMENT_TEXT);
    return buffer ? first.offset / 2 : -1;
}

// The rest of the last step's frame, the step shown meanwhile.
void finish_step_frame() {
    video.step_waits = false;
    events_wait_until(video.last_step_us + FRAME_US);
}

// At most one scroll step per frame.
void pace_scroll_step() {
    if (video.last_step_us != 0) finish_step_frame();
    video.last_step_us = host_now_us();
    video.step_waits = true;
}

void scroll_window(uint8_t lines, uint8_t attr, screen_rect r, bool up) {
    r.right = static_cast<uint8_t>(std::min<unsigned>(r.right, video.columns - 1u));
    r.bottom = static_cast<uint8_t>(std::min<unsigned>(r.bottom, video.rows - 1u));
    if (r.top > r.bottom || r.left > r.right) return;
    unsigned height = r.bottom - r.top + 1u;
    bool step = lines > 0 && lines < height;
    if (step) pace_scroll_step();
    scroll_cells(video.text, r, lines, attr, up);
    scroll_looks(r, lines, up);
    if (dosv()) {
        scroll_cells(video.shadow, r, lines, attr, up);
        scroll_cells(video.real, r, lines, attr, up);
    }
    video.touched = true;
    if (step)
        events_scrolled(r.top, r.bottom, lines, up, r.left == 0 && r.right + 1u == video.columns);
}

// ---- The DAC -------------------------------------------------------------------------

void dac_changed(uint8_t index) {
    if (index < 16) std::memcpy(video.palette.rgb[index], video.dac[index], 3);
}

// Waits for the next frame's retrace when the last look found none running.
uint8_t input_status() {
    if (video.last_status != 0) {
        video.last_status = 0;  // the retrace seen last is over
        return 0;
    }
    events_wait_until(next_frame_us(host_now_us()));
    video.last_status = STATUS_VERTICAL_RETRACE;
    return STATUS_VERTICAL_RETRACE;
}

}  // namespace

// ---- The machine's side -------------------------------------------------------------------

screen_size screen_size_for_terminal(uint16_t columns, uint16_t rows) {
    screen_size size{std::clamp<uint16_t>(columns, 1, SCREEN_MOST_COLUMNS),
                     std::clamp<uint16_t>(rows, 1, SCREEN_MOST_ROWS)};
    if (static_cast<uint32_t>(size.columns) * size.rows > SCREEN_MOST_CELLS) {
        size.rows = static_cast<uint16_t>(SCREEN_MOST_CELLS / size.columns);
    }
    return size;
}

void video_start(display_charset charset, screen_size size) {
    video = video_rec{};
    video.charset = charset;
    // The buffers' addresses name no memory of the program's.
    map_segment(SEGMENT_TEXT, nullptr, 0);
    map_segment(SEGMENT_SHADOW, nullptr, 0);
    std::memcpy(video.dac, DEFAULT_PALETTE.rgb, sizeof DEFAULT_PALETTE.rgb);
    video.next_columns = size.columns;
    video.next_rows = size.rows;
    take_size(size.columns, size.rows);
    clear_all();
    video.touched = false;
    video.above_bottom = false;
}

display_charset video_charset() {
    return video.charset;
}

screen_image video_real_screen() {
    uint16_t shape = bios_data_word(BDA_CURSOR_SHAPE);
    cursor_position at = get_cursor_position(0);
    return screen_image{real_cells(),
                        video.columns,
                        video.rows,
                        (shape & CURSOR_HIDDEN_BIT) == 0,
                        at.row,
                        at.column,
                        video.looks.empty() ? nullptr : video.looks.data(),
                        ambiguous_cells,
                        host_ambiguous_known()};
}

bool video_take_touched() {
    bool touched = video.touched;
    video.touched = false;
    video.above_bottom = false;
    return touched;
}

bool video_touched_above_bottom() {
    return video.above_bottom;
}

const palette_rec& video_palette() {
    return video.palette;
}

void video_terminal_resized(uint16_t columns, uint16_t rows) {
    screen_size size = screen_size_for_terminal(columns, rows);
    video.next_columns = size.columns;
    video.next_rows = size.rows;
}

// ---- INT 10h -------------------------------------------------------------------------------

far_addr get_video_buffer(far_addr offered) {
    return dosv() ? far_addr{0, SEGMENT_SHADOW} : offered;
}

// ---- The cells ---------------------------------------------------------------------------
//
// On the DOS code page a cell is as on a PC: a byte of the text or a glyph,
// each a dos_text cell, so that the terminal shows them as it always has.
// On UTF-8 the text is split into the characters and cells that the core
// counted (code_page.h), and a glyph keeps its kind.

namespace {

// The cells that a run from `first_cell` may take: up to the screen's last.
uint32_t screen_cells_for_calls() {
    const uint32_t bios_cells =
        static_cast<uint32_t>(bios_columns()) * (static_cast<uint32_t>(bios_last_row()) + 1);
    return std::min<uint32_t>(bios_cells, static_cast<uint32_t>(screen_cell_count()));
}

// A run of cells in the program's buffer, cut at the screen's edge.
struct cell_run {
    video_cell* cells;  // the run's first cell
    uint16_t count;     // the run's cells on the screen
};

cell_run cells_of_run(uint32_t first_cell, uint16_t count) {
    count = cells_on_screen(first_cell, count, screen_cells_for_calls());
    return cell_run{count == 0 ? program_cells() : program_cells() + first_cell, count};
}

constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr uint8_t REPLACEMENT_BYTES[] = {0xEF, 0xBF, 0xBD};

// The character being written, until the characters that join it are met.
struct pending_character {
    video_cell* cell = nullptr;  // its first cell; null when there is none to join
    char bytes[CLUSTER_BYTES_MOST];
    uint16_t first = 0;   // the bytes of the character itself
    uint16_t length = 0;  // and of the joining characters after it

    void begin(video_cell* at, const uint8_t* character, uint16_t bytes_of_it) {
        cell = at;
        std::memcpy(bytes, character, bytes_of_it);
        first = length = bytes_of_it;
    }
    // The character already in a cell, for joining characters that begin a run.
    void begin_from(video_cell* at) {
        char room[CLUSTER_BYTES_MOST];
        const std::string_view text = character_text(at->character, room);
        cell = at;
        std::memcpy(bytes, text.data(), text.size());
        length = static_cast<uint16_t>(text.size());
        const auto first_byte = static_cast<uint8_t>(bytes[0]);
        first = first_byte < 0xC0 ? 1 : first_byte < 0xE0 ? 2 : first_byte < 0xF0 ? 3 : 4;
    }
    // A flood of joining characters keeps those that fit.
    void join(const uint8_t* character, uint16_t bytes_of_it) {
        if (cell == nullptr || length + bytes_of_it > CLUSTER_BYTES_MOST) return;
        std::memcpy(bytes + length, character, bytes_of_it);
        length = static_cast<uint16_t>(length + bytes_of_it);
    }
    void end() {
        if (cell != nullptr && length > first) {
            cell->character =
                cluster_character(reinterpret_cast<const uint8_t*>(bytes), first, length);
        }
        cell = nullptr;
    }
};

// The UTF-8 text's characters from cell `first_cell` on. A byte of no
// character shows the replacement character (U+FFFD) in its cells; a
// control code that should not be here shows its picture. Joining
// characters at the run's start join the character before the run on its
// row.
void put_utf8_cells(uint32_t first_cell, const uint8_t* text, uint16_t length, uint8_t attr) {
    const uint32_t screen = screen_cells_for_calls();
    if (first_cell >= screen) return;
    video_cell* cells = program_cells();
    pending_character pending;
    if (first_cell % video.columns != 0) {
        uint32_t before = first_cell - 1;
        if (cells[before].kind == cell_kind::wide_right && before % video.columns != 0) before--;
        const cell_kind kind = cells[before].kind;
        if (kind == cell_kind::narrow || kind == cell_kind::wide_left)
            pending.begin_from(&cells[before]);
    }
    uint32_t cell = first_cell;
    for (uint16_t at = 0; at < length;) {
        const uint8_t* character = text + at;
        const uint16_t bytes =
            character_bytes_within(character, static_cast<uint16_t>(length - at));
        at = static_cast<uint16_t>(at + bytes);
        if (character_joins(character, bytes)) {
            pending.join(character, bytes);
            continue;
        }
        pending.end();
        const uint16_t cells_of_it = character_cells(character, bytes);
        if (cell + cells_of_it > screen) break;
        const uint8_t first_byte = character[0];
        if (bytes == 1 && (first_byte < 0x20 || first_byte == 0x7F)) {
            cells[cell++] = byte_cell(first_byte, attr, cell_kind::glyph);
            continue;
        }
        const bool valid = bytes > 1 || first_byte < 0x80;
        const uint32_t code_point =
            valid ? utf8_code_point(character, bytes) : REPLACEMENT_CHARACTER;
        const bool wide = cells_of_it == 2;
        cells[cell] =
            video_cell{code_point, attr, wide ? cell_kind::wide_left : cell_kind::narrow, {0, 0}};
        if (valid) {
            pending.begin(&cells[cell], character, bytes);
        } else {
            pending.begin(&cells[cell], REPLACEMENT_BYTES, sizeof REPLACEMENT_BYTES);
        }
        cell++;
        if (wide) cells[cell++] = video_cell{0, attr, cell_kind::wide_right, {0, 0}};
    }
    pending.end();
}

}  // namespace

void put_text_cells(uint32_t first_cell, const uint8_t* text, uint16_t length, uint8_t attr) {
    if (text_is_utf8()) {
        put_utf8_cells(first_cell, text, length, attr);
        return;
    }
    const cell_run run = cells_of_run(first_cell, length);
    for (uint16_t i = 0; i < run.count; i++) {
        run.cells[i] = byte_cell(text[i], attr, cell_kind::dos_text);
    }
}

void put_glyph_cells(uint32_t first_cell, uint8_t glyph, uint16_t count, uint8_t attr) {
    const cell_run run = cells_of_run(first_cell, count);
    const cell_kind kind = text_is_utf8() ? cell_kind::glyph : cell_kind::dos_text;
    std::fill(run.cells, run.cells + run.count, byte_cell(glyph, attr, kind));
}

void set_cell_attributes(uint32_t first_cell, uint16_t count, uint8_t attr) {
    const cell_run run = cells_of_run(first_cell, count);
    for (uint16_t i = 0; i < run.count; i++) run.cells[i].attr = attr;
}

// A saved cell is the cell itself.
uint16_t saved_cell_bytes() {
    return sizeof(video_cell);
}
static_assert(sizeof(video_cell) <= SAVED_CELL_BYTES, "a saved cell holds the whole cell");

void save_screen_cells(uint8_t* destination, uint32_t first_cell, uint16_t count) {
    const cell_run run = cells_of_run(first_cell, count);
    if (run.count > 0) std::memcpy(destination, run.cells, run.count * sizeof(video_cell));
}

void restore_screen_cells(const uint8_t* source, uint32_t first_cell, uint16_t count) {
    const cell_run run = cells_of_run(first_cell, count);
    if (run.count > 0) std::memcpy(run.cells, source, run.count * sizeof(video_cell));
}

// The first refresh after a scroll step completes the step: its frame is
// waited for now.
void update_real_screen(far_addr first, uint16_t count) {
    video.touched = true;
    if (first.offset / 2u < static_cast<uint32_t>(video.rows - 1u) * video.columns)
        video.above_bottom = true;
    const long index = cell_index(first);
    const size_t cells = screen_cell_count();
    if (index >= 0 && static_cast<size_t>(index) < cells) {
        const size_t end = std::min<size_t>(static_cast<size_t>(index) + count, cells);
        if (!video.looks.empty()) {
            std::fill(video.looks.begin() + index, video.looks.begin() + static_cast<long>(end),
                      cell_look{});
        }
        if (dosv()) {
            std::copy(video.shadow.begin() + index, video.shadow.begin() + static_cast<long>(end),
                      video.real.begin() + index);
        }
    }
    if (video.step_waits) finish_step_frame();
}

void show_cell_style(far_addr first, uint16_t count, const cell_style& style) {
    const long index = cell_index(first);
    const size_t cells = screen_cell_count();
    if (index < 0 || static_cast<size_t>(index) >= cells) return;
    if (video.looks.empty()) video.looks.assign(cells, cell_look{});
    const size_t end = std::min<size_t>(static_cast<size_t>(index) + count, cells);
    std::fill(video.looks.begin() + index, video.looks.begin() + static_cast<long>(end),
              cell_look{1, style});
    video.touched = true;
    if (static_cast<size_t>(index) < static_cast<size_t>(video.rows - 1u) * video.columns)
        video.above_bottom = true;
}

// What another program wrote went to the terminal, not into these cells: the
// terminal's picture is painted afresh at the next show.
void forget_real_screen() {
    events_screen_spoiled();
    video.touched = true;
    video.above_bottom = true;
}

void set_video_mode(uint8_t mode) {
    video.mode = mode;
    take_size(video.next_columns, video.next_rows);
    clear_all();
    for (uint8_t page = 0; page < 8; ++page) set_cursor_position(page, cursor_position{0, 0});
}

video_mode_info get_video_mode() {
    return video_mode_info{video.mode, 0};
}

void set_cursor_shape(uint16_t shape) {
    set_bios_data_word(BDA_CURSOR_SHAPE, shape);
}

void set_cursor_position(uint8_t page, cursor_position where) {
    set_bios_data_word(static_cast<uint16_t>(BDA_CURSOR_POSITIONS + (page & 7) * 2),
                       static_cast<uint16_t>(where.row << 8 | where.column));
}

cursor_position get_cursor_position(uint8_t page) {
    uint16_t at = bios_data_word(static_cast<uint16_t>(BDA_CURSOR_POSITIONS + (page & 7) * 2));
    return cursor_position{static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)};
}

void scroll_window_up(uint8_t lines, uint8_t fill_attr, screen_rect rect) {
    scroll_window(lines, fill_attr, rect, true);
}

void scroll_window_down(uint8_t lines, uint8_t fill_attr, screen_rect rect) {
    scroll_window(lines, fill_attr, rect, false);
}

// The screen's size is always the terminal's.
void set_dosv_text_rows() {}

// ---- Ports -----------------------------------------------------------------------------------

uint8_t read_port(uint16_t port) {
    switch (port) {
        case PORT_DAC_DATA: {
            uint8_t value = video.dac[video.dac_read_index][video.dac_read_component];
            if (++video.dac_read_component == 3) {
                video.dac_read_component = 0;
                ++video.dac_read_index;
            }
            return value;
        }
        case PORT_INPUT_STATUS:
            return input_status();
        default:
            return 0xFF;
    }
}

void write_port(uint16_t port, uint8_t value) {
    switch (port) {
        case PORT_DAC_READ_INDEX:
            video.dac_read_index = value;
            video.dac_read_component = 0;
            return;
        case PORT_DAC_WRITE_INDEX:
            video.dac_write_index = value;
            video.dac_write_component = 0;
            return;
        case PORT_DAC_DATA:
            video.dac[video.dac_write_index][video.dac_write_component] = value & 0x3F;
            if (++video.dac_write_component == 3) {
                video.dac_write_component = 0;
                dac_changed(video.dac_write_index++);
            }
            return;
        default:
            return;
    }
}
