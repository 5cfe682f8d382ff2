// Loading while the user is idle: one line between two looks at the
// keyboard, the count growing on the status row, a held conversion key
// pausing it, and the EMS mapping given back as it was.
#include <string>

#include "common/keymap.h"
#include "harness/machine_fixture.h"
#include "platform/keyboard.h"

namespace {

constexpr uint8_t SCAN_SPACE = 0x39;

struct idle_fixture : ::testing::Test {
    pc_config config;
    file_rec file{};
    view_rec view{};

    void SetUp() override {
        std::string data;
        for (int i = 1; i <= 3000; ++i) data += std::string(60, 'a' + i % 26) + "\n";
        config.files.push_back({"C:\\DOC.TXT", data});
        // The user presses a key long after the whole file could be loaded.
        config.keys.push_back({2000000, SCAN_SPACE, ' ', false, false});
        config.keys.push_back({2050000, SCAN_SPACE, ' ', true, false});
        start_machine(config);
        file = file_for(stream_open("DOC.TXT"), "DOC.TXT");
        view.file = &file;
        ASSERT_EQ(open_view(&view, open_kind::newly_opened), 0);
        ASSERT_EQ(file.line_count, 24u);
    }
    void TearDown() override {
        key_down[SCAN_CONVERT] = 0;
        key_down[SCAN_NO_CONVERT] = 0;
    }
};

TEST_F(idle_fixture, HeldConversionKeysPauseLoading) {
    for (uint8_t scan : {SCAN_CONVERT, SCAN_NO_CONVERT}) {
        key_down[scan] = 1;
        load_while_idle(&file);
        key_down[scan] = 0;
        EXPECT_EQ(file.line_count, 24u);
    }
}

TEST_F(idle_fixture, LoadsEverythingUntilAKeyWaitsAndRestoresTheMapping) {
    saved_map before;
    ems_save_map(&before);
    load_while_idle(&file);
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(file.line_count, 3000u);
    EXPECT_GT(ems_pool.next_page, 4);  // the loader wandered past the four slots
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(ems_pool.mapped[slot], before.page[slot]);
    EXPECT_EQ(stored_text(view.top), std::string(60, 'b') + "\x0c");
    EXPECT_EQ(pc_real_row_text(24).substr(72), "1/ 3000 ");
}

}  // namespace
