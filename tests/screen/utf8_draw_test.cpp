// Drawing stored lines on a PC with a UTF-8 display: every walk steps a
// character at a time and counts its cells apart from its bytes, so codes'
// glyphs, colours and the clearing after the text land in the cells the
// characters before them leave.
#include <string>
#include <vector>

#include "harness/machine_fixture.h"
#include "harness/style_runs.h"
#include "screen/draw.h"
#include "text/stored_line.h"

namespace {

struct utf8_draw_fixture : ::testing::Test {
    pc_config config;
    file_rec file{};
    view_rec view{};

    void open(const std::string& data, uint8_t ambiguous = 1) {
        config.utf8_text = true;
        config.ambiguous_cells = ambiguous;
        config.columns = 40;
        config.files.push_back({"C:\\DOC.TXT", data});
        start_machine(config);
        file = file_for(stream_open("DOC.TXT"), "DOC.TXT");
        view.file = &file;
        set_glyph(CODE_CARET, '^', 0x0D);
        set_glyph(CODE_LF, 0x19, 0x0E);
        set_glyph(CODE_EOF, 0x1B, 0xE0);
        set_text_window(0, 0, 39, 24);
    }
    // The row as the display shows it, without its trailing blanks.
    static std::string row(int r) {
        std::string text = pc_real_row_text(r);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
};

// The cells the line's characters take, one character a letter: c a cell
// of the text, m the line-end mark, ^ and A a caret form, b a blank
// cleared after the text.
struct drawn_case {
    const char* data;
    uint8_t ambiguous;
    const char* shown;
    const char* cells;  // by attribute: t text, m mark, c caret, b cleared
};

TEST_F(utf8_draw_fixture, CodesAndTheClearingFollowTheCharactersCells) {
    const drawn_case cases[] = {
        {"При\x01y\n", 1, "При^Ay↓", "tttcttmb"},
        {"a中文\n", 1, "a中文↓", "tttttmb"},
        {"a\xFFz\n", 2, "a\xEF\xBF\xBDz↓", "ttttmb"},         // a byte of no character: two cells
        {"x\xC3\x01y\n", 1, "x\xEF\xBF\xBD^Ay↓", "ttcttmb"},  // a lead byte before a code
        {"e\xCC\x81\x01\n", 1, "e\xCC\x81^A↓", "tctmb"},      // the mark takes no cell
    };
    for (const drawn_case& c : cases) {
        SCOPED_TRACE(c.data);
        config = pc_config{};
        open(c.data, c.ambiguous);
        // An earlier screen that the clearing must wipe.
        put_string(0, 0, std::string(40, 'X').c_str(), 0x07);
        ASSERT_EQ(open_view(&view, open_kind::newly_opened), 0);
        EXPECT_EQ(row(0), c.shown);
        const std::string cells = c.cells;
        for (size_t column = 0; column < cells.size(); column++) {
            const uint8_t attr = pc_real_cell_attr(0, static_cast<int>(column));
            const char kind = attr == 0x0E ? 'm' : attr == 0x0D ? 'c' : 't';
            EXPECT_EQ(kind == 't' && column + 1 == cells.size() ? 'b' : kind, cells[column])
                << "column " << column;
        }
        EXPECT_TRUE(pc_faults().empty()) << pc_faults().front();
    }
}

// A styled line's runs name cells: each run's colour starts at its cell
// whatever bytes the characters before it take.
TEST_F(utf8_draw_fixture, ColourRunsStartAtTheirCells) {
    open("\x1b[31mПри\x1b[32mЖЖb\x1b[m\n");
    settings.show_colours = 1;
    text_pos line = read_line(&file);
    ASSERT_TRUE(line_styled(line));
    // The runs as the builder keeps them on UTF-8: by cell (red at 0, green
    // at 3, plain at 6), whichever bytes came first.
    ems_map(line.page);
    style_run_reader reader = read_runs(line_runs(line));
    const uint8_t cells[] = {0, 3, 6};
    for (const uint8_t cell : cells) {
        uint8_t* column = const_cast<uint8_t*>(reader.next);
        style_run run;
        ASSERT_TRUE(next_run(&reader, &run));
        *column = cell;
    }
    ASSERT_EQ(stored_runs(line), "0:f1 3:f2 6:plain");
    draw_line(0, line);
    EXPECT_EQ(row(0), "ПриЖЖb↓");
    const uint8_t attrs[] = {0x04, 0x04, 0x04, 0x02, 0x02, 0x02, 0x0E};
    for (size_t column = 0; column < std::size(attrs); column++)
        EXPECT_EQ(pc_real_cell_attr(0, static_cast<int>(column)), attrs[column]) << column;
}

// A line of a converted double-byte input keeps DOS/V's cells: two for each
// character above 7Fh while it is drawn, and only while it is.
TEST_F(utf8_draw_fixture, ALineOfDoubleCellsIsDrawnInThemAlone) {
    open("Жx\x01\nЖx\n");
    text_pos first = read_line(&file);
    text_pos second = read_line(&file);
    ems_map(first.page);
    uint8_t* header = far_bytes(first.line, LINE_TEXT);
    set_header(header, line_length(first),
               static_cast<uint8_t>(header[LINE_FLAGS] | LINE_DOUBLE_CELLS));
    draw_line(0, first);
    EXPECT_FALSE(double_cell_text);
    draw_line(1, second);
    EXPECT_EQ(row(0), "Жx^A↓");
    EXPECT_EQ(pc_real_cell_attr(0, 3), 0x0D);  // Ж took two cells
    EXPECT_EQ(row(1), "Жx↓");
    EXPECT_EQ(pc_real_cell_attr(1, 2), 0x0E);
}

}  // namespace
