// The one start of the emulated PC and the pager's state for anything that
// runs the core in-process: tests, fuzzers and benchmarks. It needs no test
// framework, so that the fuzzers and benchmarks include it as it stands.
#pragma once

#include <cstdint>

#include "common/settings.h"
#include "common/text_window.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/pc/pc_machine.h"
#include "screen/video_setup.h"
#include "start/pager.h"
#include "start/pager_start.h"

// Builds the machine afresh, sets every part of the pager to its start, then
// does what the entry and the command loop do before the first command:
// answers critical errors as the pager does, takes the screen over (which
// loads the lead-byte table of the display mode), fits the window's width to
// the screen and sets the text window to the whole screen but its last row,
// the status row.
inline void start_machine(const pc_config& config) {
    pc_start(config);
    pager_start();
    set_critical_error_handler(critical_error_answer);
    video_enter();
    settings.window_width = bios_columns();
    set_text_window(0, 0, static_cast<int16_t>(screen_cols - 1),
                    static_cast<int16_t>(screen_rows - 1));
}
