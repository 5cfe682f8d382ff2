// Video BIOS (INT 10h), DOS/V's shadow-buffer services and the VGA registers.
//
// The screen is an array of cells, row after row with no gap, in the video
// buffer. The columns of a row are the BIOS's column count for the current
// mode (bios_columns). Rows and columns are counted from 0. What a cell holds
// is the machine's: the core puts cells only through the cell calls below. The
// addresses that update_real_screen and show_cell_style take count two bytes
// a cell from the buffer's first, as a PC's cells (character, then attribute)
// lie.
//
// Under DOS/V the video buffer is a shadow buffer in memory: writing a cell
// changes nothing that the user sees until update_real_screen is called for
// it. Without DOS/V the buffer is the text memory at B800:0000 and
// update_real_screen has no effect. The BIOS's own scroll and clear services
// change the real screen at once in both cases.
#pragma once

#include <cstdint>

#include "platform/far_memory.h"

// The colour text memory, the address callers offer to get_video_buffer.
inline constexpr far_addr TEXT_MEMORY{0x0000, 0xB800};

// AH=FEh. Given the text memory's address, returns the first cell of DOS/V's
// shadow buffer; without DOS/V returns `offered` unchanged. Never kept by the
// callers: it is asked afresh for every operation.
far_addr get_video_buffer(far_addr offered);

// AH=FFh. The real screen shows `count` cells of the video buffer from
// `first` on. Without DOS/V: no effect, none needed.
void update_real_screen(far_addr first, uint16_t count);
// The real screen may no longer show what it was given: another program has
// written over it. The next updates bring every cell back, not only those
// that changed. Where the video buffer is itself what the user sees (a PC's
// text memory and DOS/V's refresh) there is nothing to forget: no effect.
void forget_real_screen();

// ---- The cells ----------------------------------------------------------------------
//
// The core never writes the video buffer itself: these calls put cells into
// it, and the machine chooses what a cell holds (on a PC the character byte
// and the attribute, at the buffer's addresses). A cell is named by its
// index, counted row after row from the screen's top-left cell
// (row * bios_columns() + column). Every call keeps to the screen: a run
// that starts past the screen's last cell writes or copies nothing, and a
// run ends at the screen's last cell (screen_edge.h, the one rule for every
// machine). None of them refreshes the real screen: update_real_screen does,
// as for any change of the buffer. On a PC they cost no more than the
// memory writes they are.

// The `length` bytes of `text` take the cells from `first_cell` on, in
// attribute `attr`: characters of the text code page, among them no control
// code (00h-1Fh) but the trail byte of a double-byte character. On the DOS
// code page every byte is one cell.
void put_text_cells(uint32_t first_cell, const uint8_t* text, uint16_t length, uint8_t attr);

// The `count` cells from `first_cell` show the DOS glyph `glyph` in `attr`: a
// byte of the DOS code page shown as its picture and never taken as text (a
// control code's picture, a piece of a frame).
void put_glyph_cells(uint32_t first_cell, uint8_t glyph, uint16_t count, uint8_t attr);

// The `count` cells from `first_cell` keep what they show and take `attr`.
void set_cell_attributes(uint32_t first_cell, uint16_t count, uint8_t attr);

// The bytes a saved cell takes in a caller's buffer at the most:
// save_screen_cells writes at most `count` times this many, and
// restore_screen_cells reads them back. What they hold is the machine's (a
// PC's two bytes, a character cell of a UTF-8 display); the caller only
// keeps them.
inline constexpr uint16_t SAVED_CELL_BYTES = 8;
// The bytes a saved cell takes on this machine now, at most SAVED_CELL_BYTES.
uint16_t saved_cell_bytes();
void save_screen_cells(uint8_t* destination, uint32_t first_cell, uint16_t count);
void restore_screen_cells(const uint8_t* source, uint32_t first_cell, uint16_t count);

// AH=00h. Sets the video mode (the low byte of mode) and clears the screen; the
// BIOS data area then reports the new columns and rows - 1.
void set_video_mode(uint8_t mode);

