// Drawing stored lines and the status row.
#include "screen/draw.h"

#include <string>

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

// A title wider than the row is cut at the row's end; under DOS/V a
// double-byte character that would not fit whole is left out. The numbers
// are written over the title's right part, the count's leading blanks not.
TEST_F(draw_fixture, LongTitleIsCutAtTheRowsEnd) {
    for (bool dosv : {false, true}) {
        SCOPED_TRACE(dosv ? "DOS/V" : "US");
        config = pc_config{};
        config.dosv = dosv;
        open("");
        text_window.status_row = 10;  // a row with another below it shows any overrun
        std::string title = std::string(79, 't') + "\x82\xa0" + std::string(40, 'u');
        file.title = title.c_str();
        view.top_line = 1;
        show_status(&view);
        std::string row = pc_real_row_text(10);
        EXPECT_EQ(row.substr(0, 72), std::string(72, 't'));
        EXPECT_EQ(row.substr(72), std::string("1/tttt0") + (dosv ? " " : "\x82"));
        EXPECT_EQ(pc_real_row_text(11), std::string(80, ' '));
    }
}

TEST_F(draw_fixture, MessageReplacesTheWindowsColumnsOfTheStatusRow) {
    config.columns = 100;
    open("");
    set_text_window(0, 0, 79, 24);
    view.top_line = 3;
    show_status(&view);
    show_message(" Wait a Moment...");
    EXPECT_EQ(pc_real_row_text(24), pad("  Wait a Moment...") + std::string(12, ' ') + "3/    0 ");
    EXPECT_EQ(pc_real_cell_attr(24, 2), settings.prompt_attr);
    EXPECT_EQ(pc_real_cell_attr(24, 50), settings.status_attr);
}

}  // namespace
