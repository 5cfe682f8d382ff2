// The video on the host: the cells of the screen, DOS/V's shadow buffer, the
// BIOS's window scroll and clear, the cursor, the DAC and the retrace.
//
// In US mode the video buffer is the text memory at B800:0000 and is what
// the terminal shows. In Japanese mode (DOS/V) the program writes a shadow
// buffer at A000:0000, and cells reach the real screen only when they are
// refreshed. The terminal is brought up to the real screen when the program
// waits; a window scroll is made by the terminal where it can be.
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
#include "platform/host/host_machine.h"
#include "platform/screen_edge.h"
#include "platform/video.h"

namespace {

constexpr uint32_t BUFFER_BYTES = 65536;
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
    std::unique_ptr<uint8_t[]> text;    // B800:0000
    std::unique_ptr<uint8_t[]> shadow;  // A000:0000, DOS/V's shadow buffer (Japanese mode)
    std::unique_ptr<uint8_t[]> real;    // the real screen under DOS/V
    bool touched = false;  // cells of the real screen changed since the terminal last looked
    // Of those, cells above the bottom row were drawn, cleared or refreshed:
    // a command's answer, not just the count that loading keeps at the bottom.
    bool above_bottom = false;
    // The looks of the real screen's cells (show_cell_style), one for each
    // cell of a buffer; empty while no cell has had one.
    std::vector<cell_look> looks;
    // The DAC: 256 entries of red, green and blue.
    uint8_t dac[256][3] = {};
    uint8_t dac_read_index = 0, dac_read_component = 0;
    uint8_t dac_write_index = 0, dac_write_component = 0;
    palette_rec palette = DEFAULT_PALETTE;
    // Pace.
    uint64_t last_step_us = 0;  // when the last scroll step was made
    bool step_waits = false;    // that step's frame is still to be waited for
    uint8_t last_status = STATUS_VERTICAL_RETRACE;  // what the status port said last
};
video_rec video;

bool dosv() {
    return video.charset == display_charset::japanese;
}

// The cells the real screen shows.
uint8_t* real_cells() {
    return dosv() ? video.real.get() : video.text.get();
}

void fill_blank(uint8_t* cells, size_t count, uint8_t attr) {
    for (size_t i = 0; i < count; ++i) {
        cells[i * 2] = ' ';
        cells[i * 2 + 1] = attr;
    }
}

