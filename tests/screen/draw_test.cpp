// Drawing stored lines and the status row.
#include "screen/draw.h"

#include <string>
#include <vector>

#include "harness/machine_fixture.h"
#include "platform/video.h"

namespace {

std::string pad(std::string text, size_t width = 80) {
    text.resize(width, ' ');
    return text;
}

// Fills every row of the screen with a character, as an earlier screen would.
void fill_screen(char c) {
    std::string row(pc_columns(), c);
    for (int r = 0; r < pc_rows(); ++r) put_string(0, static_cast<uint16_t>(r), row.c_str(), 0x07);
}

struct draw_fixture : ::testing::Test {
    pc_config config;
    file_rec file{};
    view_rec view{};

    void open(const std::string& data) {
        config.files.push_back({"C:\\DOC.TXT", data});
        start_machine(config);
        file = file_for(stream_open("DOC.TXT"), "DOC.TXT");
        view.file = &file;
    }
    // The input read to its end: the count is of the lines before the end line.
    void read_to_end() {
        while (read_char(&file) >= 0) {
        }
    }
};

// The glyphs the command loop sets (US column), so that rows read as on screen.
void set_marker_glyphs() {
    set_glyph(CODE_CARET, '^', settings.caret_attr);
    set_glyph(CODE_CONTINUED, '-', settings.mark_attr);
    set_glyph(CODE_CRLF, 0x19, settings.mark_attr);
    set_glyph(CODE_LF, 0x19, settings.mark_attr);
    set_glyph(CODE_EOF, 0x1B, 0xE0);
}

// A line as wide as the screen clears nothing; one cell narrower clears the
// last column, so nothing of an earlier screen stays there.
TEST_F(draw_fixture, LineIsDrawnFromColumnZeroAndTheRowClearedToTheEnd) {
    config.columns = 40;
    std::string full(40, 'F');
    open(full + std::string(38, 'n') + "\n");
    set_marker_glyphs();
    fill_screen('X');
    set_text_window(0, 0, 39, 24);
    ASSERT_EQ(open_view(&view, open_kind::newly_opened), 0);
    EXPECT_EQ(pc_real_row_text(0), full);
    EXPECT_EQ(pc_real_row_text(1), std::string(38, 'n') + "\x19 ");
    EXPECT_EQ(pc_real_cell_attr(1, 39), settings.text_attr);

    settings.text_attr = 0x1F;
    draw_line_highlighted(5, view.top);
    EXPECT_EQ(pc_real_row_text(5), full);
    EXPECT_EQ(pc_real_cell_attr(5, 0), 0xF1);
}

// The window narrower than the screen: rows with a line are cleared to the
// screen's last column, rows after the end of the text only across the window.
TEST_F(draw_fixture, RepaintClearsRowsAfterTheEndAcrossTheWindowOnly) {
    config.columns = 100;
    open("one\ntwo");
    set_marker_glyphs();
    fill_screen('X');
    set_text_window(0, 0, 79, 24);
    ASSERT_EQ(open_view(&view, open_kind::newly_opened), 0);
    EXPECT_EQ(pc_real_row_text(0), pad("one\x19", 100));
    EXPECT_EQ(pc_real_row_text(1), pad("two\x1b", 100));
    EXPECT_EQ(pc_real_row_text(2), std::string(80, ' ') + std::string(20, 'X'));
    EXPECT_EQ(pc_real_row_text(23), std::string(80, ' ') + std::string(20, 'X'));
    EXPECT_TRUE(pos_is_none(view.below));
    EXPECT_EQ(stored_text(view.bottom), "two\x0d");
}

struct status_case {
    const char* what;
    line_number top_line;
    line_number line_count;
    std::string right_end;  // columns 60 to 79 of the status row
};

const status_case status_cases[] = {
    {"small numbers", 1, 7, std::string(12, ' ') + "1/    7 "},
    {"five digits fill the field exactly", 65535, 65535, std::string(8, ' ') + "65535/65535 "},
    {"a sixth digit moves the slash left", 123456, 200000, std::string(6, ' ') + "123456/200000 "},
    {"ten digits grow to the left", 4294967295u, 4294967295u, "94967295/4294967295 "},
};

TEST_F(draw_fixture, StatusRowLayout) {
    open("");
    read_to_end();
    set_marker_glyphs();
    for (const status_case& c : status_cases) {
        SCOPED_TRACE(c.what);
        view.top_line = c.top_line;
        file.line_count = c.line_count;
        show_status(&view);
        std::string row = pc_real_row_text(24);
        EXPECT_EQ(row.substr(0, 7), "DOC.TXT");
        EXPECT_EQ(row.substr(60), c.right_end);
        EXPECT_EQ(pc_real_cell_attr(24, 0), settings.title_attr);
        EXPECT_EQ(pc_real_cell_attr(24, 78), settings.status_attr);
    }
}

// When the count gains a sixth digit while loading, the whole row is drawn
// afresh with the top line number it showed: no "/" is left behind.
TEST_F(draw_fixture, CountGainingADigitRedrawsTheWholeRow) {
    open("");
    read_to_end();
    view.top_line = 4242;
    file.line_count = 99999;
    show_status(&view);
    EXPECT_EQ(pc_real_row_text(24).substr(64), "     4242/99999 ");
    file.line_count = 100000;
    show_line_count(&file);
    EXPECT_EQ(pc_real_row_text(24), "DOC.TXT" + std::string(61, ' ') + "4242/100000 ");
    file.line_count = 100001;
    show_line_count(&file);
    EXPECT_EQ(pc_real_row_text(24).substr(64), "    4242/100001 ");
}

// A title wider than the room left of the numbers ends one blank before
// them: a path keeps its end, the file's name, behind "...", any other title
// its start, ending in "...". Under DOS/V no double-byte character is cut.
// With a count of 0 the numbers "1/    0" begin in column 72: 71 cells of room.
struct long_title_case {
    const char* what;
    bool dosv;
    std::string title;
    std::string shown;  // the row's first 71 cells
};

const std::string DEEP_PATH =
    "C:\\" + std::string(40, 'a') + "\\" + std::string(40, 'b') + "\\NAME.TXT";

std::vector<long_title_case> long_title_cases() {
    std::string kanji_run;
    for (int i = 0; i < 40; i++) kanji_run += "\x82\xa0";
    const std::string kanji_path = "C:\\xy" + kanji_run + "\\NA.TXT";  // 92 bytes
    const std::string plain = std::string(79, 't') + "\x82\xa0" + std::string(40, 'u');
    return {
        {"US, a plain title", false, plain, std::string(68, 't') + "..."},
        {"DOS/V, a plain title", true, plain, std::string(68, 't') + "..."},
        {"a path keeps its end", false, DEEP_PATH, "..." + DEEP_PATH.substr(DEEP_PATH.size() - 68)},
        {"US: bytes, whatever they are", false, kanji_path,
         "..." + kanji_path.substr(kanji_path.size() - 68)},
        {"DOS/V: the cut half of a character is left out", true, kanji_path,
         "..." + kanji_path.substr(kanji_path.size() - 67) + " "},
    };
}

TEST_F(draw_fixture, LongTitleEndsBeforeTheNumbers) {
    for (const long_title_case& c : long_title_cases()) {
        SCOPED_TRACE(c.what);
        config = pc_config{};
        config.dosv = c.dosv;
        open("");
        read_to_end();
        text_window.status_row = 10;  // a row with another below it shows any overrun
        file.title = c.title.c_str();
        view.top_line = 1;
        show_status(&view);
        std::string row = pc_real_row_text(10);
        EXPECT_EQ(row.substr(0, 71), c.shown);
        EXPECT_EQ(row.substr(71), " 1/    0 ");
        EXPECT_EQ(pc_real_row_text(11), std::string(80, ' '));
    }
}

TEST_F(draw_fixture, MessageReplacesTheWindowsColumnsOfTheStatusRow) {
    config.columns = 100;
    open("");
    read_to_end();
    set_text_window(0, 0, 79, 24);
    view.top_line = 3;
    show_status(&view);
    show_message(" Wait a Moment...");
    EXPECT_EQ(pc_real_row_text(24), pad("  Wait a Moment...") + std::string(12, ' ') + "3/    0 ");
    EXPECT_EQ(pc_real_cell_attr(24, 2), settings.prompt_attr);
    EXPECT_EQ(pc_real_cell_attr(24, 50), settings.status_attr);
}

}  // namespace
