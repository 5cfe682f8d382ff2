// The emulated PC for one fuzzer run.
#include "fuzz_machine.h"

#include <cstring>
#include <limits>

#include "common/settings.h"
#include "common/text_window.h"
#include "dialogs/line_input.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "screen/output.h"
#include "screen/video_setup.h"
#include "start/pager_start.h"
#include "start/search.h"
#include "text/file_record.h"
#include "text/marks.h"
#include "text/page_pool.h"

pc_config fuzz_machine_config() {
    pc_config config;
    config.settle_us = std::numeric_limits<uint32_t>::max();
    config.runaway_us = std::numeric_limits<uint32_t>::max();
    // Few pages: the machine is built afresh for every run, and most of its
    // time goes into clearing its memory.
    config.ems_pages = 16;
    return config;
}

void start_fuzz_machine(const pc_config& config) {
    pc_start(config);
    pager_start();
    ems_pool_reset_for_start();
    video_state_reset_for_start();
    search_reset_for_start();
    line_input_reset_for_start();
    settings = DEFAULT_SETTINGS;
    restore_screen = 1;
    std::memset(glyph_table, 0, sizeof glyph_table);
    std::memset(dbcs_lead, 0, sizeof dbcs_lead);
    clear_marks();
    set_critical_error_handler([] { return 3; });  // fail, as the pager answers
    video_enter();
    settings.window_width = screen_cols;
    const auto columns = static_cast<int16_t>(screen_cols);
    const auto rows = static_cast<int16_t>(screen_rows);
    text_window = text_window_rec{0,
                                  static_cast<int16_t>(columns - 1),
                                  0,
                                  static_cast<int16_t>(rows - 2),
                                  static_cast<int16_t>(rows - 1),
                                  static_cast<int16_t>(rows - 1),
                                  columns};
}

bool stuff_key(uint16_t key_word) {
    const uint16_t tail = bios_data_word(BDA_KEYBOARD_TAIL);
    uint16_t next = static_cast<uint16_t>(tail + 2);
    if (next >= bios_data_word(BDA_KEYBOARD_END)) next = bios_data_word(BDA_KEYBOARD_START);
    if (next == bios_data_word(BDA_KEYBOARD_HEAD)) return false;
    set_bios_data_word(tail, key_word);
    set_bios_data_word(BDA_KEYBOARD_TAIL, next);
    return true;
}
