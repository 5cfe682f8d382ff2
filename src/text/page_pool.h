// The page pool: room for stored lines in 16 KB blocks, first pages of
// expanded memory through as many handles as the driver gives, then blocks
// of conventional memory. Rooms are carved in order like a stack that only
// grows; the last one can be trimmed; everything is released at once. The
// pool also owns the EMS mapping: pool page p always goes to slot p mod 4.
#pragma once

#include <cstdint>

#include "platform/ems.h"
#include "platform/far_memory.h"

// A page of the pool: the index of its handle above the low 16 bits, the
// handle's logical page below them. No handle has more than FFFFh pages, so
// every handle's pages start at a multiple of four and p mod 4 is the slot.
using pool_page = uint32_t;
inline constexpr pool_page POOL_NO_PAGE = 0xFFFFFFFF;
inline constexpr uint16_t POOL_PAGE_HANDLE_SHIFT = 16;
// A line's header keeps a pool page in 23 bits: at most 128 handles, which
// is 128 GiB of store on a machine whose driver gives that much.
inline constexpr uint16_t POOL_HANDLES_MOST = 128;

enum pool_mode : uint8_t {
    POOL_UNSET = 0,     // nothing allocated since start or the last release
    POOL_DOS = 1,       // no EMS handle: every block is conventional memory
    POOL_EMS = 2,       // an EMS handle is held and blocks are its pages
    POOL_EMS_FULL = 3,  // a handle is held, its pages are all handed out
};

inline constexpr uint16_t POOL_BLOCK_BYTES = 16384;
inline constexpr uint16_t POOL_DOS_BLOCK_ROOM = 16380;  // after the 4-byte link

struct ems_pool_rec {
    uint8_t mode;               // pool_mode; bit 1 set while an EMS handle is held
    uint16_t frame;             // segment of the page frame; FFFFh without EMS
    uint16_t pages;             // logical pages allocated to the newest handle
    uint16_t handle_count;      // handles held, the newest last in handles
    uint16_t handles[POOL_HANDLES_MOST];  // the EMS handles, by their index in a pool page
    pool_page next_page;        // next pool page to hand out
    uint16_t pages_wanted;      // most pages for the first handle; FFFFh asks for all free pages
    far_addr cursor;            // where the next room starts in the current block
    uint16_t used;              // bytes carved from the current block
    uint16_t left;              // bytes still free in the current block; 0 forces a new one
    char handle_name[8];        // name given to each handle, zero-padded
    pool_page mapped[4];        // pool page in each slot; POOL_NO_PAGE none
    far_addr blocks;            // newest conventional block; each links to the one before
    uint16_t exit_hook_pending; // 1 until store_release is registered for program exit
    pool_page block_page;       // pool page of the current EMS block, reported with rooms
};

extern ems_pool_rec ems_pool;

// Nothing allocated, no handle, no name, every slot empty, and all free
// pages wanted: the pool at program start.
void page_pool_start();

// A caller's copy of the four slots' logical pages.
struct saved_map {
    pool_page page[4];
};

// Room of `size` bytes, contiguous in one block; its page is written through
// `page` (when not null) and is mapped on return. FAR_NONE when no memory is
// left.
far_addr store_alloc(pool_page* page, uint16_t size);
// Returns n bytes from the end of the last room carved; more than used: nothing.
void store_give_back(uint16_t n);
// The rest of the block rooms are carved from, for a caller that carves many
// rooms one right after another: where it starts, its page, and its bytes (0
// before the first block is taken). Its page is mapped on return.
struct store_tail {
    far_addr at;
    pool_page page;
    uint16_t left;
};
store_tail store_tail_now();
// Carves the first n bytes of the tail (n at most its bytes), as store_alloc
// would have carved them.
void store_take(uint16_t n);
// Frees the handle and every block; back to POOL_UNSET. Safe at any time.
void store_release();
// Makes pool page p visible in slot p mod 4; 0 or the driver's status.
// POOL_NO_PAGE, and any call without a handle, do nothing. A slot shows a
// page only while its handle is held, so a page found in its slot needs
// nothing: that test, which most calls end with (several a line while
// loading), is inlined.
uint8_t ems_map_slot(pool_page page);
inline uint8_t ems_map(pool_page page) {
    if (page != POOL_NO_PAGE && ems_pool.mapped[page % EMS_SLOTS] == page) return 0;
    return ems_map_slot(page);
}
void ems_save_map(saved_map* saved);
void ems_restore_map(const saved_map* saved);
void ems_set_name(const char* name);
// The page frame's segment, or FFFFh without a usable driver.
uint16_t ems_detect();
