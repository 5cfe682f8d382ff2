// The page pool: 16 KB blocks of expanded memory, then of conventional
// memory, carved into rooms for stored lines, and the four-slot EMS mapping.
#include "text/page_pool.h"

#include <cstring>
#include <array>  // std::size, without <iterator>'s C library

#include "platform/dos.h"
#include "platform/ems.h"

namespace {

constexpr uint16_t POOL_NO_FRAME = 0xFFFF;
constexpr uint16_t POOL_ALL_PAGES = 0xFFFF;
constexpr uint8_t POOL_HANDLE_BIT = 0x02;
constexpr uint16_t DOS_BLOCK_PARAGRAPHS = POOL_BLOCK_BYTES / 16;
constexpr uint16_t BLOCK_LINK_BYTES = POOL_BLOCK_BYTES - POOL_DOS_BLOCK_ROOM;
static_assert(BLOCK_LINK_BYTES == 4);

// Where each of the four slots lies inside the page frame.
constexpr uint16_t slot_offset[EMS_SLOTS] = {0x0000, 0x4000, 0x8000, 0xC000};
static_assert(std::size(slot_offset) == 4);

// The name of the driver's device, at offset 0Ah of its header.
constexpr char EMM_DEVICE_NAME[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
constexpr uint16_t EMM_NAME_OFFSET = 0x0A;

constexpr ems_pool_rec INITIAL_POOL{
    .mode = POOL_UNSET,
    .frame = POOL_NO_FRAME,
    .pages = 0,
    .handle_count = 0,
    .handles = {},
    .next_page = 0,
    .pages_wanted = POOL_ALL_PAGES,
    .cursor = FAR_NONE,
    .used = 0,
    .left = 0,
    .handle_name = {'E', 'M', 'S', '-', 'S', 'B', 'R', 'K'},
    .mapped = {POOL_NO_PAGE, POOL_NO_PAGE, POOL_NO_PAGE, POOL_NO_PAGE},
    .blocks = FAR_NONE,
    .exit_hook_pending = 1,
    .block_page = 0,
};

bool handle_held() {
    return (ems_pool.mode & POOL_HANDLE_BIT) != 0;
}

// The link word pair at the start of a conventional block: the block taken
// before it.
far_addr read_block_link(far_addr block) {
    const uint8_t* bytes = far_bytes(block, BLOCK_LINK_BYTES);
    return far_addr{static_cast<uint16_t>(bytes[0] | bytes[1] << 8),
                    static_cast<uint16_t>(bytes[2] | bytes[3] << 8)};
}

void write_block_link(far_addr block, far_addr link) {
    uint8_t* bytes = far_bytes(block, BLOCK_LINK_BYTES);
    bytes[0] = static_cast<uint8_t>(link.offset);
    bytes[1] = static_cast<uint8_t>(link.offset >> 8);
    bytes[2] = static_cast<uint8_t>(link.segment);
    bytes[3] = static_cast<uint8_t>(link.segment >> 8);
}

// One more handle of up to `wanted` pages, its pages starting at the next
// multiple of 10000h pool pages; false when the driver has none to give.
bool take_handle(uint16_t wanted) {
    if (ems_pool.handle_count >= POOL_HANDLES_MOST) return false;
    uint16_t free_pages = 0;
    if (emm_unallocated_pages(&free_pages) != 0 || free_pages == 0) return false;
    uint16_t pages = free_pages < wanted ? free_pages : wanted;
    // The lines of a window may lie in this handle's last page and the next
    // handle's first, which goes to slot 0: the last one must not.
    if (pages % EMS_SLOTS == 1 && pages > 1) pages--;
    uint16_t handle = 0;
    if (emm_allocate(pages, &handle) != 0) return false;
    if (ems_pool.handle_name[0] != 0) emm_set_name(handle, ems_pool.handle_name);
    ems_pool.next_page = static_cast<pool_page>(ems_pool.handle_count) << POOL_PAGE_HANDLE_SHIFT;
    ems_pool.handles[ems_pool.handle_count++] = handle;
    ems_pool.pages = pages;
    return true;
}

// Detects the driver and allocates the first handle, or falls back on DOS
// blocks.
void set_pool_up() {
    ems_pool.frame = ems_detect();
    if (ems_pool.frame == POOL_NO_FRAME || !take_handle(ems_pool.pages_wanted)) {
        ems_pool.frame = POOL_NO_FRAME;
        ems_pool.mode = POOL_DOS;
        return;
    }
    ems_pool.mode = POOL_EMS;
}

// The logical page of its handle that a pool page names.
uint16_t page_in_handle(pool_page page) {
    return static_cast<uint16_t>(page);
}

// Shows a pool page, or none, in a slot through the driver.
uint8_t show_in_slot(uint16_t slot, pool_page page) {
    const uint32_t index = page == POOL_NO_PAGE ? 0 : page >> POOL_PAGE_HANDLE_SHIFT;
    if (index >= ems_pool.handle_count) return EMS_BAD_HANDLE;
    const uint16_t logical = page == POOL_NO_PAGE ? EMS_NO_PAGE : page_in_handle(page);
    const uint8_t status = emm_map(static_cast<uint8_t>(slot), logical, ems_pool.handles[index]);
    // A refused map leaves the slot as it was, and the record says so.
    if (status == 0) ems_pool.mapped[slot] = page;
    return status;
}

// The next EMS page as a block, from a new handle once the newest one's
// pages are used up; false when the driver gives no more pages or the page
// cannot be mapped.
bool take_ems_page() {
    if (page_in_handle(ems_pool.next_page) >= ems_pool.pages && !take_handle(POOL_ALL_PAGES)) {
        return false;
    }
    if (ems_map(ems_pool.next_page) != 0) return false;
    ems_pool.block_page = ems_pool.next_page;
    ems_pool.next_page++;
    ems_pool.cursor = far_addr{slot_offset[ems_pool.block_page % EMS_SLOTS], ems_pool.frame};
    ems_pool.left = POOL_BLOCK_BYTES;
    return true;
}

// A 16 KB block of conventional memory, linked for release; false when DOS
// refuses.
bool take_dos_block() {
    far_addr block = dos_alloc(DOS_BLOCK_PARAGRAPHS);
    if (far_is_none(block)) return false;
    write_block_link(block, ems_pool.blocks);
    ems_pool.blocks = block;
    ems_pool.cursor = far_add(block, BLOCK_LINK_BYTES);
    ems_pool.left = POOL_DOS_BLOCK_ROOM;
    return true;
}

bool take_block() {
    if (ems_pool.mode == POOL_EMS) {
        if (!take_ems_page()) ems_pool.mode = POOL_EMS_FULL;
    }
    if (ems_pool.mode != POOL_EMS && !take_dos_block()) return false;
    ems_pool.used = 0;
    return true;
}

}  // namespace

ems_pool_rec ems_pool;

void page_pool_start() {
    ems_pool = INITIAL_POOL;
}

far_addr store_alloc(pool_page* page, uint16_t size) {
    if (ems_pool.exit_hook_pending == 1) {
        register_exit_handler(store_release);
        ems_pool.exit_hook_pending = 0;
    }
    if (size > ems_pool.left) {
        if (ems_pool.mode == POOL_UNSET) set_pool_up();
        if (!take_block()) return FAR_NONE;
    }
    far_addr room = ems_pool.cursor;
    ems_pool.cursor = far_add(ems_pool.cursor, size);
    ems_pool.used = static_cast<uint16_t>(ems_pool.used + size);
    ems_pool.left = static_cast<uint16_t>(ems_pool.left - size);
    if (page != nullptr) *page = ems_pool.block_page;
    ems_map(ems_pool.block_page);
    return room;
}

store_tail store_tail_now() {
    if (ems_pool.left == 0) return store_tail{FAR_NONE, POOL_NO_PAGE, 0};
    ems_map(ems_pool.block_page);
    return store_tail{ems_pool.cursor, ems_pool.block_page, ems_pool.left};
}

void store_take(uint16_t n) {
    ems_pool.cursor = far_add(ems_pool.cursor, n);
    ems_pool.used = static_cast<uint16_t>(ems_pool.used + n);
    ems_pool.left = static_cast<uint16_t>(ems_pool.left - n);
}

void store_give_back(uint16_t n) {
    if (n > ems_pool.used) return;
    ems_pool.cursor.offset = static_cast<uint16_t>(ems_pool.cursor.offset - n);
    ems_pool.used = static_cast<uint16_t>(ems_pool.used - n);
    ems_pool.left = static_cast<uint16_t>(ems_pool.left + n);
}

void store_release() {
    if (handle_held()) {
        for (uint16_t index = 0; index < ems_pool.handle_count; index++) {
            emm_release(ems_pool.handles[index]);
        }
        ems_pool.handle_count = 0;
        for (pool_page& slot : ems_pool.mapped) slot = POOL_NO_PAGE;
        ems_pool.frame = POOL_NO_FRAME;
    }
    while (!far_is_none(ems_pool.blocks)) {
        far_addr block = ems_pool.blocks;
        ems_pool.blocks = read_block_link(block);
        dos_free(block);
    }
    ems_pool.left = 0;
    ems_pool.used = 0;
    ems_pool.mode = POOL_UNSET;
}

uint8_t ems_map_slot(pool_page page) {
    if (page == POOL_NO_PAGE || !handle_held()) return 0;
    const uint16_t slot = static_cast<uint16_t>(page % EMS_SLOTS);
    if (ems_pool.mapped[slot] == page) return 0;
    return show_in_slot(slot, page);
}

void ems_save_map(saved_map* saved) {
    for (uint16_t slot = 0; slot < EMS_SLOTS; slot++) saved->page[slot] = ems_pool.mapped[slot];
}

void ems_restore_map(const saved_map* saved) {
    if (!handle_held()) return;
    for (uint16_t slot = 0; slot < EMS_SLOTS; slot++) {
        if (ems_pool.mapped[slot] != saved->page[slot]) show_in_slot(slot, saved->page[slot]);
    }
}

void ems_set_name(const char* name) {
    std::memset(ems_pool.handle_name, 0, sizeof ems_pool.handle_name);
    for (size_t i = 0; i < sizeof ems_pool.handle_name && name[i] != 0; i++) {
        ems_pool.handle_name[i] = name[i];
    }
}

uint16_t ems_detect() {
    far_addr vector = get_interrupt_vector(0x67);
    const uint8_t* name = far_bytes(far_addr{EMM_NAME_OFFSET, vector.segment}, 8);
    if (std::memcmp(name, EMM_DEVICE_NAME, sizeof EMM_DEVICE_NAME) != 0) return POOL_NO_FRAME;
    uint16_t segment = 0;
    if (emm_page_frame(&segment) != 0) return POOL_NO_FRAME;
    return segment;
}
