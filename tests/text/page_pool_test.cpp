// The page pool: where rooms come from (EMS pages, then DOS blocks), how
// they are carved and trimmed, the four-slot mapping, and release.
#include <cstring>
#include <string>

#include "harness/in_process.h"
#include "harness/machine_fixture.h"

namespace {

constexpr uint16_t BIG_ROOM = 16000;  // one room per block

struct pool_fixture : ::testing::Test {
    pc_config config;
    void start() { start_machine(config); }
};

// Writes `text` into a room; the room's page must be mapped.
void fill_room(far_addr room, const char* text) {
    std::memcpy(far_bytes(room, 16), text, std::strlen(text) + 1);
}
std::string room_text(far_addr room) {
    return reinterpret_cast<const char*>(far_bytes(room, 16));
}

TEST_F(pool_fixture, WithoutEmsDriverEveryBlockComesFromDos) {
    config.ems_present = false;
    start();
    pool_page page = 0x1234;
    far_addr first = store_alloc(&page, BIG_ROOM);
    far_addr second = store_alloc(&page, BIG_ROOM);
    ASSERT_FALSE(far_is_none(first));
    ASSERT_FALSE(far_is_none(second));
    EXPECT_EQ(ems_pool.mode, POOL_DOS);
    EXPECT_EQ(ems_pool.frame, 0xFFFF);
    EXPECT_EQ(first.offset, 4);  // after the link to the block before
    EXPECT_NE(first.segment, second.segment);
    EXPECT_EQ(page, 0);  // the pool's block_page, never set without EMS
    fill_room(first, "first");
    fill_room(second, "second");
    // Without a handle the mapping calls reach no driver: a driver call
    // would cost the machine time.
    uint64_t before = pc_now_us();
    saved_map saved;
    ems_save_map(&saved);
    ems_map(page);
    ems_map(5);
    ems_restore_map(&saved);
    EXPECT_EQ(pc_now_us(), before);
    EXPECT_EQ(ems_pool.mapped[1], POOL_NO_PAGE);
    EXPECT_EQ(room_text(first), "first");
    EXPECT_EQ(pc_snapshot().dos_blocks_allocated, 2u);
    store_release();
    EXPECT_EQ(pc_snapshot().dos_blocks_allocated, 0u);
    EXPECT_TRUE(pc_faults().empty());
}

TEST_F(pool_fixture, TwoFreePagesForTenWantedThenDosBlocks) {
    config.ems_pages = 2;
    start();
    ems_pool.pages_wanted = 10;
    pool_page pages[3];
    far_addr rooms[3];
    for (int i = 0; i < 3; ++i) rooms[i] = store_alloc(&pages[i], BIG_ROOM);
    EXPECT_EQ(ems_pool.pages, 2);
    EXPECT_EQ(rooms[0].segment, config.ems_frame);
    EXPECT_EQ(rooms[0].offset, 0x0000);
    EXPECT_EQ(rooms[1].segment, config.ems_frame);
    EXPECT_EQ(rooms[1].offset, 0x4000);
    EXPECT_EQ(pages[0], 0);
    EXPECT_EQ(pages[1], 1);
    EXPECT_NE(rooms[2].segment, config.ems_frame);
    EXPECT_EQ(pages[2], 1);  // a DOS room reports the last EMS page handed out
    EXPECT_EQ(ems_pool.mode, POOL_EMS_FULL);
    EXPECT_EQ(pc_snapshot().ems_handles_open, 1u);
}

// A handle whose pages are used up is followed by another of the pages the
// driver still has free; its pages follow in the next 10000h pool pages, in
// slot order after the first handle's last page, and release gives back both.
TEST_F(pool_fixture, UsedUpHandleIsFollowedByAnotherThenDosBlocks) {
    config.ems_pages = 12;
    start();
    ems_pool.pages_wanted = 5;  // kept to 4, so that its last page is not in slot 0
    pool_page pages[13];
    far_addr rooms[13];
    for (int i = 0; i < 13; ++i) {
        rooms[i] = store_alloc(&pages[i], BIG_ROOM);
        fill_room(rooms[i], ("room " + std::to_string(i)).c_str());
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pages[i], static_cast<pool_page>(i));
    for (int i = 4; i < 12; ++i) EXPECT_EQ(pages[i], 0x10000u + static_cast<pool_page>(i - 4));
    EXPECT_EQ(rooms[4].offset, 0x0000);
    EXPECT_EQ(rooms[4].segment, config.ems_frame);
    EXPECT_NE(rooms[12].segment, config.ems_frame);
    EXPECT_EQ(ems_pool.mode, POOL_EMS_FULL);
    EXPECT_EQ(pc_snapshot().ems_handles_open, 2u);
    // The first handle's last page and the second's first show together.
    ems_map(pages[3]);
    ems_map(pages[4]);
    EXPECT_EQ(room_text(rooms[3]), "room 3");
    EXPECT_EQ(room_text(rooms[4]), "room 4");
    ems_map(pages[0]);
    EXPECT_EQ(room_text(rooms[0]), "room 0");
    store_release();
    EXPECT_EQ(pc_snapshot().ems_handles_open, 0u);
    EXPECT_TRUE(pc_faults().empty());
}

// A driver that refuses the allocation leaves the pool on DOS blocks; one
// that cannot map a new page ends the EMS pages there.
TEST_F(pool_fixture, DriverFailuresFallBackOnDosBlocks) {
    config.ems_fail_function = 0x43;
    start();
    EXPECT_NE(store_alloc(nullptr, BIG_ROOM).segment, config.ems_frame);
    EXPECT_EQ(ems_pool.mode, POOL_DOS);
    EXPECT_EQ(ems_pool.frame, 0xFFFF);

    config.ems_fail_function = 0x44;
    config.ems_fail_after = 2;
    start();
    far_addr rooms[3];
    for (far_addr& room : rooms) room = store_alloc(nullptr, BIG_ROOM);
    EXPECT_EQ(rooms[1].segment, config.ems_frame);
    EXPECT_NE(rooms[2].segment, config.ems_frame);
    EXPECT_EQ(ems_pool.mode, POOL_EMS_FULL);
    EXPECT_EQ(ems_pool.next_page, 2);
}

TEST_F(pool_fixture, HandleAsksForNoMoreThanWantedAndIsNamed) {
    config.ems_pages = 64;
    config.files.push_back({"C:\\BIG.TXT", std::string(3 * 1024 + 5, 'x')});
    start();
    ems_set_name("TavO.ExE");
    plan_ems_pages(stream_open("BIG.TXT"));
    // Sixteen bytes of store for each byte of the file, in 16 KB pages, plus four.
    EXPECT_EQ(ems_pool.pages_wanted, 3 + 4);
    store_alloc(nullptr, 10);
    EXPECT_EQ(ems_pool.pages, 7);
    pc_run_result state = pc_snapshot();
    ASSERT_EQ(state.ems_handle_names.size(), 1u);
    EXPECT_EQ(state.ems_handle_names[0], "TavO.ExE");
}

TEST_F(pool_fixture, RoomOfExactlyLeftFitsOneMoreByteTakesANewBlock) {
    config.ems_present = false;
    start();
    far_addr first = store_alloc(nullptr, 100);
    uint16_t left = ems_pool.left;
    EXPECT_EQ(left, POOL_DOS_BLOCK_ROOM - 100);
    far_addr exact = store_alloc(nullptr, left);
    EXPECT_EQ(exact.segment, first.segment);
    EXPECT_EQ(exact.offset, first.offset + 100);
    EXPECT_EQ(ems_pool.left, 0);
    far_addr next = store_alloc(nullptr, 1);
    EXPECT_NE(next.segment, first.segment);
}

TEST_F(pool_fixture, GiveBackTrimsTheLastRoomButNeverMoreThanUsed) {
    config.ems_present = false;
    start();
    far_addr room = store_alloc(nullptr, 100);
    store_give_back(60);
    far_addr after = store_alloc(nullptr, 10);
    EXPECT_EQ(after.offset, room.offset + 40);
    ems_pool_rec before = ems_pool;
    store_give_back(ems_pool.used + 1);
    EXPECT_EQ(ems_pool.used, before.used);
    EXPECT_EQ(ems_pool.left, before.left);
    EXPECT_TRUE(far_equal(ems_pool.cursor, before.cursor));
}

TEST_F(pool_fixture, ReleaseIsSafeAnyTimeAndTheNextAllocationStartsAfresh) {
    start();
    store_release();  // before anything was allocated
    EXPECT_EQ(ems_pool.mode, POOL_UNSET);
    store_alloc(nullptr, BIG_ROOM);
    EXPECT_EQ(ems_pool.mode, POOL_EMS);
    uint16_t first_handle = ems_pool.handles[0];
    store_release();
    store_release();
    EXPECT_EQ(ems_pool.mode, POOL_UNSET);
    EXPECT_EQ(pc_snapshot().ems_handles_open, 0u);
    EXPECT_EQ(ems_pool.mapped[0], POOL_NO_PAGE);

    pool_page page = 99;
    far_addr room = store_alloc(&page, BIG_ROOM);
    EXPECT_EQ(ems_pool.mode, POOL_EMS);
    EXPECT_EQ(page, 0);  // the fresh handle's first page
    EXPECT_EQ(room.segment, config.ems_frame);
    EXPECT_EQ(pc_snapshot().ems_handles_open, 1u);
    (void)first_handle;
    EXPECT_TRUE(pc_faults().empty());
}

TEST_F(pool_fixture, ExitHandlerReleasesThePool) {
    start();
    store_alloc(nullptr, BIG_ROOM);
    EXPECT_EQ(pc_snapshot().ems_handles_open, 1u);
    EXPECT_EQ(run_until_end([] { program_exit(0); }), pc_end::exited);
    EXPECT_EQ(pc_snapshot().ems_handles_open, 0u);
}

// Page p is always shown in slot p mod 4: pages 4 to 7 are visible together,
// and page 5 displaces page 1.
TEST_F(pool_fixture, FourSlotMappingAndItsSaveAndRestore) {
    start();
    far_addr rooms[8];
    pool_page pages[8];
    for (int i = 0; i < 8; ++i) {
        rooms[i] = store_alloc(&pages[i], BIG_ROOM);
        ASSERT_EQ(pages[i], i);
        fill_room(rooms[i], ("page " + std::to_string(i)).c_str());
    }
    EXPECT_TRUE(far_equal(rooms[5], rooms[1]));  // the same slot of the frame
    for (int i = 4; i < 8; ++i) EXPECT_EQ(room_text(rooms[i]), "page " + std::to_string(i));

    saved_map saved;
    ems_save_map(&saved);
    ems_map(1);
    EXPECT_EQ(room_text(rooms[1]), "page 1");
    EXPECT_EQ(room_text(rooms[4]), "page 4");
    ems_restore_map(&saved);
    EXPECT_EQ(room_text(rooms[5]), "page 5");
    EXPECT_EQ(ems_map(POOL_NO_PAGE), 0);
}

// When DOS refuses a block the room is none; the text ends at the last line
// that could be stored, is marked as ending short (the count shows it as
// soon as idle loading stops), and a walk to the end stops there.
TEST_F(pool_fixture, MemoryExhaustedEndsTheTextShortAndMarked) {
    config.ems_present = false;
    config.memory_block_limit = 2 * 16400;
    std::string data;
    for (int i = 0; i < 5000; ++i) data += "a line of text\n";
    config.files.push_back({"C:\\DOC.TXT", data});
    start();
    file_rec file = file_for(stream_open("DOC.TXT"), "DOC.TXT");
    view_rec view{};
    view.file = &file;
    ASSERT_EQ(open_view(&view, open_kind::newly_opened), 0);
    load_while_idle(&file);  // returns once nothing more can be stored
    EXPECT_TRUE(pos_is_none(file.last_line));
    EXPECT_EQ(file.ends_short, 1);
    EXPECT_GT(file.line_count, 100u);
    EXPECT_LT(file.line_count, 5000u);
    std::string status = pc_row_text(24);
    EXPECT_EQ(status.substr(0, 7), "DOC.TXT");
    EXPECT_EQ(status.substr(7, 60), std::string(60, ' '));
    EXPECT_EQ(status.substr(status.rfind('/')), "/" + std::to_string(file.line_count) + "+ ");
    EXPECT_TRUE(pc_stderr().empty());

    const line_number count = file.line_count;
    while (step_down(&view) == 0) {
    }
    EXPECT_EQ(file.line_count, count);
    EXPECT_EQ(view.top_line + 23, count + 1);  // the last stored line is at the bottom
    EXPECT_EQ(stored_text(view.bottom), "a line of text\x0c");
}

TEST_F(pool_fixture, NotEvenTheFirstLineFailsOpenView) {
    config.ems_present = false;
    config.memory_block_limit = 0;
    config.files.push_back({"C:\\DOC.TXT", "abc\n"});
    start();
    file_rec file = file_for(stream_open("DOC.TXT"), "DOC.TXT");
    view_rec view{};
    view.file = &file;
    EXPECT_EQ(open_view(&view, open_kind::newly_opened), 1);
}

}  // namespace
