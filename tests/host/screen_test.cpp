// The host's screen against a real terminal: the bytes it writes, fed to
// libvterm, must give the screen that the video buffer holds, through a
// scripted session of writes, attributes, scrolls, clears, mode sets, the
// shadow buffer, double-byte characters, the palette, the cursor and resizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "host/screen_compare.h"
#include "host/virtual_terminal.h"
#include "platform/bios.h"
#include "platform/host/host_machine.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace {

class HostScreen : public testing::Test {
  protected:
    void start(display_charset charset, uint16_t columns, uint16_t rows) {
        charset_ = charset;
        capture_ = &host_machine_start_capture(charset, columns, rows);
        terminal_ = std::make_unique<virtual_terminal>(rows, columns);
    }

    // Writes text into the video buffer at a cell and, unless told not to,
    // refreshes the real screen there.
    void put(uint16_t row, uint16_t column, const std::string& text, uint8_t attr,
             bool refresh = true) {
        const uint32_t cell = static_cast<uint32_t>(row) * bios_columns() + column;
        put_text_cells(cell, reinterpret_cast<const uint8_t*>(text.data()),
                       static_cast<uint16_t>(text.size()), attr);
        far_addr first = far_add(get_video_buffer(TEXT_MEMORY), static_cast<uint16_t>(cell * 2));
        if (refresh) update_real_screen(first, static_cast<uint16_t>(text.size()));
    }

    void fill_screen(char first_letter) {
        for (uint16_t row = 0; row < bios_last_row() + 1u; ++row) {
            std::string text;
            for (uint16_t c = 0; c < bios_columns(); ++c) {
                text += static_cast<char>(first_letter + (row + c) % 26);
            }
            put(row, 0, text, static_cast<uint8_t>(0x07 + (row % 7) * 0x11));
        }
    }

    // Brings the terminal up to date; returns the bytes it took.
    size_t flush() {
        events_show_screen();
        std::string bytes = capture_->take_output();
        terminal_->feed(bytes);
        last_bytes_ = bytes;
        return bytes.size();
    }

    void expect_terminal_shows_screen() { EXPECT_EQ(screen_difference(*terminal_, charset_), ""); }

    // Cells outside the screen, on a larger terminal, are blank.
    void expect_blank_beyond(uint16_t columns, uint16_t rows) {
        for (int row = 0; row < terminal_->rows(); ++row) {
            for (int column = 0; column < terminal_->columns(); ++column) {
                if (row < rows && column < columns) continue;
                ASSERT_EQ(terminal_->character(row, column), uint32_t{' '})
                    << "row " << row << " column " << column;
            }
        }
    }

    // The terminal takes the size; the pager learns of it as from a signal.
    void resize(uint16_t columns, uint16_t rows) {
        capture_->set_size(columns, rows);
        events_terminal_resized();
    }

    display_charset charset_ = display_charset::us;
    capture_terminal* capture_ = nullptr;
    std::unique_ptr<virtual_terminal> terminal_;
    std::string last_bytes_;
};

TEST_F(HostScreen, NothingIsTakenOverUntilSomethingIsShown) {
    start(display_charset::us, 80, 25);
    EXPECT_EQ(flush(), 0u);
    EXPECT_FALSE(events_screen_owned());
    put(0, 0, "hello", 0x07);
    flush();
    EXPECT_TRUE(events_screen_owned());
    EXPECT_EQ(last_bytes_.rfind("\x1b[?1049h", 0), 0u) << "the alternate screen comes first";
    EXPECT_TRUE(terminal_->alternate_screen());
    expect_terminal_shows_screen();
    events_give_back();
    terminal_->feed(capture_->take_output());
    EXPECT_FALSE(terminal_->alternate_screen());
    EXPECT_TRUE(terminal_->cursor_visible());
    EXPECT_FALSE(events_screen_owned());
}

// What xterm answered to the questions the pager asks as it takes the screen
// (tests/host/fixtures/xterm-modes.answers, recorded under Xvfb): the bytes
// of the section's reads, one after the other.
std::string recorded_answers(const std::string& section) {
    std::ifstream in(std::string(TAVO_KEY_FIXTURES) + "/xterm-modes.answers");
    std::string line, current, bytes;
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0) {
            current = line.substr(2);
            continue;
        }
        if (current != section) continue;
        std::string hex = line.substr(line.find(' ') + 1);
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

