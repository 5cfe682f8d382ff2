// The emulated PC for one fuzzer run.
#include "fuzz_machine.h"

#include <limits>

#include "platform/bios.h"

pc_config fuzz_machine_config() {
    pc_config config;
    config.settle_us = std::numeric_limits<uint32_t>::max();
    config.runaway_us = std::numeric_limits<uint32_t>::max();
    // Few pages: the machine is built afresh for every run, and most of its
    // time goes into clearing its memory.
    config.ems_pages = 16;
    return config;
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
