// A DOS/V machine for tests that call the core in process: the emulated PC
// with DOS/V on, started as the pager starts, so that the core's lead-byte
// table holds the Shift-JIS ranges its DOS reports.
#pragma once

#include "harness/machine_start.h"
#include "platform/pc/pc_machine.h"

inline void start_dosv_machine(pc_config config) {
    config.dosv = true;
    start_machine(config);
}