struct modes_case {
    const char* what;
    const char* answers;  // a section of the fixture; null: the terminal answers nothing
    const char* given_back;
};

const modes_case modes_cases[] = {
    {"wrap and cursor on", "modes set", "\x1b[?7h\x1b[?25h\x1b[?1049l"},
    {"wrap off, cursor hidden", "autowrap off, cursor hidden", "\x1b[?7l\x1b[?25l\x1b[?1049l"},
    {"no answer", nullptr, "\x1b[?7h\x1b[?25h\x1b[?1049l"},
};

TEST_F(HostScreen, WrapAndCursorGoBackAsTheTerminalSaidTheyWere) {
    for (const modes_case& c : modes_cases) {
        SCOPED_TRACE(c.what);
        start(display_charset::us, 80, 25);
        capture_->set_takes_questions(true);
        put(0, 0, "hello", 0x07);
        flush();
        // Asked before the screen turns wrap off; the device attributes last.
        EXPECT_EQ(last_bytes_.rfind("\x1b[?7$p\x1b[?25$p\x1b[?1049h\x1b[?7l", 0), 0u);
        EXPECT_NE(last_bytes_.find("\x1b[c"), std::string::npos);
        if (c.answers != nullptr) {
            std::string answers = recorded_answers(c.answers);
            ASSERT_FALSE(answers.empty());
            events_input(reinterpret_cast<const uint8_t*>(answers.data()), answers.size(),
                         host_now_us());
            EXPECT_NE(capture_->emergency_restore().find(c.given_back), std::string::npos)
                << capture_->emergency_restore();
        }
        EXPECT_FALSE(key_waiting()) << "an answer was taken for a key";
        events_give_back();
        std::string out = capture_->take_output();
        EXPECT_NE(out.find(c.given_back), std::string::npos) << out;
    }
}

TEST_F(HostScreen, ScriptedSessionInUsMode) {
    start(display_charset::us, 80, 25);
    set_cursor_shape(CURSOR_HIDDEN);
    fill_screen('a');
    flush();
    expect_terminal_shows_screen();

    // A few cells change: only they are written.
    put(3, 10, "XYZ", 0x4E);
    put(3, 20, "Q", 0x4E);
    EXPECT_LT(flush(), 40u);
    expect_terminal_shows_screen();

    // Control codes show as their glyphs; a row end cleared in one colour.
    put(5, 0, "\x19\x1b\x1f\x07\x01 end", 0x0E);
    scroll_window_up(0, 0x1F, screen_rect{5, 10, 5, 79});
    flush();
    expect_terminal_shows_screen();

    // A single step: the text rows scroll up and a new bottom line comes in.
    scroll_window_up(1, 0x0F, screen_rect{0, 0, 23, 79});
    put(23, 0, "the line that came into view", 0x0F);
    size_t step_bytes = flush();
    expect_terminal_shows_screen();
    EXPECT_NE(last_bytes_.find('\n'), std::string::npos) << "scrolled by the terminal";
    EXPECT_LT(step_bytes, 200u);

    // A smooth step back over the text rows and the status row.
    scroll_window_down(1, 0x0F, screen_rect{0, 0, 24, 79});
    put(0, 0, "the line above", 0x0F);
    flush();
    expect_terminal_shows_screen();
    EXPECT_NE(last_bytes_.find("\x1bM"), std::string::npos) << "scrolled by the terminal";

    // Scrolls the terminal cannot make: part of the width, or more than the region.
    scroll_window_up(2, 0x2F, screen_rect{2, 20, 12, 60});
    scroll_window_down(30, 0x30, screen_rect{14, 0, 16, 79});
    flush();
    expect_terminal_shows_screen();

    // Two steps before the terminal looks: both are scrolls of the terminal.
    scroll_window_up(1, 0x07, screen_rect{0, 0, 24, 79});
    scroll_window_up(1, 0x07, screen_rect{0, 0, 24, 79});
    put(23, 0, "two", 0x07);
    flush();
    expect_terminal_shows_screen();

    // The cursor, shown in a prompt and hidden again.
    set_cursor_shape(0x0607);
    set_cursor_position(0, cursor_position{24, 17});
    flush();
    expect_terminal_shows_screen();
    set_cursor_shape(CURSOR_HIDDEN);
    flush();
    expect_terminal_shows_screen();

    // A mode set clears the screen.
    set_video_mode(3);
    flush();
    expect_terminal_shows_screen();
}

