// The expanded-memory manager (INT 67h, LIM EMS).
//
// The driver is found by its device name "EMMXXXX0" at offset 000Ah of the
// segment that interrupt vector 67h points into (get_interrupt_vector). Its
// page frame is 64 KB at one segment, four 16 KB physical pages (slots) at
// offsets 0000h, 4000h, 8000h and C000h. Mapping a logical page of a handle
// into a slot makes the frame show that page's bytes there: what a slot shows
// really changes with every map, on both machines.
//
// Every call returns the driver's status byte (AH): 0 for success, else an
// error code (80h internal error, 83h bad handle, 85h no more handles, 87h /
// 88h not enough pages, 8Ah bad logical page, 8Bh bad physical page).
#pragma once

#include <cstdint>

inline constexpr uint16_t EMS_PAGE_BYTES = 16384;
inline constexpr uint16_t EMS_SLOTS = 4;
inline constexpr uint16_t EMS_NO_PAGE = 0xFFFF;

// Function 41h: the page frame's segment.
uint8_t emm_page_frame(uint16_t* segment);
// Function 42h: the number of unallocated pages.
uint8_t emm_unallocated_pages(uint16_t* pages);
// Function 43h: allocates `pages` pages to a new handle.
uint8_t emm_allocate(uint16_t pages, uint16_t* handle);
// Function 44h: maps logical page `page` of the handle into slot `slot`;
// EMS_NO_PAGE unmaps the slot.
uint8_t emm_map(uint8_t slot, uint16_t page, uint16_t handle);
// Function 45h: releases the handle and its pages.
uint8_t emm_release(uint16_t handle);
// Function 5301h: names the handle with exactly 8 bytes.
uint8_t emm_set_name(uint16_t handle, const char name[8]);
