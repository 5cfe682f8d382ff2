// The expanded-memory manager (INT 67h, LIM EMS).
//
// The driver is found by its device name "EMMXXXX0" at offset 000Ah of the
// segment that interrupt vector 67h points into (get_interrupt_vector). Its
// page frame is 64 KB at one segment, four 16 KB physical pages (slots) at
// offsets 0000h, 4000h, 8000h and C000h. Mapping a logical page of a handle
// into a slot makes the frame show that page's bytes there: what a slot shows
// really changes with every map, on both machines.
//
// Every call returns the driver's status byte (AH): EMS_OK for success, else
// one of the error codes below.
#pragma once

#include <cstdint>

inline constexpr uint16_t EMS_PAGE_BYTES = 16384;
inline constexpr uint16_t EMS_SLOTS = 4;
inline constexpr uint16_t EMS_NO_PAGE = 0xFFFF;

// The driver's status bytes, as every machine returns them.
inline constexpr uint8_t EMS_OK = 0x00;
inline constexpr uint8_t EMS_INTERNAL_ERROR = 0x80;
inline constexpr uint8_t EMS_BAD_HANDLE = 0x83;
inline constexpr uint8_t EMS_NO_HANDLES = 0x85;
inline constexpr uint8_t EMS_TOO_MANY_PAGES = 0x87;    // more than the driver has at all
inline constexpr uint8_t EMS_NOT_ENOUGH_FREE = 0x88;   // more than are unallocated now
inline constexpr uint8_t EMS_ZERO_PAGES = 0x89;        // an allocation of no pages
inline constexpr uint8_t EMS_BAD_LOGICAL_PAGE = 0x8A;  // a page the handle does not have
inline constexpr uint8_t EMS_BAD_SLOT = 0x8B;          // no such physical page (slot)
inline constexpr uint8_t EMS_NAME_IN_USE = 0xA1;       // another handle has the name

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