TEST_F(HostScreen, FullRepaintAndOneLineScrollCostFewBytes) {
    start(display_charset::us, 80, 25);
    set_cursor_shape(CURSOR_HIDDEN);
    fill_screen('a');
    flush();
    fill_screen('b');
    size_t repaint = flush();
    expect_terminal_shows_screen();
    // 2000 characters, 25 row changes and a colour per row, hardly more.
    EXPECT_LT(repaint, 2000u + 25 * 16);

    scroll_window_up(1, 0x07, screen_rect{0, 0, 23, 79});
    put(23, 0, std::string(80, 'n'), 0x07);
    size_t step = flush();
    expect_terminal_shows_screen();
    EXPECT_LT(step, 80u + 40);
}

TEST_F(HostScreen, ShadowBufferShowsOnlyRefreshedCells) {
    start(display_charset::japanese, 80, 25);
    EXPECT_EQ(get_video_buffer(TEXT_MEMORY).segment, SEGMENT_SHADOW);
    set_cursor_shape(CURSOR_HIDDEN);
    put(0, 0, "refreshed", 0x07);
    put(1, 0, "not refreshed", 0x07, false);
    flush();
    expect_terminal_shows_screen();
    EXPECT_EQ(terminal_->row_text(1), "");
    update_real_screen(far_add(get_video_buffer(TEXT_MEMORY), 80 * 2), 13);
    flush();
    EXPECT_EQ(terminal_->row_text(1), "not refreshed");
    // The BIOS's scroll shows at once, also under DOS/V.
    scroll_window_up(1, 0x07, screen_rect{0, 0, 24, 79});
    flush();
    expect_terminal_shows_screen();
    EXPECT_EQ(terminal_->row_text(0), "not refreshed");
}

// The cell calls write the buffer the terminal is brought up to, in both
// modes, and end at the screen's last cell (the buffer holds the screen's
// cells alone: the sanitizers catch a write past them).
TEST_F(HostScreen, CellCallsShowAndEndAtTheScreensLastCell) {
    for (display_charset charset : {display_charset::us, display_charset::japanese}) {
        start(charset, 20, 3);
        set_cursor_shape(CURSOR_HIDDEN);
        const far_addr buffer = get_video_buffer(TEXT_MEMORY);
        const uint8_t text[] = {'t', 'e', 'x', 't'};
        put_text_cells(20 + 2, text, 4, 0x1E);
        put_glyph_cells(20 + 8, '=', 3, 0x4F);
        set_cell_attributes(20 + 3, 2, 0x70);
        put_text_cells(59, text, 4, 0x07);
        put_glyph_cells(60, '#', 4, 0x07);
        set_cell_attributes(58, 8, 0x17);
        update_real_screen(far_add(buffer, 20 * 2), 40);
        flush();
        expect_terminal_shows_screen();
        EXPECT_EQ(terminal_->row_text(1), "  text  ===");
        EXPECT_EQ(terminal_->row_text(2), std::string(19, ' ') + "t");
    }
}

TEST_F(HostScreen, DoubleByteCharactersInJapaneseMode) {
    start(display_charset::japanese, 80, 25);
    set_cursor_shape(CURSOR_HIDDEN);
    // 漢字 ﾃｽﾄ, the frame characters, an ambiguous-width ① and a pair that names nothing.
    put(0, 0, "\x8a\xbf\x8e\x9a \xc3\xbd\xc4 \x01\x06\x02 \x87\x40|\xf0\x40|", 0x07);
    // A lead byte in the last column has no trail.
    put(1, 79, "\x88", 0x07);
    put(2, 0, "\x01\x06\x06\x02", 0x0B);
    put(3, 0, "\x05 \x8a\xbf \x05", 0x0B);
    put(4, 0, "\x03\x06\x06\x04", 0x0B);
    flush();
    expect_terminal_shows_screen();
    EXPECT_EQ(terminal_->cell(0, 0).width, 2);

    // Half of a pair overwritten: the characters around it are drawn again.
    put(0, 1, "A", 0x07);
    flush();
    expect_terminal_shows_screen();
    put(0, 0, "\x82\xa0\x82\xa2", 0x1F);
    flush();
    expect_terminal_shows_screen();

    // A wide character that ends at the right margin, then a change on the
    // next row: terminals differ on where such a character leaves the cursor.
    put(5, 0, "\x8a\xbf\x8a\xbf\x8a\xbf\x8a\xbf", 0x07);
    scroll_window_up(1, 0x07, screen_rect{10, 0, 23, 79});  // a scroll region: line feeds move
    flush();
    put(5, 78, "\x8a\xbf", 0x07);
    put(6, 70, "x", 0x07);
    flush();
    expect_terminal_shows_screen();
}

