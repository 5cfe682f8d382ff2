// The host's screen on the UTF-8 text code page: texts of many scripts put
// through the cell calls, shown on libvterm, must take the columns the core
// counted for them, whatever width the terminal gives a character, and show
// nothing that a terminal would obey.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/screen_compare.h"
#include "host/virtual_terminal.h"
#include "platform/bios.h"
#include "platform/code_page.h"
#include "platform/host/host_machine.h"
#include "platform/video.h"

namespace {

constexpr uint16_t COLUMNS = 60;
constexpr uint16_t ROWS = 6;
constexpr uint8_t PLAIN = 0x07;

class Utf8Screen : public testing::Test {
  protected:
    void start(uint8_t ambiguous, display_charset charset = display_charset::us) {
        charset_ = charset;
        capture_ = &host_machine_start_capture(charset, COLUMNS, ROWS);
        host_choose_text_code_page(text_code_page_info{text_encoding::utf8, ambiguous});
        load_code_page();
        terminal_ = std::make_unique<virtual_terminal>(ROWS, COLUMNS);
        set_cursor_shape(CURSOR_HIDDEN);
    }
    void TearDown() override {
        double_cell_text = false;
        code_page_start();
    }

    // The text's characters from a cell of a row on, refreshed.
    void put(uint16_t row, uint16_t column, const std::string& text, uint8_t attr = PLAIN) {
        const uint32_t cell = static_cast<uint32_t>(row) * COLUMNS + column;
        put_text_cells(cell, reinterpret_cast<const uint8_t*>(text.data()),
                       static_cast<uint16_t>(text.size()), attr);
        update_real_screen(far_add(get_video_buffer(TEXT_MEMORY), static_cast<uint16_t>(cell * 2)),
                           static_cast<uint16_t>(COLUMNS - column));
    }

    // Brings the terminal up to date; returns the bytes it took.
    std::string flush() {
        events_show_screen();
        std::string bytes = capture_->take_output();
        terminal_->feed(bytes);
        return bytes;
    }

    // The cells of a row of the real screen that begin a character.
    std::string cell_kinds(uint16_t row) const {
        const screen_image screen = video_real_screen();
        std::string kinds;
        for (uint16_t column = 0; column < screen.columns; ++column) {
            switch (screen.cells[row * screen.columns + column].kind) {
                case cell_kind::wide_left:
                    kinds += '[';
                    break;
                case cell_kind::wide_right:
                    kinds += ']';
                    break;
                case cell_kind::glyph:
                    kinds += 'g';
                    break;
                default:
                    kinds += '.';
                    break;
            }
        }
        return kinds.substr(0, kinds.find_last_not_of('.') + 1);
    }

