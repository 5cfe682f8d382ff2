// The terminal renderer: the model of the terminal and the bytes that bring
// it up to the screen.
#include "platform/host/host_render.h"

#include <algorithm>
#include <cstring>

#include "platform/code_page.h"  // UTF-8 and the widths; the screen brings its ambiguous cells

namespace {

constexpr char ESC = '\x1b';
constexpr uint16_t MOST_COLUMNS = 512;  // more than any screen the machine builds
// Clean cells between two changed ones are written again, rather than
// jumped over, when they are this few and writing them costs no more.
constexpr uint16_t GAP_REWRITE_CELLS = 4;

// The ANSI colour number of each PC colour (the low three bits).
constexpr uint8_t ANSI_OF_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The digits come out lowest first and are then appended in reverse. The do loop makes 0 come out
// as "0" rather than as nothing.
void append_number(std::string& out, unsigned value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out += digits[--n];
}

// CSI n final, leaving n out when it is 1 (every such sequence's default).
std::string csi_count(unsigned n, char final) {
    std::string s{ESC, '['};
    if (n != 1) append_number(s, n);
    s += final;
    return s;
}

bool is_blank_cell(const video_cell& cell) {
    switch (cell.kind) {
        case cell_kind::dos_text:
        case cell_kind::glyph:
            return cell.character == 0x20 || cell.character == 0x00;
        case cell_kind::narrow:
            return cell.character == 0x20;
        default:
            return false;
    }
}

bool same_cells(const video_cell* a, const video_cell* b, size_t count) {
    return std::memcmp(a, b, count * sizeof(video_cell)) == 0;
}

// ---- What the UTF-8 code page's characters show as ------------------------------

// Joining characters that are never written: variation selectors, emoji
// modifiers and the zero-width joiner. Without them a terminal shows each
// character in its default presentation, and an emoji sequence as its
// parts, in cells that every terminal agrees on.
bool is_left_out(uint32_t code_point) {
    return (code_point >= 0xFE00 && code_point <= 0xFE0F) ||
           (code_point >= 0xE0100 && code_point <= 0xE01EF) ||
           (code_point >= 0x1F3FB && code_point <= 0x1F3FF) || code_point == 0x200D;
}

constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr uint32_t REGIONAL_INDICATOR_A = 0x1F1E6;
constexpr uint32_t REGIONAL_INDICATOR_Z = 0x1F1FF;

// The character a terminal is given for a cell's first code point.
uint32_t shown_code_point(uint32_t code_point) {
    if (code_point >= REGIONAL_INDICATOR_A && code_point <= REGIONAL_INDICATOR_Z) {
        return 'A' + (code_point - REGIONAL_INDICATOR_A);
    }
    if (code_point < 0x80) return code_point;
    return unicode_width_of(code_point) == UNICODE_SHOWN ? REPLACEMENT_CHARACTER : code_point;
}

// The wide characters of the East Asian blocks that every terminal has
// given two cells for a long time.
bool settled_wide(uint32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The cells a terminal gives a code point by the tables the core counts
// with; ambiguous ones in `ambiguous`, as the terminal draws them.
uint8_t expected_cells(uint32_t code_point, uint8_t ambiguous) {
    if (code_point < 0x80) return 1;
    switch (unicode_width_of(code_point)) {
        case UNICODE_WIDE:
            return 2;
        case UNICODE_SHOWN:
        case UNICODE_AMBIGUOUS:
            return ambiguous == 2 ? 2 : 1;
        default:
            return 1;
    }
}

// The bytes of the UTF-8 sequence that begins with `first`, in valid text.
uint16_t sequence_bytes(uint8_t first) {
    return first < 0xC0 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
}

// A cell without a look: the attribute's colours alone.
constexpr cell_look NO_LOOK{};

// The look of cell `column` of a row whose looks are `looks` (null: none).
const cell_look& look_of(const cell_look* looks, uint16_t column) {
    return looks != nullptr ? looks[column] : NO_LOOK;
}
bool same_look(const cell_look& a, const cell_look& b) {
    // The whole record is compared, so two looks whose `shown` is 0 are equal only if their style
    // bytes match too.
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool same_looks(const cell_look* a, const cell_look* b, uint16_t from, uint16_t count) {
    // A null row on either side counts as a row of NO_LOOK, so the model's looks can be compared
    // with a screen that has none.
    for (uint16_t c = from; c < from + count; ++c) {
        if (!same_look(look_of(a, c), look_of(b, c))) return false;
    }
    return true;
}

// The xterm colour cube's step nearest to an 8-bit level.
unsigned cube_step(uint8_t v) {
    // The cube's levels are 0, 95, 135, 175, 215 and 255, and the limits lie halfway between them.
    // From 115 on the steps are 40 apart: 115 gives 80 / 40 = 2, 155 gives 3, and 255 gives 220 /
    // 40 = 5.
    return v < 48 ? 0 : v < 115 ? 1 : (v - 35u) / 40u;
}

uint8_t six_to_eight_bits(uint8_t v) {
    // The two highest bits are repeated at the bottom, so that the full range is reached: 63
    // becomes 252 + 3 = 255, where a plain shift would stop at 252; 42 becomes 168 + 2 = 170.
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}
uint8_t six_bits_to_cube(uint8_t v) {
    // Scales 0..63 to 0..5, the 31 rounding to the nearest step: 42 gives 241 / 63 = 3, and 63
    // gives 346 / 63 = 5.
    return static_cast<uint8_t>((v * 5 + 31) / 63);
}

}  // namespace

// colour_text measures the palette in use against these entries: a colour equal to its entry here
// is sent as a plain ANSI colour number, whose exact shade is the terminal's own.
const palette_rec DEFAULT_PALETTE{{
    {0, 0, 0},
    {0, 0, 42},
    {0, 42, 0},
    {0, 42, 42},
    {42, 0, 0},
    {42, 0, 42},
    {42, 21, 0},
    {42, 42, 42},
    {21, 21, 21},
    {21, 21, 63},
    {21, 63, 21},
    {21, 63, 63},
    {63, 21, 21},
    {63, 21, 63},
    {63, 63, 21},
    {63, 63, 63},
}};

// ---- Set-up ----------------------------------------------------------------

void terminal_renderer::set_terminal_size(uint16_t columns, uint16_t rows) {
    columns_ = std::min(columns, MOST_COLUMNS);
    rows_ = rows;
    model_.assign(static_cast<size_t>(columns_) * rows_, video_cell{});
    model_looks_.assign(static_cast<size_t>(columns_) * rows_, NO_LOOK);
    row_known_.assign(rows_, false);
    invalidate();
}

void terminal_renderer::set_options(const render_options& options) {
    // The same cell bytes may stand for other glyphs in another character set, so equal cells no
    // longer mean an equal picture and every row is painted again.
    if (options.charset != options_.charset) std::fill(row_known_.begin(), row_known_.end(), false);
    options_ = options;
}

void terminal_renderer::set_palette(const palette_rec& palette) {
    // An unchanged palette must leave at once, as going on would repaint the whole screen.
    if (std::memcmp(&palette, &palette_, sizeof palette) == 0) return;
    palette_ = palette;
    // The attribute in use may now stand for another colour. If the pen stayed known, set_pen
    // would find the same attribute and send nothing.
    pen_known_ = false;
    std::fill(row_known_.begin(), row_known_.end(), false);
}

void terminal_renderer::invalidate() {
    std::fill(row_known_.begin(), row_known_.end(), false);
    cleared_ = false;
    cursor_known_ = false;
    column_unknown_ = false;
    pen_known_ = false;
    region_known_ = false;
    cursor_shown_ = -1;
}

void terminal_renderer::release(std::string& out) {
    if (!region_known_ || region_top_ != 0 || region_bottom_ + 1 != rows_) out += "\x1b[r";
    out += "\x1b[0m";
    region_known_ = false;
    pen_known_ = false;
    cursor_known_ = false;
    column_unknown_ = false;
}

// ---- Colours -----------------------------------------------------------------

std::string terminal_renderer::colour_text(uint8_t colour, bool background) const {
    const uint8_t* rgb = palette_.rgb[colour];
    // Only a colour that differs from its default entry is sent by value, and only where the depth
    // allows it; all others fall through to the 16 ANSI numbers below.
    bool changed = std::memcmp(rgb, DEFAULT_PALETTE.rgb[colour], 3) != 0;
    std::string s;
    if (changed && options_.depth == colour_depth::direct24) {
        s = background ? "48;2;" : "38;2;";
        for (int i = 0; i < 3; ++i) {
            if (i > 0) s += ';';
            append_number(s, six_to_eight_bits(rgb[i]));
        }
        return s;
    }
    if (changed && options_.depth == colour_depth::indexed256) {
        s = background ? "48;5;" : "38;5;";
        // The colour cube starts at entry 16, with red counting 36, green 6 and blue 1. Red 63,
        // green 0, blue 21 become the steps 5, 0 and 2, so entry 16 + 180 + 0 + 2 = 198.
        append_number(s, 16 + 36 * six_bits_to_cube(rgb[0]) + 6 * six_bits_to_cube(rgb[1]) +
                             six_bits_to_cube(rgb[2]));
        return s;
    }
    // PC colours count blue as 1 and red as 4, ANSI the other way round, hence the table. Colour 9
    // gives 90 + 4 = 94 as a foreground and 104 as a background. `colour` must be below 16; the
    // callers mask or shift an attribute to get it.
    unsigned base = colour < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
    append_number(s, base + ANSI_OF_PC[colour & 7]);
    return s;
}

// A colour as the program asked for it, where the terminal has it; else the
// nearest of the 16, or the plain attribute's colour.
std::string terminal_renderer::look_colour_text(const cell_colour& colour, uint8_t plain_attr,
                                                bool background) const {
    // The number is an ANSI one already, so it does not go through ANSI_OF_PC. The bases for 8 and
    // up have the 8 taken off: 82 + 8 = 90 for a foreground, 92 + 8 = 100 for a background.
    auto sixteen = [background](uint8_t ansi) {
        std::string s;
        append_number(s, (ansi < 8 ? (background ? 40u : 30u) : (background ? 92u : 82u)) + ansi);
        return s;
    };
    std::string s;
    // The kind picks where the colour comes from, `background` only how it is written. A
    // foreground of kind CELL_PLAIN_BACK therefore takes the attribute's background colour, which
    // allows swapped colours.
    switch (colour.kind) {
        case CELL_PLAIN_FORE:
            return colour_text(plain_attr & 0x0F, background);
        case CELL_PLAIN_BACK:
            return colour_text(plain_attr >> 4, background);
        case CELL_INDEXED:
            // The first 16 entries are the ANSI colours themselves and are written as such at any
            // depth; only higher entries need the nearest colour on a 16-colour terminal.
            if (colour.value[0] < 16) return sixteen(colour.value[0]);
            if (options_.depth == colour_depth::ansi16) return sixteen(colour.nearest);
            s = background ? "48;5;" : "38;5;";
            append_number(s, colour.value[0]);
            return s;
        default:
            // The three values are used as 8-bit levels, unlike the palette's 6-bit ones, so they
            // are written as they stand and go through cube_step for the cube.
            if (options_.depth == colour_depth::direct24) {
                s = background ? "48;2;" : "38;2;";
                for (int i = 0; i < 3; ++i) {
                    if (i > 0) s += ';';
                    append_number(s, colour.value[i]);
                }
                return s;
            }
            if (options_.depth == colour_depth::indexed256) {
                s = background ? "48;5;" : "38;5;";
                append_number(s, 16 + 36 * cube_step(colour.value[0]) +
                                     6 * cube_step(colour.value[1]) + cube_step(colour.value[2]));
                return s;
            }
            return sixteen(colour.nearest);
    }
}

// Only builds the text and changes no state, so render_row can also use it to price a change it
// may not make. The result is empty when nothing needs to be sent.
std::string terminal_renderer::pen_text(uint8_t attr, const cell_look* look) const {
    if (look != nullptr || (pen_known_ && pen_look_.shown != 0)) {
        // To or from a look: everything afresh, emphasis included.
        std::string s{ESC, '[', '0', ';'};
        if (look == nullptr) {
            s += colour_text(attr & 0x0F, false) + ';' + colour_text(attr >> 4, true);
        } else {
            const cell_style& style = look->style;
            s += look_colour_text(style.fore, style.plain_attr, false) + ';' +
                 look_colour_text(style.back, style.plain_attr, true);
            if (style.emphasis & CELL_BOLD) s += ";1";
            if (style.emphasis & CELL_UNDERLINE) s += ";4";
        }
        s += 'm';
        return s;
    }
    std::string foreground = colour_text(attr & 0x0F, false);
    std::string background = colour_text(attr >> 4, true);
    // The texts are compared, not the colour numbers, so two palette entries that are written
    // alike cost nothing. Going from attribute 0x07 to 0x17 sends only the background, 44.
    bool foreground_changes = !pen_known_ || foreground != colour_text(pen_attr_ & 0x0F, false);
    bool background_changes = !pen_known_ || background != colour_text(pen_attr_ >> 4, true);
    if (!foreground_changes && !background_changes) return {};
    std::string s{ESC, '['};
    if (foreground_changes) s += foreground;
    if (foreground_changes && background_changes) s += ';';
    if (background_changes) s += background;
    s += 'm';
    return s;
}

void terminal_renderer::set_pen(uint8_t attr, const cell_look* look, std::string& out) {
    const cell_look& wanted = look != nullptr ? *look : NO_LOOK;
    // The look has to match as well as the attribute, as the same attribute with another look can
    // mean other colours or emphasis.
    if (pen_known_ && pen_attr_ == attr && same_look(pen_look_, wanted)) return;
    out += pen_text(attr, look);
    pen_known_ = true;
    pen_attr_ = attr;
    pen_look_ = wanted;
}

// ---- Cursor movement --------------------------------------------------------------

bool terminal_renderer::line_feed_allowed(uint16_t row) const {
    // A line feed on the scroll region's last row would scroll it.
    return region_known_ && row != region_bottom_ && row + 1 < rows_;
}

std::string terminal_renderer::move_text(uint16_t row, uint16_t column) const {
    std::string best{ESC, '['};
    if (row != 0 || column != 0) append_number(best, row + 1u);
    if (column != 0) {
        best += ';';
        append_number(best, column + 1u);
    }
    best += 'H';
    if (!cursor_known_) {
        if (!column_unknown_ || row != cursor_row_) return best;
        // On the row, at a column not known: a carriage return or an
        // absolute column.
        if (column == 0) return "\r";
        std::string absolute{ESC, '['};
        append_number(absolute, column + 1u);
        absolute += 'G';
        return absolute;
    }

    auto consider = [&best](std::string candidate) {
        if (candidate.size() < best.size()) best = std::move(candidate);
    };
    // Along one row from `from` to `column`.
    auto along = [&](uint16_t from) {
        std::string s;
        if (column == from) return s;
        if (column > from) return csi_count(column - from, 'C');
        std::string back = csi_count(from - column, 'D');
        if (from - column <= 3) back.assign(from - column, '\b');
        std::string home = "\r";
        if (column > 0) home += csi_count(column, 'C');
        return home.size() < back.size() ? home : back;
    };
    if (row == cursor_row_) {
        consider(along(cursor_column_));
        std::string absolute{ESC, '['};
        append_number(absolute, column + 1u);
        absolute += 'G';
        consider(absolute);
    } else if (row == cursor_row_ + 1 && line_feed_allowed(cursor_row_)) {
        // A line feed keeps the column; a carriage return goes to the first.
        std::string down(1, '\n');
        down.append(column == 0 ? std::string(1, '\r') : along(cursor_column_));
        consider(down);
    }
    return best;
}

void terminal_renderer::move_to(uint16_t row, uint16_t column, std::string& out) {
    if (cursor_known_ && cursor_row_ == row && cursor_column_ == column) return;
    out += move_text(row, column);
    cursor_known_ = true;
    column_unknown_ = false;
    cursor_row_ = row;
    cursor_column_ = column;
}

void terminal_renderer::set_region(uint16_t top, uint16_t bottom, std::string& out) {
    if (region_known_ && region_top_ == top && region_bottom_ == bottom) return;
    out += ESC;
    out += '[';
    if (top != 0 || bottom + 1 != rows_) {
        append_number(out, top + 1u);
        out += ';';
        append_number(out, bottom + 1u);
    }
    out += 'r';
    region_known_ = true;
    region_top_ = top;
    region_bottom_ = bottom;
    // Setting the margins homes the cursor.
    cursor_known_ = true;
    column_unknown_ = false;
    cursor_row_ = 0;
    cursor_column_ = 0;
}

// ---- Characters ------------------------------------------------------------------

uint16_t terminal_renderer::split_units(const video_cell* cells, uint16_t columns,
                                        unit* units) const {
    uint16_t n = 0;
    uint16_t c = 0;
    while (c < columns) {
        const video_cell& cell = cells[c];
        bool pair = false;
        if (c + 1 < columns) {
            if (cell.kind == cell_kind::dos_text) {
                pair = options_.charset == display_charset::japanese &&
                       is_shift_jis_lead(static_cast<uint8_t>(cell.character)) &&
                       cells[c + 1].kind == cell_kind::dos_text;
            } else if (cell.kind == cell_kind::wide_left) {
                pair = cells[c + 1].kind == cell_kind::wide_right;
            }
        }
        units[n++] = unit{c, static_cast<uint8_t>(pair ? 2 : 1)};
        c = static_cast<uint16_t>(c + (pair ? 2 : 1));
    }
    return n;
}

bool terminal_renderer::width_disputed(uint32_t code_point) const {
    if (code_point < 0x80) return false;
    if (code_point >= 0x1F000 || (code_point >= 0x2600 && code_point <= 0x27BF) ||
        (code_point >= 0x2B00 && code_point <= 0x2BFF)) {
        return true;
    }
    switch (unicode_width_of(code_point)) {
        case UNICODE_WIDE:
            return !settled_wide(code_point);
        case UNICODE_SHOWN:
        case UNICODE_AMBIGUOUS:
            return !ambiguous_measured_;
        default:
            return false;
    }
}

// A DOS glyph on the UTF-8 code page: code page 437's picture, but for
// Japanese mode's line characters 01h-06h.
void terminal_renderer::glyph_text_of(uint8_t byte, unit_text& text) const {
    const bool line = options_.charset == display_charset::japanese && byte >= 0x01 && byte <= 0x06;
    const glyph_text& glyph =
        single_cell_glyph(line ? display_charset::japanese : display_charset::us, byte);
    std::memcpy(text.bytes, glyph.bytes, glyph.length);
    text.length = glyph.length;
    const uint32_t code_point =
        utf8_code_point(reinterpret_cast<const uint8_t*>(glyph.bytes), glyph.length);
    text.cells = expected_cells(code_point, ambiguous_cells_);
    text.disputed = width_disputed(code_point);
}

terminal_renderer::unit_text terminal_renderer::text_of_unit(const video_cell* cells,
                                                             const unit& u) const {
    unit_text text;  // its bytes written as they are needed
    text.length = 0;
    text.cells = 1;
    text.disputed = false;
    const video_cell& cell = cells[u.start];
    const auto byte = static_cast<uint8_t>(cell.character);
    const auto put = [&text](uint32_t code_point) {
        text.length =
            static_cast<uint8_t>(text.length + encode_utf8(code_point, text.bytes + text.length));
    };
    switch (cell.kind) {
        case cell_kind::dos_text:
            if (u.length == 2) {
                // A Shift-JIS pair of the DOS code page.
                const uint32_t code_point =
                    shown_pair_code_point(byte, static_cast<uint8_t>(cells[u.start + 1].character));
                put(code_point);
                text.cells = unicode_width_of(code_point) == UNICODE_WIDE ? 2 : 1;
            } else {
                const glyph_text& glyph = single_cell_glyph(options_.charset, byte);
                std::memcpy(text.bytes, glyph.bytes, glyph.length);
                text.length = glyph.length;
            }
            return text;
        case cell_kind::glyph:
            glyph_text_of(byte, text);
            return text;
        case cell_kind::narrow:
        case cell_kind::wide_left:
            if (cell.kind == cell_kind::narrow || u.length == 2) break;
            [[fallthrough]];
        default:
            // Half of a character whose other half was written over.
            text.bytes[0] = ' ';
            text.length = 1;
            return text;
    }
    char room[CLUSTER_BYTES_MOST];
    const std::string_view all = character_text(cell.character, room);
    const auto* bytes = reinterpret_cast<const uint8_t*>(all.data());
    uint16_t at = sequence_bytes(bytes[0]);
    const uint32_t base = shown_code_point(utf8_code_point(bytes, at));
    if (base < 0x20 || base == 0x7F) {
        glyph_text_of(static_cast<uint8_t>(base), text);
        return text;
    }
    put(base);
    text.cells = expected_cells(base, ambiguous_cells_);
    text.disputed = width_disputed(base);
    while (at < all.size()) {
        const uint16_t length = sequence_bytes(bytes[at]);
        const uint32_t joining = utf8_code_point(bytes + at, length);
        if (!is_left_out(joining) && unicode_width_of(joining) == UNICODE_JOINS) put(joining);
        at = static_cast<uint16_t>(at + length);
    }
    return text;
}

bool terminal_renderer::write_unit(const video_cell* cells, const cell_look* looks, const unit& u,
                                   uint16_t row, std::string& out) {
    const cell_look& look = look_of(looks, u.start);
    set_pen(cells[u.start].attr, look.shown != 0 ? &look : nullptr, out);
    const unit_text text = text_of_unit(cells, u);
    bool spills = false;
    if (u.length == 2 && (text.cells != 2 || text.disputed)) {
        // A character that the terminal may show in one column or in two:
        // both columns are erased first, and the cursor is placed afresh
        // afterwards.
        out += "\x1b[2X";
        out.append(text.bytes, text.length);
        forget_cursor_column();
    } else if (u.length == 2 && u.start + 2 >= columns_) {
        // A wide character that ends at the right margin: with automatic
        // wrap off, some terminals leave the cursor on its first column,
        // others on its second.
        out.append(text.bytes, text.length);
        forget_cursor_column();
    } else if (text.disputed || text.cells != u.length) {
        // The terminal may draw it wider than its cell, or narrower: the
        // next cell is written afresh, from a cursor placed afresh.
        out.append(text.bytes, text.length);
        forget_cursor_column();
        spills = true;
    } else {
        out.append(text.bytes, text.length);
        // Automatic wrap is off: at the right margin the cursor stays there.
        cursor_column_ = static_cast<uint16_t>(std::min<int>(u.start + u.length, columns_ - 1));
    }
    std::copy_n(cells + u.start, u.length, &model_[static_cast<size_t>(row) * columns_ + u.start]);
    for (uint16_t c = u.start; c < u.start + u.length; ++c) {
        model_looks_[static_cast<size_t>(row) * columns_ + c] = look_of(looks, c);
    }
    return spills;
}

void terminal_renderer::forget_cursor_column() {
    cursor_known_ = false;
    column_unknown_ = true;
}

// ---- Rendering ---------------------------------------------------------------------

// One row as render_row compares it: the screen's cells and looks, the
// model of what the terminal shows there, and both split into characters.
struct terminal_renderer::row_view {
    uint16_t row;
    uint16_t columns;
    const video_cell* cells;
    const cell_look* looks;  // the row's, or null
    video_cell* model;
    cell_look* model_looks;
    bool known;  // the model of the row is what the terminal shows
    unit units[MOST_COLUMNS];
    uint16_t count;
    // The length of the model's character that starts in a column; 0 where none does.
    uint8_t model_unit_length[MOST_COLUMNS];

    // The character is shown as the screen has it already.
    bool clean(const unit& u) const {
        return known && model_unit_length[u.start] == u.length &&
               same_cells(model + u.start, cells + u.start, u.length) &&
               same_looks(model_looks, looks, u.start, u.length);
    }
    // The row's end from unit i on is blank in one colour, with no look.
    bool blank_tail(uint16_t i) const {
        uint8_t attr = cells[units[i].start].attr;
        for (uint16_t j = i; j < count; ++j) {
            const video_cell& cell = cells[units[j].start];
            if (units[j].length != 1 || !is_blank_cell(cell) || cell.attr != attr ||
                look_of(looks, units[j].start).shown != 0) {
                return false;
            }
        }
        return true;
    }
};

void terminal_renderer::split_row(row_view& r) const {
    r.count = split_units(r.cells, r.columns, r.units);
    std::memset(r.model_unit_length, 0, sizeof r.model_unit_length);
    if (!r.known) return;
    unit model_units[MOST_COLUMNS];
    uint16_t model_count = split_units(r.model, r.columns, model_units);
    for (uint16_t i = 0; i < model_count; ++i) {
        r.model_unit_length[model_units[i].start] = model_units[i].length;
    }
}

// Where the row's end from unit i on is blank in one colour and two or more
// of its characters are to be written, one erase to the end of the line
// writes them all. True when it did.
bool terminal_renderer::erase_tail(row_view& r, uint16_t i, std::string& out) {
    if (!options_.back_colour_erase || r.columns != columns_ || !r.blank_tail(i)) return false;
    uint16_t dirty = 0;
    for (uint16_t j = i; j < r.count; ++j)
        dirty = static_cast<uint16_t>(dirty + !r.clean(r.units[j]));
    if (dirty < 2) return false;
    const uint16_t start = r.units[i].start;
    move_to(r.row, start, out);
    set_pen(r.cells[start].attr, nullptr, out);
    out += "\x1b[K";
    std::copy_n(r.cells + start, r.columns - start, r.model + start);
    std::fill(r.model_looks + start, r.model_looks + r.columns, NO_LOOK);
    return true;
}

// Just behind the last character written, a few clean ones may be cheaper
// to write again than to jump over: then they are written, up to unit i.
void terminal_renderer::rewrite_gap(const row_view& r, int last_written, uint16_t i,
                                    std::string& out) {
    const unit& u = r.units[i];
    bool behind_last = last_written >= 0 && cursor_known_ && cursor_row_ == r.row &&
                       cursor_column_ == r.units[last_written + 1].start;
    if (!behind_last || u.start - cursor_column_ > GAP_REWRITE_CELLS) return;
    std::string gap;
    bool pen_known = pen_known_;
    uint8_t pen = pen_attr_;
    bool single = true;
    for (int j = last_written + 1; j < i; ++j) {
        uint8_t attr = r.cells[r.units[j].start].attr;
        // A look between costs more than a jump over it is worth.
        single = single && look_of(r.looks, r.units[j].start).shown == 0 && pen_look_.shown == 0;
        if (!pen_known || pen != attr) gap += pen_text(attr, nullptr);
        pen_known = true;
        pen = attr;
        const unit_text text = text_of_unit(r.cells, r.units[j]);
        gap.append(text.bytes, text.length);
        single = single && r.units[j].length == 1 && text.cells == 1 && !text.disputed;
    }
    if (single && gap.size() <= move_text(r.row, u.start).size()) {
        for (int j = last_written + 1; j < i; ++j) {
            write_unit(r.cells, r.looks, r.units[j], r.row, out);
        }
    }
}

void terminal_renderer::render_row(const screen_image& screen, uint16_t row, uint16_t columns,
                                   std::string& out) {
    row_view r;
    r.row = row;
    r.columns = columns;
    r.cells = screen.cells + static_cast<size_t>(row) * screen.columns;
    r.looks = screen.looks != nullptr ? screen.looks + static_cast<size_t>(row) * screen.columns
                                      : nullptr;
    r.model = &model_[static_cast<size_t>(row) * columns_];
    r.model_looks = &model_looks_[static_cast<size_t>(row) * columns_];
    r.known = row_known_[row];
    if (r.known && same_cells(r.model, r.cells, columns) &&
        same_looks(r.model_looks, r.looks, 0, columns)) {
        return;
    }
    split_row(r);
    int last_written = -1;
    // The last character written may have been drawn over this one.
    bool spilled = false;
    for (uint16_t i = 0; i < r.count; ++i) {
        const unit& u = r.units[i];
        if (r.clean(u) && !spilled) continue;
        if (erase_tail(r, i, out)) break;
        // Clean characters lie between the last one written and this one.
        if (last_written >= 0 && last_written + 1 < i) rewrite_gap(r, last_written, i, out);
        move_to(row, u.start, out);
        spilled = write_unit(r.cells, r.looks, u, row, out);
        last_written = i;
    }
    row_known_[row] = true;
}

void terminal_renderer::apply_cursor(const screen_image& screen, std::string& out) {
    // The cursor is hidden when it lies outside the part of the screen that fits the terminal.
    bool visible = screen.cursor_visible && screen.cursor_row < std::min(screen.rows, rows_) &&
                   screen.cursor_column < std::min(screen.columns, columns_);
    if (visible) {
        // The move goes first, so that a hidden cursor does not appear at its old place.
        move_to(screen.cursor_row, screen.cursor_column, out);
        if (cursor_shown_ != 1) out += "\x1b[?25h";
        cursor_shown_ = 1;
    } else if (cursor_shown_ != 0) {
        out += "\x1b[?25l";
        cursor_shown_ = 0;
    }
}

void terminal_renderer::render(const screen_image& screen, std::string& out) {
    if (!cleared_) {
        // The terminal's contents are unknown: clear it in its own colours,
        // so that what lies beyond a smaller screen is blank.
        out += "\x1b[0m";
        set_region(0, static_cast<uint16_t>(rows_ - 1), out);
        out += "\x1b[H\x1b[2J";
        std::fill(row_known_.begin(), row_known_.end(), false);
        pen_known_ = false;
        cursor_known_ = true;
        column_unknown_ = false;
        cursor_row_ = 0;
        cursor_column_ = 0;
        cleared_ = true;
    }
    ambiguous_cells_ = screen.ambiguous_cells;
    ambiguous_measured_ = options_.ambiguous_measured || screen.ambiguous_measured;
    uint16_t rows = std::min(screen.rows, rows_);
    uint16_t columns = std::min(screen.columns, columns_);
    for (uint16_t row = 0; row < rows; ++row) render_row(screen, row, columns, out);
    apply_cursor(screen, out);
}

void terminal_renderer::scroll(uint16_t top, uint16_t bottom, uint16_t lines, bool up,
                               std::string& out) {
    if (!cleared_ || lines == 0 || top > bottom || bottom >= rows_) return;
    uint16_t height = static_cast<uint16_t>(bottom - top + 1);
    const size_t row_cells = columns_;
    if (lines >= height) {
        for (uint16_t row = top; row <= bottom; ++row) row_known_[row] = false;
        return;
    }
    set_region(top, bottom, out);
    if (up) {
        move_to(bottom, 0, out);
        out.append(lines, '\n');
        for (uint16_t row = top; row + lines <= bottom; ++row) {
            std::copy_n(&model_[(row + lines) * row_cells], row_cells, &model_[row * row_cells]);
            std::copy_n(&model_looks_[static_cast<size_t>(row + lines) * columns_], columns_,
                        &model_looks_[static_cast<size_t>(row) * columns_]);
            row_known_[row] = row_known_[row + lines];
        }
        for (uint16_t row = static_cast<uint16_t>(bottom - lines + 1); row <= bottom; ++row) {
            row_known_[row] = false;
        }
    } else {
        move_to(top, 0, out);
        for (uint16_t i = 0; i < lines; ++i) out += "\x1bM";
        for (int row = bottom; row >= top + lines; --row) {
            std::copy_n(&model_[(row - lines) * row_cells], row_cells, &model_[row * row_cells]);
            std::copy_n(&model_looks_[static_cast<size_t>(row - lines) * columns_], columns_,
                        &model_looks_[static_cast<size_t>(row) * columns_]);
            row_known_[row] = row_known_[row - lines];
        }
        for (uint16_t row = top; row < top + lines; ++row) row_known_[row] = false;
    }
}
