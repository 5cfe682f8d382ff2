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
// Empties the BIOS buffer. A change of the screen's size found among the
// keys thrown away is noted (below), not lost.
void flush_keyboard();
// Takes the typematic repeats of one key out of the BIOS buffer: every key
// word of scan code `scan` goes, and every other key stays, in the order it
// was typed, so that a key typed while another scrolls the text is kept.
void flush_key_repeats(uint8_t scan);

// A change of the screen's size comes as the key word KEY_SCREEN_RESIZED.
// Code that reads keys where it cannot follow one at once (a scan looking
// for ^G, a scroll that empties the buffer) notes it, and the command loop
// follows it before its next command. note_if_resize notes the key word when
// it is that one and tells whether it was.
bool note_if_resize(uint16_t key_word);
// True once after a resize was noted; the note is gone then.
bool take_resize_note();
// Waits for a key or a held conversion key; stores the key word when given.
command_code read_command(uint16_t* key_word);
