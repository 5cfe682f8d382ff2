// The text mode and its size as the BIOS reports them after a mode set: the
// mode number, the columns in the data area, and the rows down to its last
// row. The emulated PC's own tests compare it with what a mode must give;
// the option tests with the size the pager read back.
#pragma once

#include <cstdint>
#include <ostream>

#include "platform/bios.h"
#include "platform/pc/pc_machine.h"
#include "platform/video.h"

struct bios_geometry {
    uint8_t mode;
    uint16_t columns;
    uint16_t rows;
    bool operator==(const bios_geometry&) const = default;
};

inline bios_geometry reported_geometry() {
    return {get_video_mode().mode, bios_columns(), static_cast<uint16_t>(bios_last_row() + 1)};
}

inline std::ostream& operator<<(std::ostream& out, const bios_geometry& g) {
    return out << "mode " << std::hex << int{g.mode} << "h, " << std::dec << g.columns << "x"
               << g.rows;
}

// A machine with DOS/V on or off whose DOS/V text rows are 30, so that a
// mode with DOS/V's rows is told from one with 25 by its size.
inline pc_config machine_with_dosv_rows(bool dosv) {
    pc_config config;
    config.dosv = dosv;
    config.dosv_rows = 30;
    return config;
}
