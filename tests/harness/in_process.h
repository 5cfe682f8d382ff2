// Helpers for tests that call the emulated PC's services in process rather
// than in a scenario: cells written as the program writes them, virtual
// time let pass, and a call that must end the run. They need only the
// machine, so the emulated PC's own tests use them too.
#pragma once

#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/far_memory.h"
#include "platform/pc/pc_machine.h"
#include "platform/video.h"

// The address of a cell in a video buffer of the current geometry.
inline far_addr cell_address(far_addr buffer, int row, int column) {
    return far_add(buffer, static_cast<uint16_t>((row * bios_columns() + column) * 2));
}

// Writes text into the cells from (row, column) on, as the program would.
inline void put_text(far_addr buffer, int row, int column, const std::string& text,
                     uint8_t attr = 0x07) {
    uint8_t* cells =
        far_bytes(cell_address(buffer, row, column), static_cast<uint16_t>(2 * text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        cells[2 * i] = static_cast<uint8_t>(text[i]);
        cells[2 * i + 1] = attr;
    }
}

// Lets virtual time pass (interrupts on) until at least `us`.
inline void idle_until(uint64_t us) {
    while (pc_now_us() < us) wait_for_interrupt();
}

// Runs f, which must end the run; returns how it ended.
template <class F>
pc_end run_until_end(F&& f) {
    try {
        f();
    } catch (const pc_run_end& end) {
        return end.why;
    }
    return pc_end::running;
}
