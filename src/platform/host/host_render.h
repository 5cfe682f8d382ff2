// The terminal renderer: brings an ECMA-48 / xterm-compatible terminal up to
// a screen of PC cells with as few bytes as it can.
//
// It keeps a model of what the terminal shows, in the cells that were
// written there, and writes only the cells that differ: cursor moves chosen
// by their cost, colour changes only where the colour changes, erases for
// blank row ends, and terminal scrolls (a scroll region and line feeds or
// reverse indexes) for the window scrolls of the video BIOS.
//
// The cells are the host's (host_cells.h), row after row. The screen may be
// smaller or larger than the terminal: what does not fit is not shown, and
// the terminal around a smaller screen is blank.
//
// Characters of the UTF-8 code page are written so that the columns after
// them are right whatever the terminal's tables of widths say: joining
// characters follow their character, but variation selectors, emoji
// modifiers and the zero-width joiner are left out (an emoji sequence shows
// as its parts side by side, each in its default presentation); a regional
// indicator shows as the capital letter it stands for; a byte of no
// character and a character a terminal would obey or not show (C1
// controls, format characters) show as U+FFFD. After a character whose
// width terminals may disagree on (emoji and symbols, U+1F000 on, U+2600-
// 27BF, U+2B00-2BFF, a wide character outside the long-settled East Asian
// blocks, an ambiguous one while the terminal's answer is not known), the
// cursor is placed afresh at the next cell; a character of two cells that
// the terminal may draw in one has both cells erased first. Nothing of the
// text that a terminal would act on reaches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/host_cells.h"
#include "platform/host/host_charset.h"
#include "platform/video.h"

// How colours changed through the DAC can be shown.
enum class colour_depth : uint8_t {
    ansi16,      // only the 16 ANSI colours: DAC changes are not shown
    indexed256,  // the 256-colour palette's nearest entry
    direct24,    // 24-bit colour
};

// The state of the 16 colours of the attributes: red, green, blue, 6 bits each.
struct palette_rec {
    uint8_t rgb[16][3];
};
// The VGA's colours as the BIOS sets them for a text mode.
extern const palette_rec DEFAULT_PALETTE;

// A cell's colours and emphasis beyond its attribute, as the program asked
// for them (show_cell_style); none when `shown` is 0.
struct cell_look {
    uint8_t shown;
    cell_style style;
};

// The screen the terminal is to show.
struct screen_image {
    const video_cell* cells;  // columns * rows cells
    uint16_t columns;
    uint16_t rows;
    bool cursor_visible;
    uint16_t cursor_row;
    uint16_t cursor_column;
    const cell_look* looks = nullptr;  // columns * rows, or null when no cell has a look
    uint8_t ambiguous_cells = 1;       // the cells of an East Asian Ambiguous character (1 or 2)
    bool ambiguous_measured = false;   // the terminal was asked for them, or TAVOAMBIGUOUS told
};

struct render_options {
    display_charset charset = display_charset::us;
    colour_depth depth = colour_depth::ansi16;
    bool back_colour_erase = true;  // erases fill with the current background
    // The cells the terminal gives an ambiguous character are known (it was
    // asked, or told): such characters take no explicit cursor placement.
    bool ambiguous_measured = false;
};

class terminal_renderer {
  public:
    // The terminal's size. Everything it shows becomes unknown.
    void set_terminal_size(uint16_t columns, uint16_t rows);
    uint16_t terminal_columns() const { return columns_; }

    void set_options(const render_options& options);
    // Colours whose DAC entry differs from DEFAULT_PALETTE are drawn in that
    // colour where the depth allows. A change repaints everything.
    void set_palette(const palette_rec& palette);

    // Forgets what the terminal shows, and its cursor, colour and scroll
    // region, as after a resize or after someone else used it: the next
    // render clears it and paints everything.
    void invalidate();

    // Scrolls rows top..bottom (the full width of the terminal) up or down
    // by `lines` on the terminal, as a window scroll did on the screen. The
    // rows that come in are left to the next render.
    void scroll(uint16_t top, uint16_t bottom, uint16_t lines, bool up, std::string& out);