TEST_F(HostScreen, PaletteChangesShowInDirectColour) {
    start(display_charset::us, 80, 25);
    set_cursor_shape(CURSOR_HIDDEN);
    put(0, 0, "blue background", 0x1F);
    put(1, 0, "black background", 0x0F);
    flush();
    expect_terminal_shows_screen();
    write_port(PORT_DAC_WRITE_INDEX, 1);
    write_port(PORT_DAC_DATA, 10);
    write_port(PORT_DAC_DATA, 20);
    write_port(PORT_DAC_DATA, 30);
    write_port(PORT_DAC_WRITE_INDEX, 0);
    write_port(PORT_DAC_DATA, 0);
    write_port(PORT_DAC_DATA, 0);
    write_port(PORT_DAC_DATA, 20);
    flush();
    expect_terminal_shows_screen();
    EXPECT_EQ(terminal_->cell(0, 0).bg.rgb.blue, 121);
    // Read back as written; the default comes back the same way.
    write_port(PORT_DAC_READ_INDEX, 1);
    EXPECT_EQ(read_port(PORT_DAC_DATA), 10);
    EXPECT_EQ(read_port(PORT_DAC_DATA), 20);
    EXPECT_EQ(read_port(PORT_DAC_DATA), 30);
    for (uint8_t entry : {uint8_t{0}, uint8_t{1}}) {
        write_port(PORT_DAC_WRITE_INDEX, entry);
        for (int i = 0; i < 3; ++i) write_port(PORT_DAC_DATA, DEFAULT_PALETTE.rgb[entry][i]);
    }
    flush();
    expect_terminal_shows_screen();
}

TEST_F(HostScreen, ResizeClipsOrPadsUntilAModeSetTakesTheNewSize) {
    start(display_charset::us, 80, 25);
    set_cursor_shape(CURSOR_HIDDEN);
    fill_screen('a');
    flush();

    // Larger: the screen keeps its size in the corner, the rest is blank.
    resize(100, 30);
    terminal_->resize(30, 100);
    flush();
    expect_terminal_shows_screen();
    expect_blank_beyond(80, 25);
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), KEY_SCREEN_RESIZED);

    // A mode set takes the terminal's size over.
    set_video_mode(3);
    EXPECT_EQ(bios_columns(), 100);
    EXPECT_EQ(bios_last_row(), 29);
    fill_screen('k');
    flush();
    expect_terminal_shows_screen();

    // Smaller: what does not fit is not shown; scrolls are left to the rewrite.
    resize(60, 20);
    terminal_->resize(20, 60);
    flush();
    expect_terminal_shows_screen();
    scroll_window_up(1, 0x07, screen_rect{0, 0, 28, 99});
    flush();
    expect_terminal_shows_screen();
}

TEST_F(HostScreen, ScreenSizeIsWhatTheBiosCanDescribe) {
    EXPECT_EQ(screen_size_for_terminal(80, 25).columns, 80);
    EXPECT_EQ(screen_size_for_terminal(300, 50).columns, SCREEN_MOST_COLUMNS);
    EXPECT_EQ(screen_size_for_terminal(300, 300).rows, SCREEN_MOST_CELLS / SCREEN_MOST_COLUMNS);
    EXPECT_EQ(screen_size_for_terminal(100, 300).rows, SCREEN_MOST_ROWS);
    EXPECT_EQ(screen_size_for_terminal(0, 0).rows, 1);
}

}  // namespace
