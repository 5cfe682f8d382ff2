// The keyboard hook (held keys and the last scan code) and the key map.
#pragma once

#include <cstdint>

#include "common/settings.h"

inline constexpr uint8_t SCAN_CONVERT = 0x79;
inline constexpr uint8_t SCAN_NO_CONVERT = 0x7B;

// Written by scankey_intercept at interrupt time (and cleared by
// keymap_start); every reader fetches afresh at each test.
extern volatile uint8_t key_down[128];
extern volatile uint8_t last_scan;

// No key held, no scan code seen, no hook installed, and the key map built
// from its tables.
void keymap_start();

int scankey_init();
int scankey_hook();
void scankey_unhook();
void flush_keyboard();
// Waits for a key or a held conversion key; stores the key word when given.
command_code read_command(uint16_t* key_word);