    // Writes what makes the terminal show the screen.
    void render(const screen_image& screen, std::string& out);

    // Resets the scroll region and the colours: before the terminal is given back.
    void release(std::string& out);

  private:
    struct unit {
        uint16_t start;  // first column
        uint8_t length;  // 1, or 2 for a character of two cells
    };
    // A character's UTF-8 as written, and how the terminal takes it.
    struct unit_text {
        char bytes[CLUSTER_BYTES_MOST + 4];
        uint8_t length;
        uint8_t cells;  // the cells the terminal is expected to give it
        bool disputed;  // terminals may give it other cells than expected
    };

    struct row_view;

    void render_row(const screen_image& screen, uint16_t row, uint16_t columns, std::string& out);
    // The row's characters, and where the model's begin.
    void split_row(row_view& r) const;
    bool erase_tail(row_view& r, uint16_t i, std::string& out);
    void rewrite_gap(const row_view& r, int last_written, uint16_t i, std::string& out);
    // Splits the row's cells into characters; returns their count.
    uint16_t split_units(const video_cell* cells, uint16_t columns, unit* units) const;
    void move_to(uint16_t row, uint16_t column, std::string& out);
    std::string move_text(uint16_t row, uint16_t column) const;
    void set_pen(uint8_t attr, const cell_look* look, std::string& out);
    std::string pen_text(uint8_t attr, const cell_look* look) const;
    std::string colour_text(uint8_t colour, bool background) const;
    std::string look_colour_text(const cell_colour& colour, uint8_t plain_attr,
                                 bool background) const;
    // Writes one character of the row at the cursor, which stands at its start;
    // `looks` is the row's, or null.
    // True when it wrote a character that the terminal may have drawn wider
    // than its cells, over the next one.
    bool write_unit(const video_cell* cells, const cell_look* looks, const unit& u, uint16_t row,
                    std::string& out);
    unit_text text_of_unit(const video_cell* cells, const unit& u) const;
    void glyph_text_of(uint8_t byte, unit_text& text) const;
    bool width_disputed(uint32_t code_point) const;
    // The cursor stays on its row, at a column not known.
    void forget_cursor_column();
    bool line_feed_allowed(uint16_t row) const;
    void set_region(uint16_t top, uint16_t bottom, std::string& out);
    void apply_cursor(const screen_image& screen, std::string& out);

    render_options options_;
    palette_rec palette_ = DEFAULT_PALETTE;
    uint16_t columns_ = 0;                // the terminal's columns
    uint16_t rows_ = 0;                   // the terminal's rows
    std::vector<video_cell> model_;       // the cells the terminal shows, columns_ * rows_
    std::vector<cell_look> model_looks_;  // their looks, as model_
    std::vector<bool> row_known_;         // the model of this row is what the terminal shows
    bool cleared_ = false;                // the terminal was cleared since the last invalidate
    bool cursor_known_ = false;           // cursor_row_, cursor_column_ are where the cursor is
    // Of those, only cursor_row_ is known: a character of disputed width
    // was written on it (automatic wrap is off, so the row stays).
    bool column_unknown_ = false;
    uint16_t cursor_row_ = 0;
    uint16_t cursor_column_ = 0;
    bool pen_known_ = false;  // pen_attr_ and pen_look_ are the colour in use
    uint8_t pen_attr_ = 0;
    cell_look pen_look_{};       // shown 0: the attribute's colours alone
    bool region_known_ = false;  // the scroll region is region_top_..region_bottom_
    uint16_t region_top_ = 0;
    uint16_t region_bottom_ = 0;
    int cursor_shown_ = -1;        // the terminal's cursor: 1 shown, 0 hidden, -1 unknown
    uint8_t ambiguous_cells_ = 1;  // the screen's, while it is rendered
    bool ambiguous_measured_ = false;  // the options' or the screen's, while it is rendered
};