void clear_all() {
    video.looks.clear();
    fill_blank(video.text.get(), BUFFER_BYTES / 2, BLANK_ATTR);
    if (dosv()) {
        fill_blank(video.shadow.get(), BUFFER_BYTES / 2, BLANK_ATTR);
        fill_blank(video.real.get(), BUFFER_BYTES / 2, BLANK_ATTR);
    }
    video.touched = true;
    video.above_bottom = true;
}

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
void scroll_rect(uint8_t* cells, size_t element_bytes, const screen_rect& r, uint8_t lines,
                 bool up, Fill fill) {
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

void scroll_cells(uint8_t* cells, const screen_rect& r, uint8_t lines, uint8_t attr, bool up) {
    scroll_rect(cells, 2, r, lines, up, [attr](uint8_t* at, size_t n) { fill_blank(at, n, attr); });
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
    scroll_cells(video.text.get(), r, lines, attr, up);
    scroll_looks(r, lines, up);
    if (dosv()) {
        scroll_cells(video.shadow.get(), r, lines, attr, up);
        scroll_cells(video.real.get(), r, lines, attr, up);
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
    video.text = std::make_unique<uint8_t[]>(BUFFER_BYTES);
    map_segment(SEGMENT_TEXT, video.text.get(), BUFFER_BYTES);
    if (dosv()) {
        video.shadow = std::make_unique<uint8_t[]>(BUFFER_BYTES);
        video.real = std::make_unique<uint8_t[]>(BUFFER_BYTES);
        map_segment(SEGMENT_SHADOW, video.shadow.get(), BUFFER_BYTES);
    } else {
        map_segment(SEGMENT_SHADOW, nullptr, 0);
    }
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
    return screen_image{real_cells(), video.columns, video.rows, (shape & CURSOR_HIDDEN_BIT) == 0,
                        at.row,       at.column,
                        video.looks.empty() ? nullptr : video.looks.data()};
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
// For now a cell is as on a PC: the character byte and the attribute, in the
// buffer that get_video_buffer names, at the PC's addresses.

namespace {

constexpr uint32_t CELL_BYTES = 2;
static_assert(SAVED_CELL_BYTES >= CELL_BYTES, "a saved cell holds the cell's two bytes");

// A run of cells in the program's buffer, cut at the screen's edge.
struct cell_run {
    uint8_t* cells;   // the run's first cell
    uint16_t count;   // the run's cells on the screen
};

cell_run cells_of_run(uint32_t first_cell, uint16_t count) {
    const uint32_t screen_cells = std::min<uint32_t>(
        static_cast<uint32_t>(bios_columns()) * (static_cast<uint32_t>(bios_last_row()) + 1),
        BUFFER_BYTES / CELL_BYTES);
    count = cells_on_screen(first_cell, count, screen_cells);
    uint8_t* buffer = dosv() ? video.shadow.get() : video.text.get();
    return cell_run{count == 0 ? buffer : buffer + first_cell * CELL_BYTES, count};
}

}  // namespace

void put_text_cells(uint32_t first_cell, const uint8_t* text, uint16_t length, uint8_t attr) {
    const cell_run run = cells_of_run(first_cell, length);
    for (uint16_t i = 0; i < run.count; i++) {
        run.cells[i * CELL_BYTES] = text[i];
        run.cells[i * CELL_BYTES + 1] = attr;
    }
}

void put_glyph_cells(uint32_t first_cell, uint8_t glyph, uint16_t count, uint8_t attr) {
    const cell_run run = cells_of_run(first_cell, count);
    for (uint16_t i = 0; i < run.count; i++) {
        run.cells[i * CELL_BYTES] = glyph;
        run.cells[i * CELL_BYTES + 1] = attr;
    }
}

void set_cell_attributes(uint32_t first_cell, uint16_t count, uint8_t attr) {
    const cell_run run = cells_of_run(first_cell, count);
    for (uint16_t i = 0; i < run.count; i++) run.cells[i * CELL_BYTES + 1] = attr;
}

uint16_t saved_cell_bytes() {
    return CELL_BYTES;
}

void save_screen_cells(uint8_t* destination, uint32_t first_cell, uint16_t count) {
    const cell_run run = cells_of_run(first_cell, count);
    if (run.count > 0) std::memcpy(destination, run.cells, run.count * CELL_BYTES);
}

void restore_screen_cells(const uint8_t* source, uint32_t first_cell, uint16_t count) {
    const cell_run run = cells_of_run(first_cell, count);
    if (run.count > 0) std::memcpy(run.cells, source, run.count * CELL_BYTES);
}

// The first refresh after a scroll step completes the step: its frame is
// waited for now.
void update_real_screen(far_addr first, uint16_t count) {
    video.touched = true;
    if (first.offset / 2u < static_cast<uint32_t>(video.rows - 1u) * video.columns)
        video.above_bottom = true;
    const long index = cell_index(first);
    if (!video.looks.empty() && index >= 0) {
        const size_t end = std::min<size_t>(static_cast<size_t>(index) + count, BUFFER_BYTES / 2);
        std::fill(video.looks.begin() + index, video.looks.begin() + static_cast<long>(end),
                  cell_look{});
    }
    if (dosv() && first.segment == SEGMENT_SHADOW) {
        uint32_t start = first.offset / 2u;
        uint32_t cells = std::min<uint32_t>(count, BUFFER_BYTES / 2 - start);
        std::memcpy(video.real.get() + start * 2, video.shadow.get() + start * 2, cells * 2);
    }
    if (video.step_waits) finish_step_frame();
}

void show_cell_style(far_addr first, uint16_t count, const cell_style& style) {
    const long index = cell_index(first);
    if (index < 0) return;
    if (video.looks.empty()) video.looks.assign(BUFFER_BYTES / 2, cell_look{});
    const size_t end = std::min<size_t>(static_cast<size_t>(index) + count, BUFFER_BYTES / 2);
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
