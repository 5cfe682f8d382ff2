// The video BIOS, DOS/V's shadow buffer and the VGA registers of the emulated PC.
#include <gtest/gtest.h>

#include <vector>

#include "harness/bios_geometry.h"
#include "harness/in_process.h"

namespace {

// Each row is filled with its own digit, so after a scroll every cell tells which row it came
// from.
pc_config small_screen(bool dosv) {
    pc_config c;
    c.dosv = dosv;
    c.columns = 8;
    c.rows = 5;
    c.initial_rows = {"00000000", "11111111", "22222222", "33333333", "44444444"};
    return c;
}

// Reads the text the program writes to, which under DOS/V is the shadow buffer; real_rows reads
// what is on display. Comparing the two shows whether a change reached both.
std::vector<std::string> video_rows() {
    std::vector<std::string> rows;
    for (int r = 0; r < pc_rows(); ++r) rows.push_back(pc_row_text(r));
    return rows;
}

std::vector<std::string> real_rows() {
    std::vector<std::string> rows;
    for (int r = 0; r < pc_rows(); ++r) rows.push_back(pc_real_row_text(r));
    return rows;
}

TEST(Video, DosvWritesReachTheRealScreenOnlyThroughARefresh) {
    pc_config c;
    c.dosv = true;
    pc_start(c);
    const far_addr buffer = get_video_buffer(TEXT_MEMORY);
    ASSERT_FALSE(far_equal(buffer, TEXT_MEMORY));
    put_text(buffer, 2, 10, "HELLO", 0x1F);
    EXPECT_EQ(pc_row_text(2).substr(10, 5), "HELLO");
    EXPECT_EQ(pc_real_row_text(2).substr(10, 5), "     ");

    // The count is in cells, so 3 cells from column 11 copy "ELL" with its attributes. The H and
    // the O stay in the shadow alone, and column 10 keeps the attribute 0x07.
    update_real_screen(cell_address(buffer, 2, 11), 3);
    EXPECT_EQ(pc_real_row_text(2).substr(10, 5), " ELL ");
    EXPECT_EQ(pc_real_cell_attr(2, 11), 0x1F);
    EXPECT_EQ(pc_real_cell_attr(2, 10), 0x07);
    EXPECT_TRUE(pc_faults().empty());
}

TEST(Video, WithoutDosvTheTextMemoryIsTheScreen) {
    pc_start(pc_config{});
    const far_addr buffer = get_video_buffer(TEXT_MEMORY);
    // Without DOS/V the call hands back the address it was given, so writes through it are visible
    // at once.
    ASSERT_TRUE(far_equal(buffer, TEXT_MEMORY));
    put_text(buffer, 0, 0, "SEEN", 0x70);
    EXPECT_EQ(pc_real_row_text(0).substr(0, 4), "SEEN");
    EXPECT_EQ(pc_real_cell_attr(0, 3), 0x70);
    update_real_screen(buffer, 4);  // nothing to do, and no fault
    EXPECT_TRUE(pc_faults().empty());
}

TEST(Video, RefreshingCellsOutsideTheShadowBufferIsAFault) {
    pc_config c;
    c.dosv = true;
    pc_start(c);
    // Under DOS/V the program's buffer lies elsewhere, so the address of the real text memory is
    // not a valid place to refresh from.
    update_real_screen(TEXT_MEMORY, 4);
    EXPECT_EQ(pc_faults().size(), 1u);
}

// The rectangle is top, left, bottom, right, with both ends included: {1, 2, 3, 5} covers rows 1
// to 3 and columns 2 to 5.
struct scroll_case {
    const char* name;
    bool up;
    uint8_t lines;
    screen_rect rect;
    std::vector<std::string> expected;
};

// In "up one", row 1 takes columns 2 to 5 of row 2 and becomes 11222211, while row 3 has them
// blanked. In "clipped to the screen", the corner at 200, 200 is cut back to row 4, column 7,
// which leaves a window of 2 by 2 cells.
const scroll_case SCROLL_CASES[] = {
    {"up one", true, 1, {1, 2, 3, 5}, {"00000000", "11222211", "22333322", "33    33", "44444444"}},
    {"down one",
     false,
     1,
     {1, 2, 3, 5},
     {"00000000", "11    11", "22111122", "33222233", "44444444"}},
    {"zero lines clears",
     true,
     0,
     {1, 2, 3, 5},
     {"00000000", "11    11", "22    22", "33    33", "44444444"}},
    {"more lines than the window clears",
     false,
     5,
     {1, 2, 3, 5},
     {"00000000", "11    11", "22    22", "33    33", "44444444"}},
    {"clipped to the screen",
     true,
     1,
     {3, 6, 200, 200},
     {"00000000", "11111111", "22222222", "33333344", "444444  "}},
    {"whole screen by two",
     true,
     2,
     {0, 0, 4, 7},
     {"22222222", "33333333", "44444444", "        ", "        "}},
};

TEST(Video, ScrollAndClearRegions) {
    for (const bool dosv : {false, true}) {
        for (const scroll_case& test : SCROLL_CASES) {
            SCOPED_TRACE(std::string(test.name) + (dosv ? " (DOS/V)" : ""));
            // Each case starts from fresh rows, so the expected texts do not depend on the order
            // of the table.
            pc_start(small_screen(dosv));
            if (test.up) {
                scroll_window_up(test.lines, 0x4E, test.rect);
            } else {
                scroll_window_down(test.lines, 0x4E, test.rect);
            }
            // The scroll call changes the display and the program's buffer together, so both are
            // checked, under DOS/V without any refresh.
            EXPECT_EQ(real_rows(), test.expected);
            EXPECT_EQ(video_rows(), test.expected);
        }
    }
    pc_start(small_screen(true));
    // Zero lines clears the window. The cleared cells take the given attribute in both buffers,
    // while column 1, outside the window, keeps 0x07.
    scroll_window_up(0, 0x4E, screen_rect{1, 2, 3, 5});
    EXPECT_EQ(pc_real_cell_attr(2, 3), 0x4E);
    EXPECT_EQ(pc_cell_attr(2, 3), 0x4E);
    EXPECT_EQ(pc_real_cell_attr(2, 1), 0x07);
}

TEST(Video, DosvScrollMovesTheRealScreenAsItWasNotTheUnrefreshedShadow) {
    pc_start(small_screen(true));
    const far_addr buffer = get_video_buffer(TEXT_MEMORY);
    put_text(buffer, 2, 0, "XX");  // not refreshed
    // Each buffer is scrolled from its own contents. Copying the shadow to the display instead
    // would make the XX visible without a refresh.
    scroll_window_up(1, 0x07, screen_rect{0, 0, 4, 7});
    EXPECT_EQ(pc_row_text(1), "XX222222");
    EXPECT_EQ(pc_real_row_text(1), "22222222");
}

// The last fields are the expected state after all the modes, and the optional call, have been
// applied.
struct mode_case {
    const char* name;
    bool dosv;
    std::vector<uint8_t> modes;  // set in turn
    bool then_dosv_rows;         // then AX=1118h
    uint8_t mode;
    uint16_t columns, rows;
    uint16_t cursor_shape;
};

// The 1118h call gives 30 rows in modes 03h and 73h under DOS/V but leaves the 40-column mode 1 at
// 25. A DOS/V mode set without DOS/V keeps the mode before it, here 01h.
const mode_case MODE_CASES[] = {
    {"mode 1", false, {0x01}, false, 0x01, 40, 25, 0x0607},
    {"mode 7", false, {0x07}, false, 0x07, 80, 25, 0x0B0C},
    {"mode 12h", false, {0x12}, false, 0x12, 80, 30, 0x0607},
    {"DOS/V mode without DOS/V is ignored", false, {0x01, 0x70}, false, 0x01, 40, 25, 0x0607},
    {"1118h without DOS/V does nothing", false, {0x03}, true, 0x03, 80, 25, 0x0607},
    {"DOS/V mode 3", true, {0x03}, false, 0x03, 80, 25, 0x0607},
    {"DOS/V mode 70h", true, {0x70}, false, 0x70, 80, 30, 0x0607},
    {"DOS/V mode 3 and 1118h", true, {0x03}, true, 0x03, 80, 30, 0x0607},
    {"DOS/V mode 73h and 1118h", true, {0x73}, true, 0x73, 80, 30, 0x0607},
    {"DOS/V mode 1 and 1118h", true, {0x01}, true, 0x01, 40, 25, 0x0607},
};

TEST(Video, ModeSetsReportTheirGeometryInTheBiosDataArea) {
    for (const mode_case& test : MODE_CASES) {
        SCOPED_TRACE(test.name);
        pc_config c = machine_with_dosv_rows(test.dosv);
        // Neither 50 rows nor the cursor shape 0x2000 is expected by any case, so a mode set that
        // failed to update them would be noticed.
        c.rows = 50;
        c.cursor_shape = 0x2000;
        pc_start(c);
        for (const uint8_t mode : test.modes) set_video_mode(mode);
        if (test.then_dosv_rows) set_dosv_text_rows();
        // The first check reads what the BIOS data area tells a program, the second what the
        // machine itself uses; they must agree.
        EXPECT_EQ(reported_geometry(), (bios_geometry{test.mode, test.columns, test.rows}));
        EXPECT_EQ(pc_rows(), test.rows);
        EXPECT_EQ(bios_data_word(BDA_CURSOR_SHAPE), test.cursor_shape);
    }
}

TEST(Video, AModeSetClearsTheScreenUnlessBit7IsSet) {
    pc_config c = small_screen(false);
    c.cursor_row = 3;
    pc_start(c);
    // Mode 3 with bit 7 set keeps the contents. It widens the screen from 8 to 80 columns, so only
    // the first 8 are compared.
    set_video_mode(0x83);
    EXPECT_EQ(pc_real_row_text(0).substr(0, 8), "00000000");
    EXPECT_EQ(get_video_mode().mode, 0x83);
    set_video_mode(0x03);
    // The same mode without bit 7 blanks the full 80 columns and takes the cursor from row 3 back
    // to row 0.
    EXPECT_EQ(pc_real_row_text(0), std::string(80, ' '));
    EXPECT_EQ(get_cursor_position(0).row, 0);
}

TEST(Video, CursorPositionIsKeptPerPage) {
    pc_start(pc_config{});
    set_cursor_position(0, cursor_position{5, 7});
    set_cursor_position(1, cursor_position{9, 2});
    EXPECT_EQ(get_cursor_position(0).row, 5);
    EXPECT_EQ(get_cursor_position(0).column, 7);
    EXPECT_EQ(get_cursor_position(1).row, 9);
    // Page 0's word holds the row in the high byte and the column in the low one, so row 5, column
    // 7 is 0x0507. Setting page 1 has not disturbed it.
    EXPECT_EQ(bios_data_word(0x50), 0x0507);
    set_cursor_shape(CURSOR_HIDDEN);
    EXPECT_EQ(bios_data_word(BDA_CURSOR_SHAPE), CURSOR_HIDDEN);
}

TEST(Video, DacIndexAdvancesAfterEveryThirdByte) {
    pc_start(pc_config{});
    EXPECT_EQ(pc_dac_entry(1), (std::array<uint8_t, 3>{0, 0, 42}));
    write_port(PORT_DAC_WRITE_INDEX, 5);
    // Six bytes fill entries 5 and 6 from a single index write. A component has 6 bits, so 0xFF is
    // kept as 0x3F.
    for (const uint8_t v : {1, 2, 3, 4, 5, 0xFF}) write_port(PORT_DAC_DATA, v);
    EXPECT_EQ(pc_dac_entry(5), (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(pc_dac_entry(6), (std::array<uint8_t, 3>{4, 5, 0x3F}));
    // Reading has its own index port and also moves on after three bytes.
    write_port(PORT_DAC_READ_INDEX, 5);
    std::vector<uint8_t> read;
    for (int i = 0; i < 6; ++i) read.push_back(read_port(PORT_DAC_DATA));
    EXPECT_EQ(read, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0x3F}));
    set_video_mode(0x03);  // the mode set loads the default palette again
    EXPECT_EQ(pc_dac_entry(5), (std::array<uint8_t, 3>{42, 0, 42}));
}

TEST(Video, RetraceComesSeventyTimesASecond) {
    pc_start(pc_config{});
    auto retrace = [] { return (read_port(PORT_INPUT_STATUS) & STATUS_VERTICAL_RETRACE) != 0; };
    auto next_retrace_start = [&] {
        // A retrace already in progress is waited out first. Without this, a second call made
        // during the same retrace would return at once and not at the start of the next one.
        while (retrace()) {
        }
        while (!retrace()) {
        }
        return pc_now_us();
    };
    const uint64_t first = next_retrace_start();
    while (retrace()) {
    }
    // Must be taken before next_retrace_start is called again, while the clock still stands at the
    // end of the first retrace.
    const uint64_t length = pc_now_us() - first;
    const uint64_t second = next_retrace_start();
    const uint64_t tenth = [&] {
        uint64_t t = 0;
        // Eight more starts after the second lead to the tenth, which is 9 periods after the
        // first.
        for (int i = 0; i < 8; ++i) t = next_retrace_start();
        return t;
    }();
    // A seventieth of a second is 14286 us. The tolerance covers the polling step, and measuring
    // over nine periods shows that the error does not add up.
    EXPECT_NEAR(static_cast<double>(second - first), 14286, 3);
    EXPECT_NEAR(static_cast<double>(tenth - first), 9 * 14286, 5);
    EXPECT_GT(length, 30u);
    EXPECT_LT(length, 1000u);
}

TEST(Video, ConsoleOutputIsWrittenAtTheCursorAndScrolls) {
    pc_config c;
    c.columns = 10;
    c.rows = 3;
    c.dosv = true;
    pc_start(c);
    const char text[] = "ab\ncd\tx\a";
    // The size of the array includes the terminating zero, which must not be written.
    write_stderr(text, sizeof text - 1);
    EXPECT_EQ(pc_stderr(), "ab\r\ncd\tx\a");
    EXPECT_EQ(pc_real_row_text(0), "ab        ");
    // The tab moves from column 2 to the next multiple of 8, so x is in column 8 and the cursor
    // ends in column 9. The bell character takes no cell.
    EXPECT_EQ(pc_real_row_text(1), "cd      x ");
    EXPECT_EQ(pc_row_text(1), "cd      x ");
    EXPECT_EQ(get_cursor_position(0).column, 9);
    const char more[] = "\n1\n2\n";
    write_stderr(more, sizeof more - 1);
    // The first newline moves to the bottom row, and each of the other two scrolls by one, so "1"
    // ends in row 0 and "2" in row 1, above an empty row.
    EXPECT_EQ(pc_real_row_text(0), "1         ");
    EXPECT_EQ(pc_real_row_text(1), "2         ");
    EXPECT_EQ(pc_snapshot().bells, 1u);
}

}  // namespace
