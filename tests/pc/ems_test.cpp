// The emulated PC's expanded-memory manager and its four-slot page frame.
#include "platform/ems.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/far_memory.h"
#include "platform/pc/pc_machine.h"

namespace {

// The slot's first byte as the frame shows it.
uint8_t frame_byte(uint16_t frame, uint8_t slot) {
    // With 16 KB pages slot 2 begins at offset 0x8000 and slot 3 at 0xC000, so slots 0 to 3 fit
    // the 16-bit offset; a slot of 4 would wrap round to slot 0.
    return *far_bytes(far_addr{static_cast<uint16_t>(slot * EMS_PAGE_BYTES), frame}, 1);
}

// Marks each of the handle's pages with its own number, through the frame.
void mark_pages(uint16_t handle, uint16_t frame, uint16_t pages) {
    // Pages go round the slots, so page 5 lands in slot 1 and is marked 0x45. With more than four
    // pages the later ones push the earlier ones out of the frame.
    for (uint16_t p = 0; p < pages; ++p) {
        // A failed ASSERT_EQ returns from this helper only; the calling test carries on with pages
        // left unmarked.
        ASSERT_EQ(emm_map(p % 4, p, handle), 0);
        *far_bytes(far_addr{static_cast<uint16_t>(p % 4 * EMS_PAGE_BYTES), frame}, 1) =
            static_cast<uint8_t>(0x40 + p);
    }
}

bool driver_name_found() {
    // Only the segment of the INT 67h vector matters here: the driver's device header starts at
    // offset 0 of that segment and holds its 8-character name at offset 0x0A.
    const far_addr vector = get_interrupt_vector(0x67);
    return std::memcmp(far_bytes(far_addr{0x000A, vector.segment}, 8), "EMMXXXX0", 8) == 0;
}

TEST(Ems, TheDriverIsFoundByItsDeviceName) {
    pc_start(pc_config{});
    EXPECT_TRUE(driver_name_found());
    uint16_t frame = 0;
    EXPECT_EQ(emm_page_frame(&frame), 0);
    EXPECT_EQ(frame, 0xD000);

    pc_config absent;
    absent.ems_present = false;
    // Starting again replaces the first machine, so the driver found above must be gone from the
    // vector too.
    pc_start(absent);
    EXPECT_FALSE(driver_name_found());
    // INT 67h meets an IRET: AH comes back as the function number.
    uint16_t pages = 0;
    EXPECT_EQ(emm_unallocated_pages(&pages), 0x42);
}

TEST(Ems, MappingPageFiveDisplacesPageOneFromSlotOne) {
    pc_config c;
    c.ems_pages = 8;
    pc_start(c);
    uint16_t handle = 0;
    ASSERT_EQ(emm_allocate(8, &handle), 0);
    mark_pages(handle, 0xD000, 8);  // leaves pages 4-7 in slots 0-3

    for (uint8_t slot = 0; slot < 4; ++slot) EXPECT_EQ(frame_byte(0xD000, slot), 0x44 + slot);
    // Page 1 lost slot 1 to page 5 during the marking, so reading 0x41 here shows that its
    // contents outlived the displacement.
    ASSERT_EQ(emm_map(1, 1, handle), 0);
    EXPECT_EQ(frame_byte(0xD000, 1), 0x41);
    ASSERT_EQ(emm_map(1, 5, handle), 0);
    EXPECT_EQ(frame_byte(0xD000, 1), 0x45);
    EXPECT_EQ(frame_byte(0xD000, 0), 0x44);  // the other slots keep their pages
    EXPECT_EQ(frame_byte(0xD000, 3), 0x47);

    // Each page keeps its own bytes while another is shown in its slot.
    const far_addr in_slot2{0x8001, 0xD000};
    // Offset 0x8001 is the second byte of slot 2, which leaves the page marks at 0x8000 untouched.
    ASSERT_EQ(emm_map(2, 2, handle), 0);
    *far_bytes(in_slot2, 1) = 0x22;
    ASSERT_EQ(emm_map(2, 6, handle), 0);
    *far_bytes(in_slot2, 1) = 0x66;
    ASSERT_EQ(emm_map(2, 2, handle), 0);
    EXPECT_EQ(*far_bytes(in_slot2, 1), 0x22);
    ASSERT_EQ(emm_map(2, 6, handle), 0);
    EXPECT_EQ(*far_bytes(in_slot2, 1), 0x66);
}

TEST(Ems, AnEmptySlotShowsNoMemory) {
    pc_start(pc_config{});
    uint16_t handle = 0;
    ASSERT_EQ(emm_allocate(1, &handle), 0);
    // Allocating a page does not map it, so the slot still reads as 0xFF.
    EXPECT_EQ(frame_byte(0xD000, 2), 0xFF);
    ASSERT_EQ(emm_map(2, 0, handle), 0);
    *far_bytes(far_addr{0x8000, 0xD000}, 1) = 0x12;
    // Mapping EMS_NO_PAGE empties the slot and still counts as success. The page stays with its
    // handle, which is why 0x12 is back after the next map.
    ASSERT_EQ(emm_map(2, EMS_NO_PAGE, handle), 0);
    EXPECT_EQ(frame_byte(0xD000, 2), 0xFF);
    ASSERT_EQ(emm_map(2, 0, handle), 0);
    EXPECT_EQ(frame_byte(0xD000, 2), 0x12);
    ASSERT_EQ(emm_release(handle), 0);
    EXPECT_EQ(frame_byte(0xD000, 2), 0xFF);  // a released page leaves the frame
}

TEST(Ems, ErrorsComeBackAsTheDriversStatus) {
    pc_config c;
    c.ems_pages = 4;
    c.ems_handles = 3;  // the system's and two more
    pc_start(c);
    uint16_t a = 0, b = 0, d = 0;
    // The two refusals differ: a request for no pages gives 0x89, and one for more than the 4
    // pages the machine has in total gives 0x87.
    EXPECT_EQ(emm_allocate(0, &a), 0x89);
    EXPECT_EQ(emm_allocate(5, &a), 0x87);
    ASSERT_EQ(emm_allocate(3, &a), 0);
    // Two pages exist in the machine but only one is free after the allocation of 3, so the status
    // is 0x88 and not 0x87.
    EXPECT_EQ(emm_allocate(2, &b), 0x88);
    ASSERT_EQ(emm_allocate(1, &b), 0);
    // Starts at 9 so that the 0 checked below must have been written by the call.
    uint16_t free_pages = 9;
    EXPECT_EQ(emm_unallocated_pages(&free_pages), 0);
    EXPECT_EQ(free_pages, 0);
    EXPECT_EQ(emm_release(b), 0);
    EXPECT_EQ(emm_release(b), 0x83);
    EXPECT_EQ(emm_allocate(1, &b), 0);
    // Pages and handles have both run out by now, and the status is the one for too few free
    // pages.
    EXPECT_EQ(emm_allocate(1, &d), 0x88);
    // The handle owns pages 0 to 2 and the frame has slots 0 to 3, so page 3 and slot 4 are each
    // the first value out of range.
    EXPECT_EQ(emm_map(0, 3, a), 0x8A);
    EXPECT_EQ(emm_map(4, 0, a), 0x8B);
    EXPECT_EQ(emm_map(0, 0, 77), 0x83);
    EXPECT_EQ(emm_set_name(a, "TavO.ExE"), 0);
    EXPECT_EQ(emm_set_name(b, "TavO.ExE"), 0xA1);  // names are unique
    const pc_run_result state = pc_snapshot();
    // The system's own handle is not counted among the open ones.
    EXPECT_EQ(state.ems_handles_open, 2);
    EXPECT_EQ(state.ems_handle_names, (std::vector<std::string>{"TavO.ExE", ""}));
}

TEST(Ems, TheConfiguredFunctionFailsAfterItsSuccesses) {
    pc_config c;
    // Function 44h is the map call. Its first two calls work and each later one here returns 0x80,
    // while allocation and release, being other functions, are unaffected.
    c.ems_fail_function = 0x44;
    c.ems_fail_after = 2;
    pc_start(c);
    uint16_t handle = 0;
    ASSERT_EQ(emm_allocate(4, &handle), 0);
    EXPECT_EQ(emm_map(0, 0, handle), 0);
    EXPECT_EQ(emm_map(1, 1, handle), 0);
    EXPECT_EQ(emm_map(2, 2, handle), 0x80);
    EXPECT_EQ(emm_map(3, 3, handle), 0x80);
    EXPECT_EQ(emm_release(handle), 0);
}

TEST(Ems, ReadingAcrossTheEndOfASlotIsAFault) {
    pc_start(pc_config{});
    // From 0x3FF0, 32 bytes run to 0x4010, so 16 of them lie past the end of slot 0 at 0x4000. The
    // access is recorded as a fault and the test goes on.
    far_bytes(far_addr{0x3FF0, 0xD000}, 32);
    EXPECT_EQ(pc_faults().size(), 1u);
}

}  // namespace
