// Far memory on the host: blocks, the EMS page frame that really switches
// banks, the driver the pool detects, and the memory cap.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_memory.h"
#include "platform/host/host_machine.h"

namespace {

constexpr uint64_t MIB = 1024 * 1024;

class HostMemory : public testing::Test {
  protected:
    void SetUp() override { host_machine_start_capture(display_charset::us); }
};

TEST_F(HostMemory, BlocksAreSeparateAndReachedThroughTheirSegment) {
    far_addr a = dos_alloc(1024);
    far_addr b = dos_alloc(1024);
    ASSERT_FALSE(far_is_none(a));
    ASSERT_FALSE(far_is_none(b));
    EXPECT_NE(a.segment, b.segment);
    EXPECT_EQ(a.offset, 0);
    std::memset(far_bytes(a, 16384), 0xAA, 16384);
    std::memset(far_bytes(b, 16384), 0xBB, 16384);
    EXPECT_EQ(*far_bytes(far_add(a, 16383), 1), 0xAA);
    EXPECT_EQ(*far_bytes(far_add(b, 5000), 1), 0xBB);
    // The bytes from an address run on to the end of the block.
    EXPECT_EQ(far_bytes(far_add(a, 16000), 384) + 383, far_bytes(far_add(a, 16383), 1));
    dos_free(a);
    far_addr c = dos_alloc(1024);
    EXPECT_EQ(c.segment, a.segment) << "a freed segment is handed out again";
}

TEST_F(HostMemory, ThePageFrameShowsThePagesMappedIntoIt) {
    uint16_t frame = 0, handle = 0, pages = 0;
    ASSERT_EQ(emm_page_frame(&frame), 0);
    ASSERT_EQ(emm_unallocated_pages(&pages), 0);
    EXPECT_GT(pages, 8);
    ASSERT_EQ(emm_allocate(8, &handle), 0);
    auto slot = [frame](uint8_t s, uint16_t offset) {
        return far_bytes(far_addr{static_cast<uint16_t>(s * EMS_PAGE_BYTES + offset), frame}, 1);
    };
    for (uint16_t page = 0; page < 8; ++page) {
        ASSERT_EQ(emm_map(page % 4, page, handle), 0);
        *slot(page % 4, 100) = static_cast<uint8_t>(0x10 + page);
    }
    // Pages 4 to 7 are visible together; page 1 comes back into slot 1 in place of 5.
    for (uint8_t s = 0; s < 4; ++s) EXPECT_EQ(*slot(s, 100), 0x14 + s);
    ASSERT_EQ(emm_map(1, 1, handle), 0);
    EXPECT_EQ(*slot(1, 100), 0x11);
    ASSERT_EQ(emm_map(1, 5, handle), 0);
    EXPECT_EQ(*slot(1, 100), 0x15);

    EXPECT_EQ(emm_map(1, 8, handle), 0x8A) << "no such logical page";
    EXPECT_EQ(emm_map(4, 0, handle), 0x8B) << "no such slot";
    EXPECT_EQ(emm_map(0, 0, handle + 1), 0x83) << "no such handle";
    EXPECT_EQ(emm_set_name(handle, "TavO.ExE"), 0);
    ASSERT_EQ(emm_map(2, EMS_NO_PAGE, handle), 0);
    EXPECT_NE(*slot(2, 100), 0x16) << "an unmapped slot shows none of the pages";
    EXPECT_EQ(emm_release(handle), 0);
    EXPECT_NE(*slot(1, 100), 0x15) << "released pages are no longer shown";
    EXPECT_EQ(emm_release(handle), 0x83);
}

TEST_F(HostMemory, TheDriverIsFoundByItsNameBehindVector67h) {
    far_addr vector = get_interrupt_vector(0x67);
    const uint8_t* name = far_bytes(far_addr{0x000A, vector.segment}, 8);
    EXPECT_EQ(std::memcmp(name, "EMMXXXX0", 8), 0);
    // The interrupt table itself is low memory, as on the PC.
    const uint8_t* entry = far_bytes(far_addr{0x67 * 4, 0}, 4);
    EXPECT_EQ(entry[2] | entry[3] << 8, vector.segment);
}

TEST_F(HostMemory, BlocksPagesAndHeapShareTheCap) {
    memory_start(1 * MIB);
    uint16_t pages = 0;
    emm_unallocated_pages(&pages);
    EXPECT_EQ(pages, 64);
    uint16_t handle = 0;
    ASSERT_EQ(emm_allocate(32, &handle), 0);
    int blocks = 0;
    while (!far_is_none(dos_alloc(1024))) ++blocks;
    EXPECT_EQ(blocks, 32);
    EXPECT_EQ(heap_alloc(100), nullptr);
    // Past the cap, pages come from the spill file and take nothing of it.
    emm_unallocated_pages(&pages);
    EXPECT_EQ(pages, 0xFFFF);
    uint16_t spilled = 0;
    ASSERT_EQ(emm_allocate(600, &spilled), 0);
    EXPECT_EQ(heap_alloc(100), nullptr);
    EXPECT_EQ(emm_release(handle), 0);
    void* block = heap_alloc(100);
    EXPECT_NE(block, nullptr);
    heap_free(block);
    EXPECT_EQ(emm_release(spilled), 0);
}

// A spilled handle's pages keep what was written into them, also after
// many other pages were shown since and its chunk was let go of.
TEST_F(HostMemory, SpilledPagesKeepTheirBytes) {
    memory_start(0);
    // 64 MiB, twice what stays resident, then handles that end inside a
    // stripe of the spill, so that the next one starts in a new stripe.
    const uint16_t sizes[] = {4096, 1000, 300};
    uint16_t handles[3] = {};
    const far_addr slot{0, SEGMENT_EMS_FRAME};
    auto tag = [](uint32_t h, uint32_t page) { return h << 16 | page; };
    for (uint32_t h = 0; h < 3; ++h) {
        ASSERT_EQ(emm_allocate(sizes[h], &handles[h]), 0);
        for (uint16_t page = 0; page < sizes[h]; ++page) {
            ASSERT_EQ(emm_map(0, page, handles[h]), 0);
            const uint32_t value = tag(h, page);
            std::memcpy(far_bytes(slot, sizeof value), &value, sizeof value);
        }
    }
    for (uint32_t h = 0; h < 3; ++h) {
        for (uint16_t page = 0; page < sizes[h]; page += 97) {
            ASSERT_EQ(emm_map(0, page, handles[h]), 0);
            uint32_t kept = 0;
            std::memcpy(&kept, far_bytes(slot, sizeof kept), sizeof kept);
            EXPECT_EQ(kept, tag(h, page)) << "handle " << h << " page " << page;
        }
    }
    for (uint16_t handle : handles) EXPECT_EQ(emm_release(handle), 0);
}

// Spilled pages count against the pager's limit on the disk: a page past
// it is refused, as on a full disk, and all of it is given back with the
// last spilled handle. A store is past the cap once a spilled page was shown.
TEST_F(HostMemory, SpilledPagesStayWithinTheLimitOnTheDisk) {
    memory_start(0);
    constexpr uint64_t LIMIT = 3 * MIB;
    disk_start(LIMIT);
    uint16_t handle = 0;
    ASSERT_EQ(emm_allocate(1000, &handle), 0);
    EXPECT_FALSE(memory_past_cap());
    uint16_t page = 0;
    while (page < 1000 && emm_map(0, page, handle) == 0) ++page;
    EXPECT_EQ(page, LIMIT / EMS_PAGE_BYTES);
    EXPECT_EQ(disk_in_use(), LIMIT);
    EXPECT_TRUE(memory_past_cap());
    EXPECT_EQ(emm_release(handle), 0);
    EXPECT_EQ(disk_in_use(), 0u);
    EXPECT_FALSE(memory_past_cap());
    disk_start(UINT64_MAX);
}

// Every segment that is not the machine's own can hold a block: with 16 KB
// blocks that is about a gigabyte besides the EMS pages.
TEST_F(HostMemory, AboutSixtyFiveThousandBlocksCanBeHeld) {
    memory_start(4096 * MIB);
    std::vector<far_addr> blocks;
    for (;;) {
        far_addr block = dos_alloc(1);
        if (far_is_none(block)) break;
        blocks.push_back(block);
    }
    EXPECT_EQ(blocks.size(), 65536u - SEGMENT_FIRST_BLOCK - 3);
    for (far_addr block : blocks) dos_free(block);
    EXPECT_EQ(memory_in_use(), 0u);
}

}  // namespace
