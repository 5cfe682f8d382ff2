// Cells with colours beyond their attribute on a terminal: what the
// renderer writes for each depth of colour, read back through libvterm, and
// how long the video keeps a cell's look (until it is refreshed, scrolled
// away, cleared or the mode is set).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/virtual_terminal.h"
#include "platform/bios.h"
#include "platform/host/host_machine.h"
#include "platform/host/host_render.h"
#include "platform/video.h"

namespace {

constexpr uint8_t PLAIN = 0x0F;  // bright white on black

cell_colour plain_fore() { return cell_colour{CELL_PLAIN_FORE, {0, 0, 0}, 0}; }
cell_colour plain_back() { return cell_colour{CELL_PLAIN_BACK, {0, 0, 0}, 0}; }
cell_colour indexed(uint8_t index, uint8_t nearest) {
    return cell_colour{CELL_INDEXED, {index, 0, 0}, nearest};
}
cell_colour rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t nearest) {
    return cell_colour{CELL_RGB, {r, g, b}, nearest};
}

cell_look look(cell_colour fore, cell_colour back, uint8_t emphasis = 0) {
    return cell_look{1, cell_style{fore, back, emphasis, PLAIN}};
}

// What a terminal cell shows: its colours as "i<n>" (indexed) or
// "#rrggbb", and b and u for bold and underline.
std::string colour_shown(const VTermColor& c) {
    char text[16];
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        std::snprintf(text, sizeof text, "i%u", c.indexed.idx);
    } else {
        std::snprintf(text, sizeof text, "#%02x%02x%02x", c.rgb.red, c.rgb.green, c.rgb.blue);
    }
    return text;
}
std::string cell_shown(const virtual_terminal& terminal, int row, int column) {
    VTermScreenCell cell = terminal.cell(row, column);
    std::string shown = colour_shown(cell.fg) + "/" + colour_shown(cell.bg);
    if (cell.attrs.bold) shown += " b";
    if (cell.attrs.underline) shown += " u";
    return shown;
}

struct depth_case {
    colour_depth depth;
    std::vector<std::string> cells;  // as cell_shown gives them, one for each look below
};

// The looks of the cells of "abcdefg": none; 24-bit; 256 colours; one of the
// 16 in bold; the plain colours underlined; reversed; bright background.
const cell_look LOOKS[] = {
    cell_look{},
    look(rgb(10, 20, 30, 0), plain_back()),
    look(indexed(196, 1), plain_back()),
    look(indexed(3, 3), plain_back(), CELL_BOLD),
    look(plain_fore(), plain_back(), CELL_UNDERLINE),
    look(plain_back(), plain_fore()),
    look(plain_fore(), indexed(12, 12), CELL_BOLD | CELL_UNDERLINE),
};

const depth_case depth_cases[] = {
    {colour_depth::direct24,
     {"i15/i0", "#0a141e/i0", "i196/i0", "i3/i0 b", "i15/i0 u", "i0/i15", "i15/i12 b u"}},
    {colour_depth::indexed256,
     {"i15/i0", "i16/i0", "i196/i0", "i3/i0 b", "i15/i0 u", "i0/i15", "i15/i12 b u"}},
    {colour_depth::ansi16,
     {"i15/i0", "i0/i0", "i1/i0", "i3/i0 b", "i15/i0 u", "i0/i15", "i15/i12 b u"}},
};

