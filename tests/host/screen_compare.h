// Compares what a virtual terminal shows with the host's real screen: every
// character (a double-byte pair as one), every background, and the
// foreground of every character that is not blank, and the cursor.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "host/virtual_terminal.h"
#include "platform/host/host_machine.h"

// The length picks the shape: 1 is plain ASCII, 2 and 3 their own lead masks, and anything else is
// read as four bytes, with no check that the bytes are well formed. For example E3 83 BB gives
// 0x3000 | 0xC0 | 0x3B = 0x30FB.
inline uint32_t decode_utf8(const char* bytes, size_t length) {
    // Goes through uint8_t because a signed char of 0x80 or more would widen with its high bits
    // set and spoil the shifts.
    auto b = [bytes](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
    if (length == 1) return b(0);
    if (length == 2) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    if (length == 3) return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
}

// "" when the terminal shows the colour; else what it shows instead.
inline std::string colour_difference(const VTermColor& got, uint8_t colour,
                                     const palette_rec& palette) {
    // The PC keeps blue in bit 0 and red in bit 2, ANSI the other way round, so 1 becomes 4 and 3
    // becomes 6, while 0, 2, 5 and 7 stay.
    static constexpr uint8_t ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // An entry that still has its default value must arrive as an indexed colour, a changed one as
    // direct RGB; the other form counts as a difference even if it looks alike.
    bool changed = std::memcmp(palette.rgb[colour], DEFAULT_PALETTE.rgb[colour], 3) != 0;
    if (changed) {
        // Widens a six-bit DAC level to eight bits by repeating its top bits below: 30 gives 120 |
        // 1 = 121, and 63 gives the full 255.
        auto eight = [](uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); };
        if (VTERM_COLOR_IS_RGB(&got) && got.rgb.red == eight(palette.rgb[colour][0]) &&
            got.rgb.green == eight(palette.rgb[colour][1]) &&
            got.rgb.blue == eight(palette.rgb[colour][2])) {
            return "";
        }
        return "not the DAC's colour " + std::to_string(colour);
    }
    // Bit 3, the bright half, passes through unmapped: colour 9 is expected as index 8 + 4 = 12.
    if (VTERM_COLOR_IS_INDEXED(&got) && got.indexed.idx == (colour & 8) + ANSI_OF_PC[colour & 7]) {
        return "";
    }
    return "not colour " + std::to_string(colour);
}

// "" when the terminal shows the real screen (as far as both reach); else
// the first difference.
inline std::string screen_difference(const virtual_terminal& terminal, display_charset charset) {
    screen_image screen = video_real_screen();
    int rows = std::min<int>(screen.rows, terminal.rows());
    int columns = std::min<int>(screen.columns, terminal.columns());
    for (int row = 0; row < rows; ++row) {
        int column = 0;
        while (column < columns) {
            // The stride is the screen's own width, not the clipped `columns`, or rows would slip
            // on a narrower terminal.
            const uint8_t* cell = screen.cells + (row * screen.columns + column) * 2;
            // A lead byte in the last compared column has no trail to read and is checked as a
            // single cell.
            bool pair = charset == display_charset::japanese && is_shift_jis_lead(cell[0]) &&
                        column + 1 < columns;
            uint32_t expected;
            if (pair) {
                // The trail byte is at cell[2], since cell[1] is the lead's attribute.
                expected = shift_jis_pair_code_point(cell[0], cell[2]);
                // A pair that maps to no character is expected as a katakana middle dot.
                if (expected == 0) expected = 0x30FB;
            } else {
                const glyph_text& g = single_cell_glyph(charset, cell[0]);
                expected = decode_utf8(g.bytes, g.length);
            }
            std::string where = "row " + std::to_string(row) + " column " + std::to_string(column) +
                                " (terminal row: \"" + terminal.row_text(row) + "\"): ";
            uint32_t shown = terminal.character(row, column);
            if (shown != expected) {
                return where + "shows U+" + std::to_string(shown) + " for U+" +
                       std::to_string(expected);
            }
            VTermScreenCell c = terminal.cell(row, column);
            // The whole high nibble is background, so 0x4E means background 4 and foreground 14.
            std::string background = colour_difference(c.bg, cell[1] >> 4, video_palette());
            if (!background.empty()) return where + "background " + background;
            if (expected != ' ') {
                std::string foreground = colour_difference(c.fg, cell[1] & 0x0F, video_palette());
                if (!foreground.empty()) return where + "foreground " + foreground;
            }
            // Steps over the trail cell too, so its attribute is not compared.
            column += pair ? 2 : 1;
        }
    }
    if (screen.cursor_visible != terminal.cursor_visible()) {
        return std::string("the cursor is ") + (terminal.cursor_visible() ? "shown" : "hidden");
    }
    // A hidden cursor may stand anywhere, so its position counts only when shown.
    if (screen.cursor_visible && (terminal.cursor().row != screen.cursor_row ||
                                  terminal.cursor().col != screen.cursor_column)) {
        return "the cursor stands at " + std::to_string(terminal.cursor().row) + "," +
               std::to_string(terminal.cursor().col);
    }
    return "";
}
