// Taking the screen over and giving it back: the mode, every cell, the
// cursor and three DAC entries found on entry are put back on leaving.
#include "screen/video_setup.h"

#include <cstring>
#include <array>  // std::size, without <iterator>'s C library

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/own_text.h"
#include "platform/video.h"
#include "screen/output.h"

int16_t program_mode = -1;
uint16_t screen_cols;
uint16_t screen_rows;
uint16_t saved_cursor_shape;
uint16_t restore_screen;

namespace {

constexpr uint8_t MODE_COLOUR_TEXT = 0x03;
constexpr uint8_t MODE_DOSV_TEXT = 0x73;
constexpr uint16_t DOSV_ROWS_THRESHOLD = 26;

// The DAC entries the colour options program: black, blue and dark grey.
constexpr uint8_t PALETTE_READ_ORDER[] = {1, 8, 0};
constexpr uint8_t PALETTE_WRITE_ORDER[] = {0, 8, 1};
static_assert(std::size(PALETTE_READ_ORDER) == 3 && std::size(PALETTE_WRITE_ORDER) == 3);

struct dac_colour {
    uint8_t red, green, blue;  // 6 bits each, as the DAC gives them
};
// One colour for each of DAC entries 0, 1 and 8, by palette_slot.
using palette_rec = dac_colour[3];

constexpr int palette_slot(uint8_t entry) {
    return entry == 0 ? 0 : entry == 1 ? 1 : 2;
}

// What the last video_enter found; owned here.
struct found_screen_rec {
    uint8_t mode;                 // the mode number function 0Fh returned
    uint16_t rows;                // rows of that screen
    uint16_t cols;                // columns of that screen
    uint16_t cells;               // rows * cols
    cursor_position cursor;       // the cursor on the active page
    uint8_t* saved_cells;         // every cell of that screen, or null
    uint16_t saved_cells_count;   // how many cells saved_cells has room for
    palette_rec user_palette;     // the user's DAC entries 0, 1, 8
    palette_rec program_palette;  // the pager's DAC entries 0, 1, 8
    bool palette_captured;        // program_palette has been filled
};

found_screen_rec found;

void read_palette(palette_rec& palette, const uint8_t (&order)[3]) {
    for (uint8_t entry : order) {
        write_port(PORT_DAC_READ_INDEX, entry);
        dac_colour& colour = palette[palette_slot(entry)];
        colour.red = read_port(PORT_DAC_DATA);
        colour.green = read_port(PORT_DAC_DATA);
        colour.blue = read_port(PORT_DAC_DATA);
    }
}

void write_palette(const palette_rec& palette) {
    for (uint8_t entry : PALETTE_WRITE_ORDER) {
        const dac_colour& colour = palette[palette_slot(entry)];
        write_port(PORT_DAC_WRITE_INDEX, entry);
        write_port(PORT_DAC_DATA, colour.red);
        write_port(PORT_DAC_DATA, colour.green);
        write_port(PORT_DAC_DATA, colour.blue);
    }
}

bool is_dosv_text_mode(uint8_t mode) {
    return mode == MODE_COLOUR_TEXT || mode == MODE_DOSV_TEXT;
}

// Room for every cell of the found screen: the block held from an earlier
// entry when it is large enough, else a new one. False when the heap is full.
bool hold_saved_cells() {
    if (found.saved_cells != nullptr && found.saved_cells_count >= found.cells) return true;
    if (found.saved_cells != nullptr) heap_free(found.saved_cells);
    found.saved_cells = static_cast<uint8_t*>(heap_alloc(size_t{found.cells} * saved_cell_bytes()));
    found.saved_cells_count = found.saved_cells != nullptr ? found.cells : 0;
    return found.saved_cells != nullptr;
}

void settle_mode() {
    if (program_mode == -1) {
        program_mode = found.mode;
        return;
    }
    if (program_mode == found.mode && found.rows >= screen_rows) return;
    set_video_mode(static_cast<uint8_t>(program_mode));
    if (is_dosv_text_mode(found.mode) && screen_rows > DOSV_ROWS_THRESHOLD && is_dosv()) {
        set_dosv_text_rows();
    }
}

}  // namespace

void video_state_start() {
    program_mode = -1;
    screen_cols = 0;
    screen_rows = 0;
    saved_cursor_shape = 0;
    restore_screen = 1;
    found = found_screen_rec{};
}

void video_enter() {
    load_code_page();
    found.cols = bios_columns();
    found.rows = static_cast<uint16_t>(bios_last_row() + 1);
    found.cells = static_cast<uint16_t>(found.rows * found.cols);
    found.mode = get_video_mode().mode;
    read_palette(found.user_palette, PALETTE_READ_ORDER);
    if (found.palette_captured) write_palette(found.program_palette);
    saved_cursor_shape = bios_data_word(BDA_CURSOR_SHAPE);
    set_cursor_shape(CURSOR_HIDDEN);
    if (hold_saved_cells()) {
        save_cells(found.saved_cells, found.cells, 0);
        found.cursor = get_cursor_position(get_video_mode().active_page);
    }
    settle_mode();
    screen_cols = bios_columns();
    screen_rows = static_cast<uint16_t>(bios_last_row() + 1);
}

void video_leave() {
    if (restore_screen != 0) {
        if (get_video_mode().mode != found.mode) set_video_mode(found.mode);
        if (is_dosv_text_mode(found.mode) && found.rows > DOSV_ROWS_THRESHOLD && is_dosv()) {
            set_dosv_text_rows();
        }
        if (found.saved_cells != nullptr) {
            restore_cells(found.saved_cells, found.cells, 0);
            set_cursor_position(get_video_mode().active_page, found.cursor);
        }
    }
    // The saved cells are given back also when a text printed at the end
    // keeps them from being put back.
    if (found.saved_cells != nullptr) {
        heap_free(found.saved_cells);
        found.saved_cells = nullptr;
        found.saved_cells_count = 0;
    }
    if (!found.palette_captured) {
        read_palette(found.program_palette, PALETTE_WRITE_ORDER);
        found.palette_captured = true;
    }
    set_cursor_shape(saved_cursor_shape);
    write_palette(found.user_palette);
}

bool is_dosv() {
    far_addr buffer = get_video_buffer(TEXT_MEMORY);
    return !far_equal(buffer, TEXT_MEMORY);
}

const char* in_language(const char* japanese, const char* english) {
    return is_dosv() ? own_text(japanese, written_in::shift_jis)
                     : own_text(english, written_in::code_page_437);
}

const char* english_text(const char* text) {
    return own_text(text, written_in::code_page_437);
}

uint16_t take_screen_size(uint16_t width) {
    const bool full_width = width >= screen_cols;
    // Before the pager has taken the screen there is no mode of its own to
    // set again: the size is only read.
    if (program_mode >= 0) set_video_mode(static_cast<uint8_t>(program_mode));
    screen_cols = bios_columns();
    screen_rows = static_cast<uint16_t>(bios_last_row() + 1);
    return full_width || width > screen_cols ? screen_cols : width;
}