TEST(ColourRender, EachDepthWritesTheColoursItHas) {
    for (const depth_case& c : depth_cases) {
        SCOPED_TRACE(static_cast<int>(c.depth));
        constexpr uint16_t COLUMNS = 10, ROWS = 2;
        std::vector<video_cell> cells(COLUMNS * ROWS, blank_cell(PLAIN));
        std::vector<cell_look> looks(COLUMNS * ROWS, cell_look{});
        for (uint16_t i = 0; i < std::size(LOOKS); ++i) {
            cells[i] = byte_cell(static_cast<uint8_t>('a' + i), PLAIN, cell_kind::dos_text);
            looks[i] = LOOKS[i];
        }
        terminal_renderer renderer;
        render_options options;
        options.depth = c.depth;
        renderer.set_options(options);
        renderer.set_terminal_size(COLUMNS, ROWS);
        virtual_terminal terminal(ROWS, COLUMNS);
        std::string out;
        renderer.render(screen_image{cells.data(), COLUMNS, ROWS, false, 0, 0, looks.data()}, out);
        terminal.feed(out);
        for (size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(terminal.character(0, static_cast<int>(i)), uint32_t('a' + i));
            EXPECT_EQ(cell_shown(terminal, 0, static_cast<int>(i)), c.cells[i]) << "cell " << i;
        }
        // The row's rest, drawn after the looks, is plain again.
        EXPECT_EQ(cell_shown(terminal, 0, 8), "i15/i0");

        // Only what changed is written again: a look taken away.
        looks[1] = cell_look{};
        out.clear();
        renderer.render(screen_image{cells.data(), COLUMNS, ROWS, false, 0, 0, looks.data()}, out);
        EXPECT_LT(out.size(), 20u);
        terminal.feed(out);
        EXPECT_EQ(cell_shown(terminal, 0, 1), "i15/i0");
        EXPECT_EQ(cell_shown(terminal, 0, 2), c.cells[2]);
    }
}

class ColourVideo : public testing::Test {
  protected:
    void SetUp() override {
        capture_ = &host_machine_start_capture(display_charset::us, 20, 5);
        terminal_ = std::make_unique<virtual_terminal>(5, 20);
        set_cursor_shape(CURSOR_HIDDEN);
    }
    far_addr cell_at(uint16_t row, uint16_t column) {
        return far_add(get_video_buffer(TEXT_MEMORY),
                       static_cast<uint16_t>((row * bios_columns() + column) * 2));
    }
    void put(uint16_t row, const std::string& text) {
        put_text_cells(static_cast<uint32_t>(row) * bios_columns(),
                       reinterpret_cast<const uint8_t*>(text.data()),
                       static_cast<uint16_t>(text.size()), PLAIN);
        update_real_screen(cell_at(row, 0), static_cast<uint16_t>(text.size()));
    }
    std::string shown(int row, int column) {
        events_show_screen();
        terminal_->feed(capture_->take_output());
        return cell_shown(*terminal_, row, column);
    }
    capture_terminal* capture_ = nullptr;
    std::unique_ptr<virtual_terminal> terminal_;
};

TEST_F(ColourVideo, ALookLastsUntilItsCellsChange) {
    const cell_style red = look(rgb(200, 0, 0, 1), plain_back(), CELL_BOLD).style;
    put(1, "red text");
    show_cell_style(cell_at(1, 0), 3, red);
    EXPECT_EQ(shown(1, 0), "#c80000/i0 b");
    EXPECT_EQ(shown(1, 3), "i15/i0");

    // A scroll of the screen takes the look along.
    scroll_window_up(1, PLAIN, screen_rect{0, 0, 4, 19});
    EXPECT_EQ(shown(0, 2), "#c80000/i0 b");
    EXPECT_EQ(shown(1, 2), "i7/i0");

    // Cells refreshed afresh show their attribute alone.
    put(0, "re");
    EXPECT_EQ(shown(0, 1), "i15/i0");
    EXPECT_EQ(shown(0, 2), "#c80000/i0 b");

    // So does everything after a clear of the rectangle or a mode set.
    scroll_window_up(0, PLAIN, screen_rect{0, 2, 0, 2});
    EXPECT_EQ(shown(0, 2), "i15/i0");
    show_cell_style(cell_at(2, 0), 2, red);
    set_video_mode(3);
    put(2, "xy");
    EXPECT_EQ(shown(2, 0), "i15/i0");
}

}  // namespace
