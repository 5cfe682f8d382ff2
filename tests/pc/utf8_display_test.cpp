// The emulated PC's UTF-8 display: its cells hold characters, a wide one
// takes two, joining characters stay with the one before them, and the
// rows read back in UTF-8 as a terminal would show them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/dos.h"
#include "platform/pc/pc_machine.h"
#include "platform/video.h"

namespace {

constexpr uint16_t COLUMNS = 12;

void start_display(uint8_t ambiguous = 1, bool dosv = false) {
    pc_config c;
    c.columns = COLUMNS;
    c.rows = 4;
    c.utf8_text = true;
    c.ambiguous_cells = ambiguous;
    c.dosv = dosv;
    pc_start(c);
    code_page_start();
    load_code_page();
}

void put(int row, int column, const std::string& text, uint8_t attr = 0x07) {
    put_text_cells(static_cast<uint32_t>(row * COLUMNS + column),
                   reinterpret_cast<const uint8_t*>(text.data()),
                   static_cast<uint16_t>(text.size()), attr);
}

std::string trimmed_row(int row) {
    std::string text = pc_row_text(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

struct shown_case {
    const char* written;
    uint8_t ambiguous;
    const char* shown;  // the row as read back
    int last_column;    // the cell the row's last character ends in
};

TEST(Utf8Display, CellsHoldCharactersAsATerminalShowsThem) {
    const shown_case cases[] = {
        {"Aé\xD0\x96", 1, "Aé\xD0\x96", 2},
        {"中文x", 1, "中文x", 4},  // wide: two cells each
        {"\xF0\x9F\x98\x80!", 1, "\xF0\x9F\x98\x80!", 2},
        {"e\xCC\x81x", 1, "e\xCC\x81x", 1},          // the combining acute joins the e
        {"a\xFFz", 1, "a\xEF\xBF\xBDz", 2},          // a byte of no character
        {"a\xFFz", 2, "a\xEF\xBF\xBDz", 3},          // in the replacement's two cells
        {"a\xE2\x80\xAEz", 1, "a\xEF\xBF\xBDz", 2},  // a bidi control is shown, not obeyed
        {"※○", 1, "※○", 1},
        {"※○", 2, "※○", 3},
    };
    for (const shown_case& c : cases) {
        start_display(c.ambiguous);
        put(1, 0, c.written, 0x1E);
        EXPECT_EQ(trimmed_row(1), c.shown) << c.written;
        EXPECT_EQ(pc_cell_attr(1, c.last_column), 0x1E) << c.written;
        EXPECT_EQ(pc_cell_attr(1, c.last_column + 1), 0x07) << c.written;
        EXPECT_TRUE(pc_faults().empty()) << c.written;
    }
}

TEST(Utf8Display, OverwritingHalfAWideCharacterBlanksItsOtherHalf) {
    start_display();
    put(0, 0, "中文字");
    put(0, 1, "x");  // the right half of 中
    put(0, 4, "y");  // the left half of 字
    EXPECT_EQ(trimmed_row(0), " x文y");
    put_glyph_cells(2, 0x19, 1, 0x07);  // the left half of 文
    EXPECT_EQ(trimmed_row(0), " x↓ y");
}

TEST(Utf8Display, AWideCharacterThatDoesNotFitBeforeTheScreensEndIsNotShown) {
    start_display();
    put_text_cells(4 * COLUMNS - 2, reinterpret_cast<const uint8_t*>("a中b"), 5, 0x07);
    EXPECT_EQ(pc_row_text(3).substr(COLUMNS - 2), "a ");
}

// Across a row's end a wide character is wrapped to the next row, as a
// terminal does, and noted: the core keeps its text within its rows.
TEST(Utf8Display, AWideCharacterAcrossARowsEndIsWrappedAndAFault) {
    start_display();
    put(0, COLUMNS - 2, "a中b");
    EXPECT_EQ(pc_row_text(0).substr(COLUMNS - 2), "a ");
    EXPECT_EQ(trimmed_row(1), "中b");
    EXPECT_EQ(pc_faults().size(), 1u);
}

TEST(Utf8Display, GlyphsShowTheirCodePage437Pictures) {
    start_display();
    const uint8_t glyphs[] = {0x01, 0x19, 0x1B, 0xC4, 0x7F};
    for (uint32_t i = 0; i < std::size(glyphs); i++) put_glyph_cells(i, glyphs[i], 1, 0x07);
    EXPECT_EQ(trimmed_row(0), "☺↓←─⌂");
    start_display(1, true);
    put_glyph_cells(0, 0x01, 1, 0x07);
    put_glyph_cells(1, 0x06, 2, 0x07);
    EXPECT_EQ(trimmed_row(0), "┌──");
}

TEST(Utf8Display, ControlCodesPutAsTextAreAFault) {
    start_display();
    put(0, 0, "a\x19");
    EXPECT_EQ(trimmed_row(0), "a\xEF\xBF\xBD");
    EXPECT_FALSE(pc_faults().empty());
}

TEST(Utf8Display, SavedCellsComeBackWhole) {
    start_display();
    put(0, 0, "中e\xCC\x81\xF0\x9F\x98\x80");
    ASSERT_EQ(saved_cell_bytes(), SAVED_CELL_BYTES);
    std::vector<uint8_t> saved(6 * SAVED_CELL_BYTES);
    save_screen_cells(saved.data(), 0, 6);
    put(0, 0, "xxxxxx");
    restore_screen_cells(saved.data(), 0, 6);
    EXPECT_EQ(trimmed_row(0), "中e\xCC\x81\xF0\x9F\x98\x80");
    EXPECT_TRUE(pc_faults().empty());
}

TEST(Utf8Display, DosvRefreshAndWindowScrollCarryTheCharacters) {
    start_display(1, true);
    put(0, 0, "Привет 中");
    EXPECT_EQ(trimmed_row(0), "Привет 中");
    EXPECT_EQ(pc_real_row_text(0), std::string(COLUMNS, ' '));
    const far_addr buffer = get_video_buffer(TEXT_MEMORY);
    update_real_screen(buffer, COLUMNS);
    EXPECT_EQ(pc_real_row_text(0), "Привет 中   ");
    scroll_window_down(1, 0x07, screen_rect{0, 0, 3, static_cast<uint8_t>(COLUMNS - 1)});
    EXPECT_EQ(trimmed_row(1), "Привет 中");
    EXPECT_EQ(pc_real_row_text(1), "Привет 中   ");
    EXPECT_EQ(trimmed_row(0), "");
    // A window edge through 中 leaves its right half alone: a blank.
    scroll_window_up(1, 0x07, screen_rect{0, 8, 1, static_cast<uint8_t>(COLUMNS - 1)});
    EXPECT_EQ(trimmed_row(0), "");
    EXPECT_EQ(trimmed_row(1), "Привет 中");
    EXPECT_TRUE(pc_faults().empty());
}

// The console puts the bytes of a character together, as a terminal does:
// a wide character takes two cells (and goes to the next row rather than
// across the row's end), a combining mark joins the one before, and bytes
// of no character, a sequence broken off among them, are a cell each.
TEST(Utf8Display, TheConsoleWritesCharacters) {
    start_display(1, true);
    const std::string text = "a中e\xCC\x81\xE4\xB8z\xFFxxx\xF0\x9F\x98\x80!\n";
    write_stderr(text.data(), text.size());
    EXPECT_EQ(pc_real_row_text(0), "a中e\xCC\x81\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBDxxx ");
    EXPECT_EQ(trimmed_row(1), "\xF0\x9F\x98\x80!");
    EXPECT_EQ(get_cursor_position(0).row, 2);
    EXPECT_EQ(pc_stderr(), "a中e\xCC\x81\xE4\xB8z\xFFxxx\xF0\x9F\x98\x80!\r\n");
}

// The screen found at start is text of the display as well.
TEST(Utf8Display, TheScreenFoundAtStartHoldsCharacters) {
    pc_config c;
    c.columns = COLUMNS;
    c.rows = 2;
    c.utf8_text = true;
    c.initial_rows = {"C:\\>中e\xCC\x81\xFF", "0123456789中文"};
    pc_start(c);
    EXPECT_EQ(pc_row_text(0), "C:\\>中e\xCC\x81\xEF\xBF\xBD    ");
    EXPECT_EQ(pc_row_text(1), "0123456789中");  // 文 has no room left in the row
}

}  // namespace
