// Taking the screen over and giving it back: mode, cells, cursor and
// palette, the restore_screen flag, the lead-byte table and the DOS/V rows.
#include "platform/video.h"

#include <array>
#include <string>

#include "harness/machine_fixture.h"
#include "platform/bios.h"

namespace {

using rgb = std::array<uint8_t, 3>;
constexpr rgb USER_BLACK{1, 2, 3}, USER_BLUE{4, 5, 6}, USER_GREY{7, 8, 9};
constexpr rgb PROGRAM_BLUE{0, 0, 40};

pc_config screen_found_at_start(bool dosv) {
    pc_config config;
    config.dosv = dosv;
    config.cursor_shape = 0x0607;
    config.cursor_row = 5;
    config.cursor_column = 7;
    config.initial_rows = {"C:\\>dir", "", "the user's screen"};
    config.palette = std::vector<rgb>(9, rgb{});
    config.palette[0] = USER_BLACK;
    config.palette[1] = USER_BLUE;
    config.palette[8] = USER_GREY;
    return config;
}

void write_dac(uint8_t entry, rgb colour) {
    write_port(PORT_DAC_WRITE_INDEX, entry);
    for (uint8_t part : colour) write_port(PORT_DAC_DATA, part);
}

void scribble_over_the_screen() {
    for (uint16_t row = 0; row < 25; ++row) put_string(0, row, "pager was here", 0x4F);
    set_cursor_position(0, cursor_position{20, 30});
}

struct video_fixture : ::testing::TestWithParam<bool> {
    bool dosv() const { return GetParam(); }
};

TEST_P(video_fixture, EnterHidesTheCursorAndLeaveGivesEverythingBack) {
    start_machine(screen_found_at_start(dosv()));  // video_enter
    EXPECT_EQ(bios_data_word(BDA_CURSOR_SHAPE), CURSOR_HIDDEN);
    EXPECT_EQ(saved_cursor_shape, 0x0607);
    EXPECT_EQ(program_mode, 3);
    EXPECT_EQ(screen_cols, 80);
    EXPECT_EQ(screen_rows, 25);
    EXPECT_EQ(is_dosv(), dosv());
    EXPECT_EQ(is_lead_byte(0x82), dosv());
    EXPECT_FALSE(is_lead_byte(-1));

    scribble_over_the_screen();
    write_dac(1, PROGRAM_BLUE);  // as option -B does
    set_video_mode(0x01);        // a mode the pager left behind
    video_leave();

    EXPECT_EQ(get_video_mode().mode, 3);
    EXPECT_EQ(pc_real_row_text(0).substr(0, 8), "C:\\>dir ");
    EXPECT_EQ(pc_real_row_text(2).substr(0, 17), "the user's screen");
    EXPECT_EQ(pc_real_cell_attr(2, 0), 0x07);
    EXPECT_EQ(get_cursor_position(0).row, 5);
    EXPECT_EQ(get_cursor_position(0).column, 7);
    EXPECT_EQ(bios_data_word(BDA_CURSOR_SHAPE), 0x0607);
    EXPECT_EQ(pc_dac_entry(0), USER_BLACK);
    EXPECT_EQ(pc_dac_entry(1), USER_BLUE);
    EXPECT_EQ(pc_dac_entry(8), USER_GREY);
    EXPECT_TRUE(pc_faults().empty());
}

// After a DOS command the pager's own palette comes back, and the user's
// goes back again at the end; a command that leaves mode and rows as they
// were makes the return set no mode.
TEST_P(video_fixture, PaletteOfTheOptionsSurvivesADosCommand) {
    start_machine(screen_found_at_start(dosv()));
    write_dac(1, PROGRAM_BLUE);
    put_string(0, 0, "pager screen", 0x07);
    video_leave();  // the command runs
    EXPECT_EQ(pc_dac_entry(1), USER_BLUE);
    put_string(0, 0, "command output", 0x07);
    video_enter();  // back from the command
    EXPECT_EQ(pc_dac_entry(1), PROGRAM_BLUE);
    EXPECT_EQ(pc_real_row_text(0).substr(0, 14), "command output");  // no mode set
    video_leave();
    EXPECT_EQ(pc_dac_entry(1), USER_BLUE);
    EXPECT_EQ(pc_real_row_text(0).substr(0, 14), "command output");
}

// After the usage text or an option error the screen stays as it is; the
// cursor shape and the palette are given back all the same.
TEST_P(video_fixture, WithoutRestoreScreenOnlyCursorShapeAndPaletteComeBack) {
    start_machine(screen_found_at_start(dosv()));
    scribble_over_the_screen();
    write_dac(1, PROGRAM_BLUE);
    restore_screen = 0;
    video_leave();
    EXPECT_EQ(pc_real_row_text(2).substr(0, 14), "pager was here");
    EXPECT_EQ(get_cursor_position(0).row, 20);
    EXPECT_EQ(bios_data_word(BDA_CURSOR_SHAPE), 0x0607);
    EXPECT_EQ(pc_dac_entry(1), USER_BLUE);
}

// A DOS command that leaves 25 rows behind a 50-row pager screen: the
// return sets the mode again and, under DOS/V only, asks for DOS/V's rows.
TEST_P(video_fixture, ReturnToFewerRowsSetsTheModeAgain) {
    pc_config config = screen_found_at_start(dosv());
    config.rows = 50;
    config.dosv_rows = 50;
    start_machine(config);
    EXPECT_EQ(screen_rows, 50);
    video_leave();
    set_video_mode(3);  // the command leaves a 25-row screen
    ASSERT_EQ(bios_last_row() + 1, 25);
    video_enter();
    EXPECT_EQ(screen_rows, dosv() ? 50 : 25);
    EXPECT_EQ(bios_last_row() + 1, screen_rows);
}

INSTANTIATE_TEST_SUITE_P(BothModes, video_fixture, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "DosV" : "Us";
                         });

TEST(VideoSetup, NoHeapForTheCellsSavesAndRestoresNoneOfThem) {
    pc_config config = screen_found_at_start(false);
    config.heap_limit = 0;
    start_machine(config);
    EXPECT_EQ(bios_data_word(BDA_CURSOR_SHAPE), CURSOR_HIDDEN);
    scribble_over_the_screen();
    video_leave();
    EXPECT_EQ(pc_real_row_text(2).substr(0, 14), "pager was here");
    EXPECT_EQ(get_cursor_position(0).row, 20);
    EXPECT_EQ(bios_data_word(BDA_CURSOR_SHAPE), 0x0607);
}

}  // namespace