    display_charset charset_ = display_charset::us;
    capture_terminal* capture_ = nullptr;
    std::unique_ptr<virtual_terminal> terminal_;
};

struct text_case {
    const char* what;
    const char* text;
    const char* shown;  // the terminal's row, as libvterm reads it back
    const char* kinds;  // cell_kinds of the row: [ ] a character of two cells
};

// With one cell for an ambiguous character, as libvterm gives it.
const text_case ONE_CELL_CASES[] = {
    {"Cyrillic, Latin, Greek", "Привет, мир — naïve café, Ελληνικά",
     "Привет, мир — naïve café, Ελληνικά", ""},
    {"Chinese, Japanese, Korean", "中文字符和日本語のテキスト、한국어도",
     "中文字符和日本語のテキスト、한국어도", "[][][][][][][][][][][][][][][][][][]"},
    {"emoji and symbols", "emoji: 😀 👍 and ✓ ✗ ★", "emoji: 😀 👍 and ✓ ✗ ★", ".......[].[]"},
    {"ZWJ, VS16, a skin tone and a flag show their parts",
     "👨‍👩‍👧 ❤️ 👍🏽 🇯🇵.", "👨👩👧 ❤ 👍 JP.", "[][][]...[]"},
    // libvterm draws it in one cell: the second is padded.
    {"an emoji newer than the terminal's tables", "🫠x", "🫠 x", "[]"},
    {"a box table", "┌──┬──┐│ab│cd│", "┌──┬──┐│ab│cd│", ""},
    {"ambiguous marks", "※注意 ○× → ①", "※注意 ○× → ①", ".[][]"},
    {"combining marks after their character", "e\u0301a\u0308\u0304 \u4e2d\u0300x",
     "e\u0301a\u0308\u0304 \u4e2d\u0300x", "...[]"},
    {"bytes of no character",
     "a\xff"
     "b\xc3"
     "c\xe2\x82"
     "d\xed\xa0\x80"
     "e",
     "a\uFFFDb\uFFFDc\uFFFD\uFFFDd\uFFFD\uFFFD\uFFFDe", ""},
    {"C1, bidi and format characters",
     "a\xc2\x9b"
     "31mb\u202ec\u2066d\u200be\xc2\x85"
     "f",
     "a\uFFFD31mb\uFFFDc\uFFFDd\uFFFDe\uFFFDf", ""},
    {"control codes and DEL show their pictures",
     "a\x1b[2Jb\x7f"
     "c",
     "a\u2190[2Jb\u2302c", ".g....g"},
};

TEST_F(Utf8Screen, EachTextTakesTheColumnsTheCoreCounted) {
    for (bool measured : {false, true}) {
        for (const text_case& c : ONE_CELL_CASES) {
            SCOPED_TRACE(std::string(c.what) + (measured ? ", ambiguous measured" : ""));
            start(1);
            put(1, 0, c.text);
            put(1, static_cast<uint16_t>(text_cells(c.text)), "|end");
            // The renderer told that the terminal was asked for the
            // ambiguous cells, as a measured terminal is.
            terminal_renderer renderer;
            render_options options;
            options.ambiguous_measured = measured;
            renderer.set_options(options);
            renderer.set_terminal_size(COLUMNS, ROWS);
            std::string bytes;
            renderer.render(video_real_screen(), bytes);
            terminal_->feed(bytes);
            EXPECT_EQ(screen_difference(*terminal_, charset_), "");
            EXPECT_EQ(terminal_->row_text(1), std::string(c.shown) + "|end");
            EXPECT_EQ(cell_kinds(1), c.kinds);
            for (char byte : bytes) {
                ASSERT_TRUE(static_cast<uint8_t>(byte) >= 0x20 || byte == '\x1b' || byte == '\r' ||
                            byte == '\n' || byte == '\b')
                    << "a control code of the text";
            }
        }
    }
}

// With two cells for an ambiguous character, on a terminal (libvterm) that
// draws them in one: each is padded, and the columns after stay right.
const text_case TWO_CELL_CASES[] = {
    {"Cyrillic", "Привет!", "П р и в е т !", "[][][][][][]"},
    {"a box table", "┌─┐│a│", "┌ ─ ┐ │ a│ ", "[][][][].[]"},
    {"a byte of no character",
     "a\xff"
     "b",
     "a\uFFFD b", ".[]"},
};

TEST_F(Utf8Screen, AmbiguousCharactersOfTwoCellsArePaddedWhereTheTerminalDrawsOne) {
    for (const text_case& c : TWO_CELL_CASES) {
        SCOPED_TRACE(c.what);
        start(2);
        // Over a row shown before, whose characters must not show through.
        put(2, 0, std::string(COLUMNS, 'x'));
        flush();
        put(2, 0, c.text);
        put(2, static_cast<uint16_t>(text_cells(c.text) + 1), std::string(COLUMNS, ' '));
        put(2, static_cast<uint16_t>(text_cells(c.text)), "|");
        flush();
        EXPECT_EQ(screen_difference(*terminal_, charset_), "");
        EXPECT_EQ(terminal_->row_text(2), std::string(c.shown) + "|");
        EXPECT_EQ(cell_kinds(2), c.kinds);
    }
}

// A converted Shift-JIS text keeps DOS/V's two cells for each of its
// double-byte characters: those that the terminal draws in one are padded.
TEST_F(Utf8Screen, DoubleCellTextIsPaddedWhereTheTerminalDrawsItNarrow) {
    start(1, display_charset::japanese);
    put(0, 0, std::string(COLUMNS, 'x'));
    flush();
    put(0, 0, std::string(COLUMNS, ' '));
    double_cell_text = true;
    put(0, 0, "┌─┐ Ωｶﾅ漢");
    double_cell_text = false;
    put(0, 15, "|");
    flush();
    EXPECT_EQ(screen_difference(*terminal_, charset_), "");
    EXPECT_EQ(terminal_->row_text(0), "┌ ─ ┐  Ω ｶﾅ漢  |");
    EXPECT_EQ(cell_kinds(0), "[][][].[]..[]");
}

// Joining characters that begin a run join the character before it on its
// row, in that character's colours; at a row's start they have none to join.
TEST_F(Utf8Screen, JoiningCharactersAtARunsStartJoinTheCharacterBefore) {
    start(1);
    put(0, 0, "ae", 0x0E);
    put(0, 2, "\u0301b", 0x1F);
    put(1, 0, "\u0301c");
    flush();
    EXPECT_EQ(screen_difference(*terminal_, charset_), "");
    EXPECT_EQ(terminal_->row_text(0), "ae\u0301b");
    EXPECT_EQ(terminal_->row_text(1), "c");
    // A flood of marks keeps those that fit in the cell, the text after them its columns.
    std::string flood = "x";
    for (int i = 0; i < 200; ++i) flood += "\u0301";
    put(2, 0, flood + "y");
    flush();
    EXPECT_EQ(screen_difference(*terminal_, charset_), "");
    EXPECT_EQ(terminal_->row_text(2).substr(terminal_->row_text(2).size() - 1), "y");
}

// What the terminal is given again when cells change: only the characters
// that changed, and a character whose half was written over shows a blank.
TEST_F(Utf8Screen, ChangedCellsAloneAreWrittenAgain) {
    start(1);
    put(0, 0, "日本語のテキスト、かな");
    std::string bytes = flush();
    // Japanese takes no cursor placed after each character.
    EXPECT_EQ(bytes.find("G"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("\x1b[2X"), std::string::npos) << bytes;
    put(0, 6, "の");
    EXPECT_EQ(flush(), "") << "nothing changed";
    // A wide character's right half written over, then another's left half.
    put(0, 7, "x");
    bytes = flush();
    EXPECT_EQ(screen_difference(*terminal_, charset_), "");
    EXPECT_EQ(terminal_->row_text(0), "日本語 xテキスト、かな");
    EXPECT_LT(bytes.size(), 12u);
    put(0, 8, "y");
    flush();
    EXPECT_EQ(screen_difference(*terminal_, charset_), "");
    EXPECT_EQ(terminal_->row_text(0), "日本語 xy キスト、かな");
    // While the terminal's ambiguous cells are not known, the cursor is
    // placed afresh after each ambiguous character.
    put(1, 0, "Привет");
    bytes = flush();
    EXPECT_EQ(screen_difference(*terminal_, charset_), "");
    EXPECT_NE(bytes.find("\x1b[3G"), std::string::npos) << bytes;
}

// Saved cells come back whole, the joining characters and both halves of a
// wide character with them.
TEST_F(Utf8Screen, SavedCellsComeBackWhole) {
    start(1);
    EXPECT_EQ(saved_cell_bytes(), 8);
    put(0, 0, "e\u0301中👍🏽");
    uint8_t saved[8 * SAVED_CELL_BYTES];
    save_screen_cells(saved, 0, 8);
    put(0, 0, "overwritten");
    restore_screen_cells(saved, 0, 8);
    update_real_screen(get_video_buffer(TEXT_MEMORY), COLUMNS);
    flush();
    EXPECT_EQ(screen_difference(*terminal_, charset_), "");
    EXPECT_EQ(terminal_->row_text(0), "e\u0301中👍   ten");
}

// A run ends at the screen's last cell: a character of two cells that
// would cross it is left out.
TEST_F(Utf8Screen, ACharacterOfTwoCellsEndsNoRunPastTheScreensLastCell) {
    start(1);
    const uint32_t last = COLUMNS * ROWS - 1;
    put_glyph_cells(last - 1, '#', 2, PLAIN);
    const std::string text = "a中";
    put_text_cells(last - 1, reinterpret_cast<const uint8_t*>(text.data()),
                   static_cast<uint16_t>(text.size()), PLAIN);
    update_real_screen(get_video_buffer(TEXT_MEMORY), COLUMNS * ROWS);
    flush();
    EXPECT_EQ(screen_difference(*terminal_, charset_), "");
    EXPECT_EQ(terminal_->row_text(ROWS - 1), std::string(COLUMNS - 2, ' ') + "a#");
}

// Glyph cells show code page 437's pictures on UTF-8, Japanese mode's line
// characters for 01h-06h, never a Shift-JIS pair.
TEST_F(Utf8Screen, GlyphCellsShowTheirPictures) {
    start(1, display_charset::japanese);
    put_glyph_cells(0, 0x01, 1, PLAIN);
    put_glyph_cells(1, 0x06, 2, PLAIN);
    put_glyph_cells(3, 0x19, 1, PLAIN);
    put_glyph_cells(4, 0x88, 1, PLAIN);
    put_glyph_cells(5, 0xC4, 1, PLAIN);
    put_glyph_cells(6, 0xCD, 1, PLAIN);
    update_real_screen(get_video_buffer(TEXT_MEMORY), 7);
    flush();
    EXPECT_EQ(screen_difference(*terminal_, charset_), "");
    EXPECT_EQ(terminal_->row_text(0), "┌──↓ê─═");
}

// A character that the core counts in one cell and libvterm draws in two
// (㉈, ambiguous, in one cell here): it is written over the next cell,
// which is written again whenever it is.
TEST_F(Utf8Screen, ACharacterDrawnWiderThanItsCellIsWrittenOver) {
    start(1);
    put(0, 0, "㉈x㉈y");
    flush();
    EXPECT_EQ(screen_difference(*terminal_, charset_), "");
    set_cell_attributes(0, 1, 0x1E);
    update_real_screen(get_video_buffer(TEXT_MEMORY), 1);
    flush();
    EXPECT_EQ(screen_difference(*terminal_, charset_), "");
    EXPECT_EQ(terminal_->character(0, 1), uint32_t{'x'});
}

}  // namespace
