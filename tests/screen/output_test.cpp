// The output primitives: cells, glyphs, double-byte characters, refresh of
// the real screen under DOS/V, bars and numbers.
#include <functional>
#include <string>

#include "harness/machine_fixture.h"
#include "platform/video.h"

namespace {

struct output_fixture : ::testing::TestWithParam<bool> {
    void SetUp() override {
        pc_config config;
        config.dosv = GetParam();
        start_machine(config);
    }
    bool dosv() const { return GetParam(); }
};

TEST_P(output_fixture, PutStringCountsCellsAndRefreshesThem) {
    EXPECT_EQ(put_string(3, 2, "", 0x1E), 0);
    EXPECT_EQ(pc_row_text(2), std::string(80, ' '));

    // Under DOS/V 82h A0h is one double-byte character; without, two bytes.
    EXPECT_EQ(put_string(3, 2, "ab\x82\xa0", 0x1E), 4);
    EXPECT_EQ(pc_row_text(2).substr(3, 5), "ab\x82\xa0 ");
    for (int column = 3; column < 7; ++column) EXPECT_EQ(pc_cell_attr(2, column), 0x1E);
    EXPECT_EQ(pc_real_row_text(2), pc_row_text(2));  // refreshed in both modes
}

TEST_P(output_fixture, ControlCodesComeFromTheGlyphTable) {
    set_glyph(0x0C, 0x19, 0x0E);
    EXPECT_EQ(put_string(0, 0, "x\x0c\x01", 0x07), 3);
    EXPECT_EQ(pc_row_text(0).substr(0, 3), std::string("x\x19\0", 3));
    EXPECT_EQ(pc_cell_attr(0, 1), 0x0E);  // the glyph's attribute, not the caller's
    EXPECT_EQ(pc_cell_attr(0, 2), 0x00);  // never set: a black blank

    glyph_entry before[32];
    std::copy(std::begin(glyph_table), std::end(glyph_table), before);
    set_glyph(0x20, '*', 0x4F);
    set_glyph(0xFF0C, '*', 0x4F);
    EXPECT_TRUE(std::equal(
        std::begin(before), std::end(before), std::begin(glyph_table),
        [](glyph_entry a, glyph_entry b) { return a.glyph == b.glyph && a.attr == b.attr; }));
}

// A lead byte is followed by its second byte whatever that is; one just
// before the terminator is one cell, and nothing after the terminator is read.
TEST_P(output_fixture, LeadByteAtTheEndOfTheString) {
    const char text[] = "a\x82\0Z";
    EXPECT_EQ(put_string(0, 1, text, 0x07), 2);
    EXPECT_EQ(pc_row_text(1).substr(0, 3), "a\x82 ");
    if (dosv()) {
        EXPECT_EQ(put_string(0, 3, "\x82\x0c", 0x07), 2);  // the second byte skips the table
        EXPECT_EQ(pc_row_text(3).substr(0, 2), "\x82\x0c");
    }
}

TEST_P(output_fixture, NoRefreshBitLeavesTheRealScreenUntilRefreshCells) {
    EXPECT_EQ(put_string(10, 5, "hidden", ATTR_NO_REFRESH | 0x07), 6);
    EXPECT_EQ(pc_row_text(5).substr(10, 6), "hidden");
    std::string real_before = pc_real_row_text(5);
    EXPECT_EQ(real_before.substr(10, 6), dosv() ? "      " : "hidden");
    refresh_cells(10, 5, 3);
    EXPECT_EQ(pc_real_row_text(5).substr(10, 6), dosv() ? "hid   " : "hidden");
}

TEST_P(output_fixture, PutBarWritesMiddleCountPlusTwoCells) {
    put_bar(2, 4, 14, 0x1EC9, 0x1ECD, 0x1EBB, 0);
    std::string row = pc_row_text(4);
    EXPECT_EQ(row.substr(1, 18), " \xc9" + std::string(14, '\xcd') + "\xbb ");
    EXPECT_EQ(pc_cell_attr(4, 17), 0x1E);
    EXPECT_EQ(pc_real_row_text(4), dosv() ? std::string(80, ' ') : row);
    refresh_cells(0, 4, 80);
    put_bar(2, 6, 14, 0x1EC9, 0x1ECD, 0x1EBB, 1);
    EXPECT_EQ(pc_real_row_text(6), pc_row_text(6));
}

TEST_P(output_fixture, SaveAndRestoreCellsRoundTrip) {
    put_string(0, 7, "keep me", 0x2F);
    uint8_t saved[160];
    save_cells(saved, 80, 7 * 80);
    put_string(0, 7, "gone   ", 0x07);
    restore_cells(saved, 80, 7 * 80);
    EXPECT_EQ(pc_real_row_text(7).substr(0, 7), "keep me");
    EXPECT_EQ(pc_real_cell_attr(7, 0), 0x2F);
}

// The machine's cell calls keep to the screen's edge themselves: a run is
// cut at the screen's last cell, and one that starts past it changes no
// byte of the video buffer after the screen.
TEST_P(output_fixture, CellCallsEndAtTheScreensLastCell) {
    const uint32_t last = 80 * 25 - 1;
    const far_addr after_screen = far_add(get_video_buffer(TEXT_MEMORY), (last + 1) * 2);
    const std::string outside_before(reinterpret_cast<const char*>(far_bytes(after_screen, 16)),
                                     16);
    auto outside = [&] {
        return std::string(reinterpret_cast<const char*>(far_bytes(after_screen, 16)), 16);
    };
    const uint8_t text[] = {'a', 'b', 'c'};
    const uint8_t saved[16] = {'s', 0x2F, 't', 0x2F, 'u', 0x2F};
    struct edge_case {
        const char* what;
        std::function<void(uint32_t)> call;  // given the run's first cell
        char shown;                          // the last cell's character after a run from it
        uint8_t attr;
    };
    const edge_case cases[] = {
        {"text", [&](uint32_t at) { put_text_cells(at, text, 3, 0x1E); }, 'a', 0x1E},
        {"glyphs", [](uint32_t at) { put_glyph_cells(at, '\xcd', 8, 0x4F); }, '\xcd', 0x4F},
        {"attributes", [](uint32_t at) { set_cell_attributes(at, 8, 0x31); }, '\xcd', 0x31},
        {"restored cells", [&](uint32_t at) { restore_screen_cells(saved, at, 3); }, 's', 0x2F},
    };
    for (const edge_case& c : cases) {
        c.call(last);
        EXPECT_EQ(pc_row_text(24)[79], c.shown) << c.what;
        EXPECT_EQ(pc_cell_attr(24, 79), c.attr) << c.what;
        c.call(last + 1);
        c.call(last + 40);
        EXPECT_EQ(outside(), outside_before) << c.what;
    }
    uint8_t copy[8] = {};
    save_screen_cells(copy, last, 4);
    EXPECT_EQ(copy[0], 's');
    EXPECT_EQ(copy[2], 0) << "only the screen's cells are copied";
}

INSTANTIATE_TEST_SUITE_P(BothModes, output_fixture, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "DosV" : "Us";
                         });

TEST(FormatUnsigned, DigitsAndTheAddressOfTheTerminator) {
    struct number_case {
        uint32_t value;
        const char* digits;
    };
    for (number_case c : {number_case{0, "0"},
                          {7, "7"},
                          {65535, "65535"},
                          {100000, "100000"},
                          {4294967295u, "4294967295"}}) {
        char buffer[12];
        std::memset(buffer, 'x', sizeof buffer);
        char* end = format_unsigned(c.value, buffer);
        EXPECT_STREQ(buffer, c.digits);
        EXPECT_EQ(end, buffer + std::strlen(c.digits));
    }
}

}  // namespace
