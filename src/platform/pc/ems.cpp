// The expanded-memory manager (INT 67h): a pool of 16 KB pages, handles
// that own them, and a page frame of four slots. Mapping a page into a slot
// changes what far_bytes shows there at once: the slot points at the page's
// own bytes, nothing is copied.
#include "platform/ems.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/costs.h"
#include "platform/pc/machine.h"

namespace pc {

namespace {

// Every driver call starts here. Without a driver, INT 67h meets the BIOS's
// IRET and AH comes back as it went in: the function number itself.
// Returns 0 when the call may go on, else the status to return.
uint8_t enter_driver(uint8_t function) {
    service(cost::EMS_CALL);
    ems_state& ems = machine.ems;
    if (!ems.present) return function;
    if (ems.fail_function == function && ems.fail_calls++ >= ems.fail_after)
        return EMS_INTERNAL_ERROR;
    return EMS_OK;
}

ems_handle_state* open_handle(uint16_t handle) {
    std::vector<ems_handle_state>& handles = machine.ems.handles;
    if (handle >= handles.size() || !handles[handle].open) return nullptr;
    return &handles[handle];
}

uint16_t free_pages() {
    return static_cast<uint16_t>(
        std::count(machine.ems.page_used.begin(), machine.ems.page_used.end(), false));
}

}  // namespace

uint16_t ems_handles_open() {
    uint16_t count = 0;
    for (size_t h = 1; h < machine.ems.handles.size(); ++h) count += machine.ems.handles[h].open;
    return count;
}

void start_ems(const pc_config& config) {
    ems_state& ems = machine.ems;
    ems.present = config.ems_present;
    ems.frame = config.ems_frame;
    ems.fail_function = config.ems_fail_function;
    ems.fail_after = config.ems_fail_after;
    ems.pages.resize(ems.present ? config.ems_pages : 0);
    if (!ems.present) {
        set_vector(0x67, SEG_BIOS, BIOS_IRET_OFFSET);
        return;
    }
    // Pages hold what an earlier program left in them.
    for (size_t p = 0; p < ems.pages.size(); ++p)
        fill_with_leftovers(ems.pages[p].data(), EMS_PAGE_BYTES, 0x3E35 + p * 0x1234);
    ems.page_used.assign(config.ems_pages, false);
    ems.handles.resize(std::max<uint16_t>(1, config.ems_handles));
    ems.handles[0].open = true;  // the system's handle, with no pages
    // The driver's device header: next driver, attribute, strategy,
    // interrupt, then the device name at offset 0Ah.
    const uint32_t header = linear(SEG_EMS_DRIVER, 0);
    write_word(header, 0xFFFF);
    write_word(header + 2, 0xFFFF);
    write_word(header + 4, 0xC000);
    std::memcpy(bytes_at(header + 10, 8), "EMMXXXX0", 8);
    set_vector(0x67, SEG_EMS_DRIVER, 0x0100);
}

}  // namespace pc

using namespace pc;

uint8_t emm_page_frame(uint16_t* segment) {
    if (const uint8_t status = enter_driver(0x41)) return status;
    *segment = machine.ems.frame;
    return EMS_OK;
}

uint8_t emm_unallocated_pages(uint16_t* pages) {
    if (const uint8_t status = enter_driver(0x42)) return status;
    *pages = free_pages();
    return EMS_OK;
}

uint8_t emm_allocate(uint16_t pages, uint16_t* handle) {
    if (const uint8_t status = enter_driver(0x43)) return status;
    ems_state& ems = machine.ems;
    if (pages == 0) return EMS_ZERO_PAGES;
    if (pages > ems.pages.size()) return EMS_TOO_MANY_PAGES;
    if (pages > free_pages()) return EMS_NOT_ENOUGH_FREE;
    auto unused = std::find_if(ems.handles.begin() + 1, ems.handles.end(),
                               [](const ems_handle_state& h) { return !h.open; });
    if (unused == ems.handles.end()) return EMS_NO_HANDLES;
    unused->open = true;
    unused->name.fill(0);
    unused->pages.clear();
    for (uint16_t p = 0; p < ems.pages.size() && unused->pages.size() < pages; ++p) {
        if (ems.page_used[p]) continue;
        ems.page_used[p] = true;
        unused->pages.push_back(p);
    }
    *handle = static_cast<uint16_t>(unused - ems.handles.begin());
    return EMS_OK;
}

uint8_t emm_map(uint8_t slot, uint16_t page, uint16_t handle) {
    if (const uint8_t status = enter_driver(0x44)) return status;
    ems_handle_state* h = open_handle(handle);
    if (h == nullptr) return EMS_BAD_HANDLE;
    if (slot >= EMS_SLOTS) return EMS_BAD_SLOT;
    if (page == EMS_NO_PAGE) {
        machine.ems.slot[slot] = nullptr;
        return EMS_OK;
    }
    if (page >= h->pages.size()) return EMS_BAD_LOGICAL_PAGE;
    machine.ems.slot[slot] = machine.ems.pages[h->pages[page]].data();
    return EMS_OK;
}

uint8_t emm_release(uint16_t handle) {
    if (const uint8_t status = enter_driver(0x45)) return status;
    ems_handle_state* h = open_handle(handle);
    if (h == nullptr || handle == 0) return EMS_BAD_HANDLE;
    ems_state& ems = machine.ems;
    for (const uint16_t p : h->pages) {
        ems.page_used[p] = false;
        // A slot that showed a released page shows nothing any more.
        for (uint8_t*& shown : ems.slot)
            if (shown == ems.pages[p].data()) shown = nullptr;
    }
    *h = ems_handle_state{};
    return EMS_OK;
}

uint8_t emm_set_name(uint16_t handle, const char name[8]) {
    if (const uint8_t status = enter_driver(0x53)) return status;
    ems_handle_state* h = open_handle(handle);
    if (h == nullptr) return EMS_BAD_HANDLE;
    std::array<char, 8> wanted{};
    std::memcpy(wanted.data(), name, 8);
    const bool blank = std::all_of(wanted.begin(), wanted.end(), [](char c) { return c == 0; });
    for (size_t other = 1; other < machine.ems.handles.size() && !blank; ++other) {
        const ems_handle_state& o = machine.ems.handles[other];
        if (other != handle && o.open && o.name == wanted) return EMS_NAME_IN_USE;
    }
    h->name = wanted;
    return EMS_OK;
}
