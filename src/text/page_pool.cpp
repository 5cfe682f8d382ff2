// The page pool: 16 KB blocks of expanded memory, then of conventional
// memory, carved into rooms for stored lines, and the four-slot EMS mapping.
#include "text/page_pool.h"

#include <cstring>
#include <iterator>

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
    POOL_UNSET,
    POOL_NO_FRAME,
    0,
    0,
    0,
    POOL_ALL_PAGES,
    FAR_NONE,
    0,
    0,
    {'E', 'M', 'S', '-', 'S', 'B', 'R', 'K'},
    {EMS_NO_PAGE, EMS_NO_PAGE, EMS_NO_PAGE, EMS_NO_PAGE},
    FAR_NONE,
    1,
    0,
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

// Detects the driver and allocates the handle, or falls back on DOS blocks.
void set_pool_up() {
    ems_pool.frame = ems_detect();
    if (ems_pool.frame == POOL_NO_FRAME) {
        ems_pool.mode = POOL_DOS;
        return;
    }
    uint16_t free_pages = 0;
    uint16_t handle = 0;
    uint8_t status = emm_unallocated_pages(&free_pages);
    if (status == 0) {
        ems_pool.pages = free_pages < ems_pool.pages_wanted ? free_pages : ems_pool.pages_wanted;
        status = emm_allocate(ems_pool.pages, &handle);
    }
    if (status != 0) {
        ems_pool.frame = POOL_NO_FRAME;
        ems_pool.mode = POOL_DOS;
        return;
    }
    ems_pool.handle = handle;
    if (ems_pool.handle_name[0] != 0) emm_set_name(handle, ems_pool.handle_name);
    ems_pool.next_page = 0;
    ems_pool.mode = POOL_EMS;
}

// The next EMS page as a block; false when the handle's pages are used up or
// the page cannot be mapped.
bool take_ems_page() {
    if (ems_pool.next_page >= ems_pool.pages) return false;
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

far_addr store_alloc(uint16_t* page, uint16_t size) {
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
    ems_map(static_cast<uint16_t>(ems_pool.next_page - 1));
    return room;
}

void store_give_back(uint16_t n) {
    if (n > ems_pool.used) return;
    ems_pool.cursor.offset = static_cast<uint16_t>(ems_pool.cursor.offset - n);
    ems_pool.used = static_cast<uint16_t>(ems_pool.used - n);
    ems_pool.left = static_cast<uint16_t>(ems_pool.left + n);
}

void store_release() {
    if (handle_held()) {
        emm_release(ems_pool.handle);
        for (uint16_t& slot : ems_pool.mapped) slot = EMS_NO_PAGE;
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

uint8_t ems_map_slot(uint16_t page) {
    if (page == EMS_NO_PAGE || !handle_held()) return 0;
    uint16_t slot = page % EMS_SLOTS;
    if (ems_pool.mapped[slot] == page) return 0;
    ems_pool.mapped[slot] = page;
    return emm_map(static_cast<uint8_t>(slot), page, ems_pool.handle);
}

void ems_save_map(saved_map* saved) {
    for (uint16_t slot = 0; slot < EMS_SLOTS; slot++) saved->page[slot] = ems_pool.mapped[slot];
}

void ems_restore_map(const saved_map* saved) {
    if (!handle_held()) return;
    for (uint16_t slot = 0; slot < EMS_SLOTS; slot++) {
        if (ems_pool.mapped[slot] == saved->page[slot]) continue;
        ems_pool.mapped[slot] = saved->page[slot];
        emm_map(static_cast<uint8_t>(slot), saved->page[slot], ems_pool.handle);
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
