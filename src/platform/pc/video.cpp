// The video BIOS (INT 10h) with DOS/V's shadow buffer, the VGA's DAC and
// input status register, and the console's teletype output.
//
// Under DOS/V's Japanese display the program writes into a shadow buffer at
// 1000:0000 and the real screen is a separate cell array that changes only by
// AH=FFh (refresh), the BIOS's scroll and clear, the teletype and mode sets.
// Without it the real screen is the text memory itself (B800h, B000h in mode 7).
#include "platform/video.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/code_page.h"
#include "platform/keyboard.h"
#include "platform/pc/costs.h"
#include "platform/pc/machine.h"
#include "platform/text_cells.h"

namespace pc {

namespace {

// ---- Modes ------------------------------------------------------------------------
enum class mode_kind : uint8_t { colour_text, mono_text, graphics, dosv_text };
// For mode 0x70 the rows entry here is not what the screen gets: bios_set_mode takes
// machine.video.dosv_rows instead.
struct mode_info {
    uint8_t mode;
    uint8_t columns;
    uint8_t rows;
    mode_kind kind;
};
constexpr mode_info MODE_TABLE[] = {
    {0x00, 40, 25, mode_kind::colour_text}, {0x01, 40, 25, mode_kind::colour_text},
    {0x02, 80, 25, mode_kind::colour_text}, {0x03, 80, 25, mode_kind::colour_text},
    {0x04, 40, 25, mode_kind::graphics},    {0x05, 40, 25, mode_kind::graphics},
    {0x06, 80, 25, mode_kind::graphics},    {0x07, 80, 25, mode_kind::mono_text},
    {0x0D, 40, 25, mode_kind::graphics},    {0x0E, 80, 25, mode_kind::graphics},
    {0x0F, 80, 25, mode_kind::graphics},    {0x10, 80, 25, mode_kind::graphics},
    {0x11, 80, 30, mode_kind::graphics},    {0x12, 80, 30, mode_kind::graphics},
    {0x13, 40, 25, mode_kind::graphics},    {0x70, 80, 25, mode_kind::dosv_text},
    {0x73, 80, 25, mode_kind::dosv_text},
};
static_assert(std::size(MODE_TABLE) == 17);

// A null result means the mode is not in the table. bios_set_mode then leaves the current mode
// alone, and is_graphics_mode treats such a mode as text.
const mode_info* find_mode(uint8_t mode) {
    for (const mode_info& info : MODE_TABLE)
        if (info.mode == mode) return &info;
    return nullptr;
}

uint8_t current_mode() {
    return bda_byte(0x49);
}
// start_video stores the configured mode without looking it up, so the byte at 49h may have no
// table entry; hence the null test.
bool is_graphics_mode() {
    const mode_info* info = find_mode(current_mode());
    return info != nullptr && info->kind == mode_kind::graphics;
}
// DOS/V's own text modes, the ones it draws from the shadow buffer.
bool is_dosv_text_mode(uint8_t mode) {
    return mode == 0x03 || mode == 0x70 || mode == 0x73;
}
uint16_t text_segment() {
    return current_mode() == 0x07 ? SEG_MONO_TEXT : SEG_COLOUR_TEXT;
}

// ---- The DAC's default palettes -------------------------------------------------------
using rgb = std::array<uint8_t, 3>;

// The EGA-compatible colour i (bits: 0 blue, 1 green, 2 red, 3-5 their halves).
rgb ega_colour(int i) {
    // The two bits add 42 and 21, so both together give 63, the top of the DAC's 6-bit range. For
    // i = 0x14 (bits 2 and 4) red is 42, green 21 and blue 0, which is brown.
    auto level = [i](int high, int low) {
        return static_cast<uint8_t>(42 * ((i >> high) & 1) + 21 * ((i >> low) & 1));
    };
    return rgb{level(2, 5), level(1, 4), level(0, 3)};
}

// The 256-colour default of mode 13h: 16 colours, 16 greys, then a colour
// wheel of 24 hues at three saturations and three intensities.
rgb vga_default_colour(int i) {
    // Text colour 6 maps to 0x14 so that it comes out brown rather than dark yellow. Colours 8 to
    // 15 map to 0x38 and up, where bits 3-5 are set and add 21 to each component.
    constexpr uint8_t ATTRIBUTE_MAP[16] = {0,    1,    2,    3,    4,    5,    0x14, 7,
                                           0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    constexpr uint8_t GREYS[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // Indexed by intensity, then saturation, then step. Within a row the first value is the lowest
    // a component takes and the last the highest.
    constexpr uint8_t LEVELS[3][3][5] = {
        {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}},
        {{0, 7, 14, 21, 28}, {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}},
        {{0, 4, 8, 12, 16}, {8, 10, 12, 14, 16}, {11, 12, 13, 15, 16}},
    };
    if (i < 16) return ega_colour(ATTRIBUTE_MAP[i]);
    if (i < 32) return rgb{GREYS[i - 16], GREYS[i - 16], GREYS[i - 16]};
    // This must come before the wheel: 3 * 3 * 24 = 216 entries end at 247, and from 248 on n / 72
    // would be 3, past the end of LEVELS.
    if (i >= 248) return rgb{0, 0, 0};
    // For i = 110, n is 78: intensity 78 / 72 = 1, saturation 6 / 24 = 0, hue 6. That is segment 1
    // at position 2, so the colour is {l[4], l[0], l[2]} = {28, 0, 14}.
    const int n = i - 32;
    const uint8_t* l = LEVELS[n / 72][n % 72 / 24];
    const int hue = n % 24;
    const int pos = hue % 4;
    // Six segments of four hues run blue, magenta, red, yellow, green, cyan and back to blue. In
    // each, one component stays at l[4], one at l[0], and the third climbs or falls by pos; its
    // end value is the first hue of the next segment.
    switch (hue / 4) {
        case 0:
            return rgb{l[pos], l[0], l[4]};
        case 1:
            return rgb{l[4], l[0], l[4 - pos]};
        case 2:
            return rgb{l[4], l[pos], l[0]};
        case 3:
            return rgb{l[4 - pos], l[4], l[0]};
        case 4:
            return rgb{l[0], l[4], l[pos]};
        default:
            return rgb{l[0], l[4 - pos], l[4]};
    }
}

// A mode set loads the DAC with the mode's default palette.
void load_default_palette(uint8_t mode) {
    video_state& v = machine.video;
    for (int i = 0; i < 256; ++i) {
        if (mode == 0x13) {
            v.dac[i] = vga_default_colour(i);
        } else {
            // Outside mode 13h just the 64 EGA-compatible colours are defined, and the remaining
            // entries are made black, so nothing from an earlier palette survives a mode set.
            v.dac[i] = i < 64 ? ega_colour(i) : rgb{0, 0, 0};
        }
    }
    v.dac_address = 0;
    v.dac_component = 0;
}

// ---- Cell planes ---------------------------------------------------------------------
// An array of cells, two bytes each, row after row; on the UTF-8 display
// with what each cell shows beside it.
struct plane {
    uint8_t* cells = nullptr;
    uint32_t capacity = 0;                 // in cells
    character_cell* characters = nullptr;  // the UTF-8 display's, else none
};

character_cell* program_characters() {
    std::vector<character_cell>& characters = machine.video.program_characters;
    return characters.empty() ? nullptr : characters.data();
}

plane program_plane() {
    if (shadow_active())
        return plane{bytes_at(linear(SEG_SHADOW, 0), SHADOW_BYTES), SHADOW_BYTES / 2,
                     program_characters()};
    const uint16_t page_offset = std::min<uint16_t>(bda_word(0x4E), TEXT_MEMORY_BYTES - 2);
    return plane{bytes_at(linear(text_segment(), page_offset), TEXT_MEMORY_BYTES - page_offset),
                 (TEXT_MEMORY_BYTES - page_offset) / 2, program_characters()};
}

// The real screen, when it is not the program's plane; none in graphics modes.
plane separate_real_plane() {
    if (!shadow_active()) return plane{};
    std::vector<uint8_t>& real = machine.video.real_cells;
    std::vector<character_cell>& characters = machine.video.real_characters;
    return plane{real.data(), static_cast<uint32_t>(real.size() / 2),
                 characters.empty() ? nullptr : characters.data()};
}

// ---- The UTF-8 display's cells --------------------------------------------------------

constexpr character_cell BLANK_CHARACTER{};

// A cell written by what knows only bytes (the console, the BIOS's clear,
// another program): the byte is a character of its own.
character_cell byte_character(uint8_t byte) {
    character_cell cell;
    cell.bytes[0] = byte;
    return cell;
}

void set_character(const plane& p, uint32_t index, const character_cell& cell) {
    if (p.characters != nullptr && index < p.capacity) p.characters[index] = cell;
}

uint32_t index_of(int row, int column) {
    return static_cast<uint32_t>(row) * columns() + static_cast<uint32_t>(column);
}

// The same by row and column; the index is worked out only on the UTF-8
// display, so that the DOS code page's cells cost what they always did.
void set_character(const plane& p, int row, int column, const character_cell& cell) {
    if (p.characters != nullptr) set_character(p, index_of(row, column), cell);
}

// The check is against the plane's capacity, not the row's width: with 80 columns, row 0 column 82
// gives index 82, which is row 1 column 2. Callers that need the right edge respected must test
// the column themselves.
uint8_t* cell_at(const plane& p, int row, int column) {
    const uint32_t index = static_cast<uint32_t>(row) * columns() + static_cast<uint32_t>(column);
    return index < p.capacity ? p.cells + 2 * index : nullptr;
}

void fill_cells(const plane& p, uint32_t first, uint32_t count, uint16_t cell) {
    const uint32_t end = std::min(first + count, p.capacity);
    for (uint32_t i = first; i < end; ++i) {
        p.cells[2 * i] = static_cast<uint8_t>(cell);
        p.cells[2 * i + 1] = static_cast<uint8_t>(cell >> 8);
        set_character(p, i, byte_character(static_cast<uint8_t>(cell)));
    }
}

void clear_plane(const plane& p) {
    fill_cells(p, 0, p.capacity, 0x0720);
}

// Both the program's plane and, under DOS/V, the real screen.
template <class F>
void on_every_plane(F&& f) {
    // The callback runs once or twice depending on shadow_active, so it should do nothing but
    // change the plane it is given; a counter incremented inside it would depend on DOS/V.
    f(program_plane());
    const plane real = separate_real_plane();
    if (real.cells != nullptr) f(real);
}

void copy_row_part(const plane& p, int from, int to, int left, int right) {
    for (int c = left; c <= right; ++c) {
        uint8_t* source = cell_at(p, from, c);
        uint8_t* target = cell_at(p, to, c);
        if (source != nullptr && target != nullptr) {
            std::memcpy(target, source, 2);
            if (p.characters != nullptr)
                p.characters[index_of(to, c)] = p.characters[index_of(from, c)];
        }
    }
}

void blank_row_part(const plane& p, int row, int left, int right, uint8_t attr) {
    for (int c = left; c <= right; ++c) {
        if (uint8_t* cell = cell_at(p, row, c)) {
            cell[0] = ' ';
            cell[1] = attr;
            set_character(p, row, c, BLANK_CHARACTER);
        }
    }
}

// Expects a rectangle already clipped by clip_rect, so the height is at least 1. Scrolling rows
// 0-4 up by 2 copies rows 2-4 to 0-2 and then blanks rows 3-4.
void scroll_plane(const plane& p, bool up, int lines, uint8_t attr, screen_rect r) {
    const int height = r.bottom - r.top + 1;
    // With lines equal to the height neither copy loop runs and the blanking loop covers the whole
    // rectangle, which is how lines = 0 clears.
    if (lines == 0 || lines >= height) lines = height;
    if (up) {
        for (int row = r.top; row + lines <= r.bottom; ++row)
            copy_row_part(p, row + lines, row, r.left, r.right);
        for (int row = r.bottom - lines + 1; row <= r.bottom; ++row)
            blank_row_part(p, row, r.left, r.right, attr);
    } else {
        // Downwards the rows are copied from the bottom up; the other direction would overwrite
        // source rows before they had been read.
        for (int row = r.bottom; row - lines >= r.top; --row)
            copy_row_part(p, row - lines, row, r.left, r.right);
        for (int row = r.top; row < r.top + lines; ++row)
            blank_row_part(p, row, r.left, r.right, attr);
    }
}

// The BIOS keeps the rectangle inside the screen.
bool clip_rect(screen_rect& r) {
    // The right and bottom edges are pulled in, while top and left stay as given. A rectangle that
    // starts beyond the screen, or is inverted, therefore ends up empty and is reported as false.
    r.right = static_cast<uint8_t>(std::min<int>(r.right, columns() - 1));
    r.bottom = static_cast<uint8_t>(std::min<int>(r.bottom, rows() - 1));
    return r.top <= r.bottom && r.left <= r.right;
}

void bios_scroll(bool up, uint8_t lines, uint8_t attr, screen_rect r) {
    if (!clip_rect(r)) return;
    if (is_graphics_mode()) return;
    // Both planes are scrolled, so under DOS/V the shadow buffer and the real screen move together
    // without a refresh.
    on_every_plane([&](const plane& p) { scroll_plane(p, up, lines, attr, r); });
}

// ---- The guard past the screen ------------------------------------------------------
// The rest of the video buffer's 64 KB segment after the screen's last cell
// holds a pattern while the screen keeps its size. A program that computes
// a row or column past the screen's edge (a row of -1 wraps to the segment's
// end) changes it, and the next look notes the fault; on the real machine
// such a write lands in other memory without a word. A mode set looks
// before it clears the memory, and arms the guard afresh after.
constexpr uint8_t GUARD_BYTE = 0xA7;
constexpr uint32_t SEGMENT_BYTES = 0x10000;

void guard_outside_screen() {
    video_state& v = machine.video;
    v.guard_bytes = 0;
    uint32_t base = 0;
    if (is_graphics_mode()) return;
    if (shadow_active()) {
        base = linear(SEG_SHADOW, 0);
    } else if (text_segment() == SEG_COLOUR_TEXT && bda_word(0x4E) == 0) {
        base = linear(SEG_COLOUR_TEXT, 0);
    } else {
        return;
    }
    const uint32_t screen_bytes = static_cast<uint32_t>(columns()) * rows() * 2;
    if (screen_bytes >= SEGMENT_BYTES) return;
    v.guard_first = base + screen_bytes;
    v.guard_bytes = SEGMENT_BYTES - screen_bytes;
    std::memset(machine.memory.data() + v.guard_first, GUARD_BYTE, v.guard_bytes);
}

uint16_t page_size(uint16_t cols, uint16_t row_count) {
    // Rounds up to a multiple of 256 bytes: 80 by 25 cells take 4000 bytes and give 4096.
    return static_cast<uint16_t>((cols * row_count * 2 + 0xFF) & ~0xFF);
}

void set_geometry(uint16_t cols, uint16_t row_count) {
    set_bda_word(BDA_COLUMNS, cols);
    set_bda_byte(BDA_ROWS, static_cast<uint8_t>(row_count - 1));
    set_bda_word(0x4C, page_size(cols, row_count));
    machine.video.real_cells.assign(static_cast<size_t>(cols) * row_count * 2, 0);
    if (machine.video.utf8_display)
        machine.video.real_characters.assign(static_cast<size_t>(cols) * row_count,
                                             BLANK_CHARACTER);
    fill_cells(separate_real_plane(), 0, cols * row_count, 0x0720);
}

void home_cursors() {
    for (uint16_t page = 0; page < 8; ++page) set_bda_word(0x50 + 2 * page, 0);
}

uint16_t cursor_word(uint8_t page) {
    // The BIOS data area has cursor words for eight pages, so the mask wraps page 8 to page 0. The
    // row is in the high byte: row 2, column 5 is 0x0205.
    return bda_word(0x50 + 2 * (page & 7));
}
void set_cursor_word(uint8_t page, uint8_t row, uint8_t column) {
    set_bda_word(0x50 + 2 * (page & 7), static_cast<uint16_t>(row << 8 | column));
}

// ---- Teletype -------------------------------------------------------------------------

// A cursor that has gone past the last row scrolls the screen up one row.
int row_on_screen(int row, int column) {
    if (row < rows()) return row;
    row = rows() - 1;
    const uint8_t* at_cursor = cell_at(program_plane(), row, column);
    const uint8_t attr = at_cursor != nullptr ? at_cursor[1] : 0x07;
    bios_scroll(
        true, 1, attr,
        screen_rect{0, 0, static_cast<uint8_t>(rows() - 1), static_cast<uint8_t>(columns() - 1)});
    return row;
}

// The console's character at the cursor in `cells` cells (its first byte in
// the character byte), and the cursor after it; a wide character that would
// stand across the row's end goes to the next row, as on a terminal, and a
// joining one joins the character left of the cursor.
void teletype_character(const character_cell& shown, uint16_t cells) {
    const uint8_t page = bda_byte(0x62);
    const uint16_t position = cursor_word(page);
    int row = position >> 8;
    int column = position & 0xFF;
    if (cells == 0) {
        on_every_plane([&](const plane& p) {
            if (column == 0 || p.characters == nullptr) return;
            join_character(p.characters[index_of(row, column - 1)], shown.bytes, shown.length);
        });
        return;
    }
    if (cells == 2 && column + 1 >= columns()) {
        column = 0;
        row = row_on_screen(row + 1, column);
    }
    if (!is_graphics_mode()) {
        on_every_plane([&](const plane& p) {
            if (uint8_t* cell = cell_at(p, row, column)) {
                cell[0] = shown.bytes[0];
                set_character(p, row, column, shown);
            }
            if (cells == 2) {
                if (uint8_t* cell = cell_at(p, row, column + 1)) {
                    cell[0] = ' ';
                    character_cell half = BLANK_CHARACTER;
                    half.kind = character_kind::right_half;
                    set_character(p, row, column + 1, half);
                }
            }
        });
    }
    column += cells;
    if (column >= columns()) {
        column = 0;
        ++row;
    }
    row = row_on_screen(row, column);
    set_cursor_word(page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

// ---- The UTF-8 display's console: the bytes of a character put together ----------------

void console_character(const uint8_t* bytes, uint16_t length) {
    character_cell shown;
    shown.length = static_cast<uint8_t>(length);
    std::memcpy(shown.bytes, bytes, length);
    teletype_character(shown, display_cells(bytes, length));
}

// Takes a byte of a UTF-8 sequence written to the console; true when it
// did. A byte that breaks off a sequence leaves the bytes before it as
// bytes of no character, a cell each, and is then taken afresh.
bool console_sequence_byte(uint8_t c) {
    video_state& v = machine.video;
    if (v.console_length > 0) {
        const bool goes_on = v.console_length == 1 ? utf8_second_fits(v.console_bytes[0], c)
                                                   : is_utf8_continuation(c);
        if (goes_on) {
            v.console_bytes[v.console_length++] = c;
            if (v.console_length == utf8_sequence_length(v.console_bytes[0])) {
                v.console_length = 0;
                console_character(v.console_bytes, utf8_sequence_length(v.console_bytes[0]));
            }
            return true;
        }
        const uint8_t broken = v.console_length;
        v.console_length = 0;
        for (uint8_t i = 0; i < broken; i++) console_character(v.console_bytes + i, 1);
    }
    if (c < 0x80) return false;
    if (utf8_sequence_length(c) == 1) {
        console_character(&c, 1);
    } else {
        v.console_bytes[0] = c;
        v.console_length = 1;
    }
    return true;
}

void teletype_put(uint8_t c) {
    if (machine.video.utf8_display && console_sequence_byte(c)) return;
    const uint8_t page = bda_byte(0x62);
    const uint16_t position = cursor_word(page);
    int row = position >> 8;
    int column = position & 0xFF;
    switch (c) {
        case 0x07:
            ++machine.video.bells;
            return;
        case 0x08:
            if (column > 0) --column;
            break;
        case 0x0A:
            ++row;
            break;
        case 0x0D:
            column = 0;
            break;
        default:
            teletype_character(byte_character(c), 1);
            return;
    }
    row = row_on_screen(row, column);
    set_cursor_word(page, static_cast<uint8_t>(row), static_cast<uint8_t>(column));
}

// ---- Ports -------------------------------------------------------------------------
constexpr nanoseconds SECOND = 1000000000;
constexpr uint32_t FRAME_RATE = 70;
constexpr uint32_t LINES_PER_FRAME = 449;
constexpr nanoseconds RETRACE = 64 * US;  // the vertical sync: two lines
constexpr nanoseconds HORIZONTAL_BLANK = 6 * US;

uint8_t input_status() {
    // The phase within the frame, in units of 1/70 ns so that frames stay exact.
    const uint64_t phase = machine.now * FRAME_RATE % SECOND;
    const bool retrace = phase < RETRACE * FRAME_RATE;
    // One line is 1000000000 / 449 = 2227171 of these units, about 31.8 microseconds. The division
    // rounds down, and the phase starts afresh with the frame, so the error does not build up.
    const uint64_t line_phase = phase % (SECOND / LINES_PER_FRAME);
    // Bit 0 reports that no picture is being drawn, so it is set during the vertical retrace as
    // well as in the blank part at the start of a line.
    const bool blank = retrace || line_phase < HORIZONTAL_BLANK * FRAME_RATE;
    return static_cast<uint8_t>((retrace ? STATUS_VERTICAL_RETRACE : 0) | (blank ? 0x01 : 0));
}

// Reads and writes of the data port share this one position: after red, green and blue it moves to
// the next entry.
void dac_advance() {
    video_state& v = machine.video;
    if (++v.dac_component == 3) {
        v.dac_component = 0;
        ++v.dac_address;
    }
}

}  // namespace

bool shadow_active() {
    return machine.video.dosv_on && is_dosv_text_mode(current_mode());
}
uint16_t columns() {
    // Keeps the width at 1 or more, since bios_set_text_rows divides by it.
    return std::max<uint16_t>(1, bda_word(BDA_COLUMNS));
}
uint16_t rows() {
    return static_cast<uint16_t>(bda_byte(BDA_ROWS) + 1);
}

uint16_t video_cell(int row, int column) {
    // The column has to be tested here because cell_at would carry one past the right edge into
    // the next row. Positions off the screen read as 0.
    if (row < 0 || column < 0 || row >= rows() || column >= columns()) return 0;
    const uint8_t* cell = cell_at(program_plane(), row, column);
    return cell != nullptr ? static_cast<uint16_t>(cell[0] | cell[1] << 8) : 0;
}

uint16_t real_cell(int row, int column) {
    if (row < 0 || column < 0 || row >= rows() || column >= columns()) return 0;
    if (is_graphics_mode()) return 0x0020;  // a graphics screen shows no text cells
    const plane real = shadow_active() ? separate_real_plane() : program_plane();
    const uint8_t* cell = cell_at(real, row, column);
    return cell != nullptr ? static_cast<uint16_t>(cell[0] | cell[1] << 8) : 0;
}

std::string shown_cell(int row, int column, bool real) {
    const uint16_t cell = real ? real_cell(row, column) : video_cell(row, column);
    if (!machine.video.utf8_display) return std::string(1, static_cast<char>(cell));
    if (row < 0 || column < 0 || row >= rows() || column >= columns()) return std::string();
    if (real && is_graphics_mode()) return " ";
    const plane p = real && shadow_active() ? separate_real_plane() : program_plane();
    const uint32_t index = index_of(row, column);
    if (p.characters == nullptr || index >= p.capacity) return std::string();
    const character_cell& shown = p.characters[index];
    // A right half that lost its wide character (a window scrolled under
    // part of it) shows as a blank.
    const bool orphan = shown.kind == character_kind::right_half &&
                        (column == 0 || p.characters[index - 1].kind != character_kind::text);
    if (orphan) return " ";
    return shown_character(shown, machine.video.dosv_on);
}

void bios_set_mode(uint8_t al) {
    const uint8_t mode = al & 0x7F;
    const mode_info* info = find_mode(mode);
    // A plain VGA BIOS has no DOS/V modes and ignores what it does not know.
    if (info == nullptr) return;
    if (info->kind == mode_kind::dosv_text && !machine.video.dosv_on) return;
    // What was written outside the screen is looked for before the mode set
    // clears the memory.
    check_outside_screen();
    uint16_t row_count = mode == 0x70 ? machine.video.dosv_rows : info->rows;
    uint16_t column_count = info->columns;
    if (machine.video.window_columns != 0 && info->kind != mode_kind::graphics) {
        column_count = machine.video.window_columns;
        row_count = machine.video.window_rows;
    }
    set_bda_byte(0x49, mode);
    set_bda_word(0x4E, 0);
    set_bda_byte(0x62, 0);
    const bool mono = info->kind == mode_kind::mono_text;
    set_bda_word(0x63, mono ? 0x3B4 : 0x3D4);
    set_bda_word(0x10, static_cast<uint16_t>((bda_word(0x10) & ~0x30) | (mono ? 0x30 : 0x20)));
    set_bda_word(BDA_CURSOR_SHAPE, mono ? 0x0B0C : 0x0607);
    set_bda_byte(0x85, 16);
    set_bda_byte(0x87, static_cast<uint8_t>((bda_byte(0x87) & 0x7F) | (al & 0x80)));
    set_geometry(column_count, row_count);
    home_cursors();
    if ((al & 0x80) == 0 && info->kind != mode_kind::graphics) clear_plane(program_plane());
    guard_outside_screen();
    load_default_palette(mode);
}

void bios_set_text_rows(uint16_t row_count) {
    if (is_graphics_mode() || row_count == 0) return;
    check_outside_screen();
    const plane p = program_plane();
    row_count = static_cast<uint16_t>(std::min<uint32_t>(row_count, p.capacity / columns()));
    row_count = std::min<uint16_t>(row_count, 256);
    set_geometry(columns(), row_count);
    clear_plane(p);
    guard_outside_screen();
    home_cursors();
}

void switch_dosv(bool on) {
    // The flag has to change before the mode set, which reads it to choose the plane. Mode 3 comes
    // up with the table's 25 rows, so DOS/V's own row count is applied afterwards.
    machine.video.dosv_on = on;
    write_dbcs_table();
    bios_set_mode(0x03);
    if (on) bios_set_text_rows(machine.video.dosv_rows);
}

void console_write(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (c == '\t') {
            // DOS's console expands a tab to the next multiple of eight columns.
            const int column = cursor_word(bda_byte(0x62)) & 0xFF;
            // From column 10 this writes 6 spaces and ends at column 16; from a multiple of eight
            // it writes 8. The spaces go through the teletype, so they overwrite cells and can
            // wrap or scroll.
            for (int n = 8 - column % 8; n > 0; --n) teletype_put(' ');
        } else {
            teletype_put(c);
        }
    }
}

namespace {

// Text that another program or the screen found at start puts into a row
// of the UTF-8 display, in attribute 07h: characters by the display's own
// rules, within the row.
void put_display_row(const plane& p, int row, int column, const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t at = 0; at < text.size();) {
        uint16_t length = utf8_sequence_length(bytes[at]);
        const auto available = static_cast<uint16_t>(std::min<size_t>(text.size() - at, 4));
        if (length > 1) length = utf8_sequence_bytes(bytes + at, length, available);
        const uint8_t* character = bytes + at;
        at += length;
        const uint16_t cells = display_cells(character, length);
        if (cells == 0) {
            int base = column - 1;
            if (base > 0 && p.characters[index_of(row, base)].kind == character_kind::right_half)
                base--;
            if (base >= 0) join_character(p.characters[index_of(row, base)], character, length);
            continue;
        }
        if (column + cells > columns()) return;
        for (uint16_t half = 0; half < cells; half++) {
            uint8_t* cell = cell_at(p, row, column + half);
            if (cell == nullptr) return;
            character_cell shown;
            if (half == 0) {
                shown.length = static_cast<uint8_t>(length);
                std::memcpy(shown.bytes, character, length);
            } else {
                shown.kind = character_kind::right_half;
            }
            cell[0] = shown.bytes[0];
            cell[1] = 0x07;
            set_character(p, row, column + half, shown);
        }
        column += cells;
    }
}

}  // namespace

void other_program_writes_screen(uint8_t row, uint8_t column, const std::string& text) {
    on_every_plane([&](const plane& p) {
        if (p.characters != nullptr) {
            put_display_row(p, row, column, text);
            return;
        }
        for (size_t i = 0; i < text.size() && column + i < columns(); ++i) {
            if (uint8_t* cell = cell_at(p, row, static_cast<int>(column + i))) {
                cell[0] = static_cast<uint8_t>(text[i]);
                cell[1] = 0x07;
                set_character(p, row, static_cast<int>(column + i), byte_character(cell[0]));
            }
        }
    });
}

void check_outside_screen() {
    video_state& v = machine.video;
    if (v.guard_bytes == 0) return;
    const uint8_t* bytes = machine.memory.data() + v.guard_first;
    for (uint32_t i = 0; i < v.guard_bytes; ++i) {
        if (bytes[i] == GUARD_BYTE) continue;
        char text[96];
        std::snprintf(text, sizeof text,
                      "a cell was written outside the %ux%u screen, %u bytes past its end",
                      columns(), rows(), i);
        fault(text);
        v.guard_bytes = 0;
        return;
    }
}

void screen_resized(uint16_t column_count, uint16_t row_count) {
    const uint32_t capacity = program_plane().capacity;
    if (column_count == 0 || row_count == 0 ||
        static_cast<uint32_t>(column_count) * row_count > capacity || row_count > 256) {
        fault("a resized screen does not fit in its video memory");
        return;
    }
    machine.video.window_columns = column_count;
    machine.video.window_rows = row_count;
    buffer_key(KEY_SCREEN_RESIZED);
}

void start_video(const pc_config& config) {
    video_state& v = machine.video;
    v.dosv_on = config.dosv;
    v.dosv_installed = config.dosv_installed;
    v.dosv_rows = config.dosv_rows;
    v.utf8_display = config.utf8_text;
    if (v.utf8_display) v.program_characters.assign(SHADOW_BYTES / 2, BLANK_CHARACTER);
    const bool mono = config.video_mode == 0x07;
    set_bda_byte(0x49, config.video_mode);
    set_bda_word(0x63, mono ? 0x3B4 : 0x3D4);
    set_bda_byte(0x85, 16);
    set_bda_word(BDA_CURSOR_SHAPE, config.cursor_shape);
    set_geometry(std::max<uint16_t>(1, config.columns), std::max<uint16_t>(1, config.rows));
    home_cursors();
    set_cursor_word(0, config.cursor_row, config.cursor_column);
    std::memset(machine.memory.data() + linear(SEG_MONO_TEXT, 0), 0, 0x10000);
    std::memset(machine.memory.data() + linear(SEG_SHADOW, 0), 0, SHADOW_BYTES);
    const plane program = program_plane();
    const uint32_t cells = static_cast<uint32_t>(columns()) * rows();
    if (cells > program.capacity) fault("the configured screen does not fit in its video memory");
    clear_plane(program);
    on_every_plane([&](const plane& p) {
        fill_cells(p, 0, p.capacity, 0x0720);
        for (uint32_t i = 0; i < config.initial_cells.size() && i < cells; ++i)
            fill_cells(p, i, 1, config.initial_cells[i]);
        for (size_t r = 0; r < config.initial_rows.size() && r < rows(); ++r) {
            const std::string& text = config.initial_rows[r];
            if (p.characters != nullptr) {
                put_display_row(p, static_cast<int>(r), 0, text);
                continue;
            }
            for (size_t c = 0; c < text.size() && c < columns(); ++c)
                fill_cells(p, static_cast<uint32_t>(r * columns() + c), 1,
                           static_cast<uint16_t>(0x0700 | static_cast<uint8_t>(text[c])));
        }
    });
    guard_outside_screen();
    load_default_palette(config.video_mode);
    for (size_t i = 0; i < config.palette.size() && i < 256; ++i) {
        for (int c = 0; c < 3; ++c) v.dac[i][c] = config.palette[i][c] & 0x3F;
    }
}

}  // namespace pc

using namespace pc;

// ---- The cells, written as a program writes memory: no virtual time -------------------

namespace {

// The video buffer get_video_buffer names and the screen's size as the data
// area gives it, read as the program's own memory writes read them: free.
text_cell_buffer cell_buffer() {
    const uint32_t screen_cells = static_cast<uint32_t>(bda_word(BDA_COLUMNS)) *
                                  (static_cast<uint32_t>(bda_byte(BDA_ROWS)) + 1);
    const far_addr buffer = shadow_active() ? far_addr{0, SEG_SHADOW} : TEXT_MEMORY;
    return text_cell_buffer{
        bytes_at(linear(buffer.segment, buffer.offset), screen_cells * TEXT_CELL_BYTES),
        screen_cells};
}

// ---- The UTF-8 display's cell calls ----------------------------------------------------
//
// The display keeps page 0 of the colour text memory or DOS/V's shadow
// buffer: what each cell shows beside its (byte, attribute) pair. It splits
// the text into characters by the text code page's own calls, so that it
// gives each character the cells the core counted for it.

character_cell* shown_cells() {
    return machine.video.program_characters.data();
}

// The cell keeps its attribute and shows a blank.
void blank_cell(const text_cell_buffer& buffer, uint32_t index) {
    buffer.cells[index * TEXT_CELL_BYTES] = ' ';
    shown_cells()[index] = BLANK_CHARACTER;
}

// Before a cell is written anew: the wide character it is a half of loses
// its other half too, which then shows a blank, as on a terminal.
void break_wide_character(const text_cell_buffer& buffer, uint32_t index) {
    const character_cell* shown = shown_cells();
    if (shown[index].kind == character_kind::right_half && index > 0) blank_cell(buffer, index - 1);
    if (index + 1 < buffer.screen_cells && shown[index + 1].kind == character_kind::right_half)
        blank_cell(buffer, index + 1);
}

void write_cell(const text_cell_buffer& buffer, uint32_t index, character_kind kind,
                const uint8_t* bytes, uint16_t count, uint8_t attr) {
    buffer.cells[index * TEXT_CELL_BYTES] = bytes[0];
    buffer.cells[index * TEXT_CELL_BYTES + 1] = attr;
    character_cell& shown = shown_cells()[index];
    shown.kind = kind;
    shown.length = static_cast<uint8_t>(std::min<uint16_t>(count, CHARACTER_CELL_BYTES));
    std::memcpy(shown.bytes, bytes, shown.length);
}

// A joining character joins the character written before it in the same
// call, else the one left of the run's first cell in its row; at a row's
// start it has none and is not shown.
void join_written(const text_cell_buffer& buffer, uint32_t first, uint32_t cell,
                  const uint8_t* bytes, uint16_t count) {
    if (cell == first && cell % columns() == 0) return;
    uint32_t base = cell - 1;
    if (base >= buffer.screen_cells) return;
    character_cell* shown = shown_cells();
    if (shown[base].kind == character_kind::right_half && base > 0) base--;
    join_character(shown[base], bytes, count);
}

void put_characters(uint32_t first, const uint8_t* text, uint16_t length, uint8_t attr) {
    const text_cell_buffer buffer = cell_buffer();
    constexpr uint8_t RIGHT_HALF_BYTE = ' ';
    uint32_t cell = first;
    for (uint16_t at = 0; at < length;) {
        const uint8_t* character = text + at;
        const uint16_t bytes =
            character_bytes_within(character, static_cast<uint16_t>(length - at));
        at = static_cast<uint16_t>(at + bytes);
        if (character[0] < 0x20 || character[0] == 0x7F) fault("a control code was put as text");
        const uint16_t cells = character_cells(character, bytes);
        if (cells == 0) {
            join_written(buffer, first, cell, character, bytes);
            continue;
        }
        // A wide character never stands across a row's end: the display
        // blanks the row's last cell and puts it at the next row's start, as
        // a terminal wraps it. The core keeps its text within its rows.
        if (cells == 2 && (cell + 1) % columns() == 0 && cell < buffer.screen_cells) {
            fault("a wide character was put across a row's end");
            break_wide_character(buffer, cell);
            write_cell(buffer, cell, character_kind::text, &RIGHT_HALF_BYTE, 1, attr);
            cell++;
        }
        // A character that does not fit whole before the screen's end is
        // not shown, and nothing after it.
        if (cell >= buffer.screen_cells || cells > buffer.screen_cells - cell) return;
        for (uint16_t half = 0; half < cells; half++) break_wide_character(buffer, cell + half);
        write_cell(buffer, cell, character_kind::text, character, bytes, attr);
        if (cells == 2)
            write_cell(buffer, cell + 1, character_kind::right_half, &RIGHT_HALF_BYTE, 1, attr);
        cell += cells;
    }
}

void put_glyphs(uint32_t first, uint8_t glyph, uint16_t count, uint8_t attr) {
    const text_cell_buffer buffer = cell_buffer();
    count = cells_on_screen(first, count, buffer.screen_cells);
    for (uint32_t cell = first; cell < first + count; cell++) {
        break_wide_character(buffer, cell);
        write_cell(buffer, cell, character_kind::glyph, &glyph, 1, attr);
    }
}

// A saved cell is its two bytes, then the number of the saved entry of
// what it shows, in the last four of its eight bytes.
constexpr uint16_t SAVED_ENTRY_AT = 4;
static_assert(SAVED_ENTRY_AT + 4 <= SAVED_CELL_BYTES);

void save_characters(uint8_t* destination, uint32_t first, uint16_t count) {
    const text_cell_buffer buffer = cell_buffer();
    count = cells_on_screen(first, count, buffer.screen_cells);
    std::vector<character_cell>& saved = machine.video.saved_characters;
    for (uint32_t i = 0; i < count; i++, destination += SAVED_CELL_BYTES) {
        std::memcpy(destination, buffer.cells + (first + i) * TEXT_CELL_BYTES, TEXT_CELL_BYTES);
        const auto entry = static_cast<uint32_t>(saved.size());
        std::memcpy(destination + SAVED_ENTRY_AT, &entry, sizeof entry);
        saved.push_back(shown_cells()[first + i]);
    }
}

void restore_characters(const uint8_t* source, uint32_t first, uint16_t count) {
    const text_cell_buffer buffer = cell_buffer();
    count = cells_on_screen(first, count, buffer.screen_cells);
    const std::vector<character_cell>& saved = machine.video.saved_characters;
    for (uint32_t i = 0; i < count; i++, source += SAVED_CELL_BYTES) {
        uint32_t entry;
        std::memcpy(&entry, source + SAVED_ENTRY_AT, sizeof entry);
        if (entry >= saved.size()) {
            fault("restore_screen_cells: a cell that save_screen_cells never gave");
            return;
        }
        std::memcpy(buffer.cells + (first + i) * TEXT_CELL_BYTES, source, TEXT_CELL_BYTES);
        shown_cells()[first + i] = saved[entry];
    }
}

}  // namespace

void put_text_cells(uint32_t first_cell, const uint8_t* text, uint16_t length, uint8_t attr) {
    if (machine.video.utf8_display) {
        put_characters(first_cell, text, length, attr);
        return;
    }
    put_text_bytes(cell_buffer(), first_cell, text, length, attr);
}

void put_glyph_cells(uint32_t first_cell, uint8_t glyph, uint16_t count, uint8_t attr) {
    if (machine.video.utf8_display) {
        put_glyphs(first_cell, glyph, count, attr);
        return;
    }
    put_glyph_bytes(cell_buffer(), first_cell, glyph, count, attr);
}

void set_cell_attributes(uint32_t first_cell, uint16_t count, uint8_t attr) {
    set_attribute_bytes(cell_buffer(), first_cell, count, attr);
}

uint16_t saved_cell_bytes() {
    return machine.video.utf8_display ? SAVED_CELL_BYTES : TEXT_CELL_BYTES;
}

void save_screen_cells(uint8_t* destination, uint32_t first_cell, uint16_t count) {
    if (machine.video.utf8_display) {
        save_characters(destination, first_cell, count);
        return;
    }
    save_cell_bytes(cell_buffer(), destination, first_cell, count);
}

void restore_screen_cells(const uint8_t* source, uint32_t first_cell, uint16_t count) {
    if (machine.video.utf8_display) {
        restore_characters(source, first_cell, count);
        return;
    }
    restore_cell_bytes(cell_buffer(), source, first_cell, count);
}

far_addr get_video_buffer(far_addr offered) {
    service(cost::VIDEO_CALL);
    // The answer follows the current mode: with DOS/V on but a graphics mode set, the offered
    // address comes back unchanged.
    return shadow_active() ? far_addr{0, SEG_SHADOW} : offered;
}

// The PC's real screen is its text memory or DOS/V's refresh of the shadow
// buffer: a program that writes over it changes what the core writes again.
void forget_real_screen() {
    service(cost::VIDEO_CALL);
}

void update_real_screen(far_addr first, uint16_t count) {
    service(cost::REFRESH_CALL + count * cost::REFRESH_CELL);
    machine.video.refreshes++;
    if (!shadow_active()) return;
    const uint32_t start = linear(first.segment, first.offset);
    const uint32_t base = linear(SEG_SHADOW, 0);
    const uint32_t cells = static_cast<uint32_t>(columns()) * rows();
    if (start < base || (start - base) % 2 != 0 || (start - base) / 2 + count > cells) {
        char text[96];
        std::snprintf(
            text, sizeof text,
            "update_real_screen: %u cells from %04X:%04X are not all in the shadow buffer", count,
            first.segment, first.offset);
        fault(text);
    }
    if (start < base) return;
    const uint32_t index = (start - base) / 2;
    std::vector<uint8_t>& real = machine.video.real_cells;
    std::vector<character_cell>& shown = machine.video.real_characters;
    const std::vector<character_cell>& written = machine.video.program_characters;
    for (uint32_t i = index; i < index + count && i < cells; ++i) {
        const uint8_t* cell = bytes_at(base + 2 * i, 2);
        real[2 * i] = cell[0];
        real[2 * i + 1] = cell[1];
        if (!shown.empty()) shown[i] = written[i];
    }
}

// A PC's screen shows the attributes and nothing more.
void show_cell_style(far_addr, uint16_t, const cell_style&) {}

void set_video_mode(uint8_t mode) {
    service(machine.video.dosv_on ? cost::DOSV_MODE_SET : cost::MODE_SET);
    bios_set_mode(mode);
}

video_mode_info get_video_mode() {
    service(cost::VIDEO_CALL);
    // Puts the keep-memory bit back on the mode number, so a mode set with 0x83 is reported as
    // 0x83.
    return video_mode_info{static_cast<uint8_t>(bda_byte(0x49) | (bda_byte(0x87) & 0x80)),
                           bda_byte(0x62)};
}

void set_cursor_shape(uint16_t shape) {
    service(cost::VIDEO_CALL);
    set_bda_word(BDA_CURSOR_SHAPE, shape);
}

void set_cursor_position(uint8_t page, cursor_position where) {
    service(cost::VIDEO_CALL);
    set_cursor_word(page, where.row, where.column);
}

cursor_position get_cursor_position(uint8_t page) {
    service(cost::VIDEO_CALL);
    const uint16_t word = cursor_word(page);
    return cursor_position{static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
}

namespace {
nanoseconds scroll_cost(screen_rect r) {
    // Uses the rectangle as passed, before clipping: rows 0-24 by columns 0-79 cost 2000 cells. An
    // inverted rectangle counts as no cells and costs the call alone.
    const int cells = std::max(0, r.bottom - r.top + 1) * std::max(0, r.right - r.left + 1);
    const nanoseconds per_cell = shadow_active() ? cost::DOSV_SCROLL_CELL : cost::SCROLL_CELL;
    return cost::SCROLL_CALL + static_cast<nanoseconds>(cells) * per_cell;
}
void count_scroll(uint8_t lines) {
    // Goes by the argument alone: a line count as large as the rectangle also blanks it but is
    // counted as a scroll.
    if (lines == 0) {
        machine.video.clears++;
    } else {
        machine.video.scrolls++;
    }
}
}  // namespace

void scroll_window_up(uint8_t lines, uint8_t fill_attr, screen_rect rect) {
    service(scroll_cost(rect));
    count_scroll(lines);
    bios_scroll(true, lines, fill_attr, rect);
}

void scroll_window_down(uint8_t lines, uint8_t fill_attr, screen_rect rect) {
    service(scroll_cost(rect));
    count_scroll(lines);
    bios_scroll(false, lines, fill_attr, rect);
}

void set_dosv_text_rows() {
    service(cost::ROWS_SET);
    const uint8_t mode = bda_byte(0x49);
    // Mode 0x70 is left out because bios_set_mode already gives it dosv_rows. The row change also
    // clears the program's plane and homes the cursors.
    if (shadow_active() && (mode == 0x03 || mode == 0x73))
        bios_set_text_rows(machine.video.dosv_rows);
}

uint8_t read_port(uint16_t port) {
    instruction(cost::PORT);
    video_state& v = machine.video;
    switch (port) {
        case PORT_INPUT_STATUS:
            return input_status();
        case PORT_DAC_DATA: {
            // The component is read before the position advances, so three reads in a row return
            // red, green and blue of one entry.
            const uint8_t value = v.dac[v.dac_address][v.dac_component];
            dac_advance();
            return value;
        }
        case PORT_DAC_WRITE_INDEX:
            return v.dac_address;
        case PORT_DAC_READ_INDEX:
            return v.dac_reading ? 0x03 : 0x00;
        default:
            return 0xFF;
    }
}

void write_port(uint16_t port, uint8_t value) {
    instruction(cost::PORT);
    video_state& v = machine.video;
    switch (port) {
        case PORT_DAC_READ_INDEX:
        case PORT_DAC_WRITE_INDEX:
            v.dac_address = value;
            // Setting either index restarts at red, dropping a half-finished triple. Writing 5 to
            // the write index and then 63, 0, 0 to the data port makes entry 5 pure red and leaves
            // the address at 6.
            v.dac_component = 0;
            v.dac_reading = port == PORT_DAC_READ_INDEX;
            break;
        case PORT_DAC_DATA:
            v.dac[v.dac_address][v.dac_component] = value & 0x3F;
            dac_advance();
            break;
        default:
            break;
    }
}