struct video_mode_info {
    uint8_t mode;         // the current mode number
    uint8_t active_page;  // the active display page
};
// AH=0Fh.
video_mode_info get_video_mode();

// AH=01h. CX = shape: start line in the high byte, end line in the low byte.
// CURSOR_HIDDEN hides the cursor; a saved shape shows it again.
inline constexpr uint16_t CURSOR_HIDDEN = 0x2000;
void set_cursor_shape(uint16_t shape);

struct cursor_position {
    uint8_t row;
    uint8_t column;
};
// AH=02h / AH=03h, on the given display page.
void set_cursor_position(uint8_t page, cursor_position where);
cursor_position get_cursor_position(uint8_t page);

// A rectangle of the screen, inclusive on all four sides.
struct screen_rect {
    uint8_t top;
    uint8_t left;
    uint8_t bottom;
    uint8_t right;
};
// AH=06h / AH=07h. Scrolls the rectangle up (or down) by `lines` rows; the rows
// that come in are blanks with `fill_attr`. lines = 0 clears the whole
// rectangle. The real screen shows the result at once, also under DOS/V (the
// shadow buffer changes the same way).
void scroll_window_up(uint8_t lines, uint8_t fill_attr, screen_rect rect);
void scroll_window_down(uint8_t lines, uint8_t fill_attr, screen_rect rect);

// AX=1118h, BL=0 (DOS/V only; no effect otherwise). After mode 3 or 73h the
// text screen gets DOS/V's larger row count back, which the BIOS data area
// then reports.
void set_dosv_text_rows();

// VGA I/O ports the core uses: the DAC (read index 3C7h, write index 3C8h,
// data 3C9h: three reads or writes of red, green and blue, 6 bits each, per
// entry, the index advancing after each third) and the input status register
// 3DAh (bit 3 set during the vertical retrace).
inline constexpr uint16_t PORT_DAC_READ_INDEX = 0x3C7;
inline constexpr uint16_t PORT_DAC_WRITE_INDEX = 0x3C8;
inline constexpr uint16_t PORT_DAC_DATA = 0x3C9;
inline constexpr uint16_t PORT_INPUT_STATUS = 0x3DA;
inline constexpr uint8_t STATUS_VERTICAL_RETRACE = 0x08;
uint8_t read_port(uint16_t port);
void write_port(uint16_t port, uint8_t value);

// ---- Colours beyond the attributes ---------------------------------------------------
//
// Text shown in colours that programs asked a terminal for may have more
// colours and emphasis than a cell's attribute can say. The cells hold the
// nearest attribute; a machine that can show more is told the colours as
// they were asked for.

enum cell_colour_kind : uint8_t {
    CELL_PLAIN_FORE = 0,  // the plain attribute's foreground colour
    CELL_PLAIN_BACK = 1,  // the plain attribute's background colour
    CELL_INDEXED = 2,     // value[0] of the 256 colours (0-15: the 16, in ANSI order)
    CELL_RGB = 3,         // value: red, green and blue, 8 bits each
};
struct cell_colour {
    uint8_t kind;      // cell_colour_kind
    uint8_t value[3];  // as the kind says
    uint8_t nearest;   // the nearest of the 16 colours in ANSI order, for CELL_INDEXED and CELL_RGB
};
inline constexpr uint8_t CELL_BOLD = 0x01;
inline constexpr uint8_t CELL_UNDERLINE = 0x02;
struct cell_style {
    cell_colour fore;
    cell_colour back;
    uint8_t emphasis;    // CELL_BOLD, CELL_UNDERLINE
    uint8_t plain_attr;  // the attribute of the text without colours, for CELL_PLAIN_*
};

// The `count` cells from `first` (an address in the video buffer, as for
// update_real_screen), as the real screen shows them now, are meant in
// `style`. A machine that shows more than the attributes shows them so
// until they are refreshed, scrolled or cleared again, or the mode is set;
// one that shows only the attributes (a PC's screen) does nothing.
void show_cell_style(far_addr first, uint16_t count, const cell_style& style);
