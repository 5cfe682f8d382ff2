// The screen's edge, the same for every machine and for the core: a run of
// cells is cut where the screen ends, and one that starts past the screen's
// last cell (a row or column computed past the edge, a negative one that
// wrapped) has none.
#pragma once

#include <cstdint>

// How many of `count` cells from cell index `first` (counted row after row
// from the top-left cell) lie on a screen of `screen_cells` cells.
inline uint16_t cells_on_screen(uint32_t first, uint16_t count, uint32_t screen_cells) {
    if (first >= screen_cells) return 0;
    uint32_t room = screen_cells - first;
    return room < count ? static_cast<uint16_t>(room) : count;
}
