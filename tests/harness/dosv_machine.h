// A DOS/V machine for tests that call the core in process: the emulated PC
// with DOS/V on, whose DOS reports the Shift-JIS lead-byte ranges, and the
// core's lead-byte table filled from them, as the pager fills it when it
// sets the screen up.
#pragma once

#include "common/lead_bytes.h"
#include "platform/pc/pc_machine.h"

inline void start_dosv_machine(pc_config config) {
    config.dosv = true;
    pc_start(config);
    load_dbcs_table();
}
