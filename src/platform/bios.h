// The BIOS data area (segment 0040h) and the interrupt flag.
//
// The words and bytes the core reads and writes there, by their offsets. They
// are read afresh at every use: the BIOS changes them behind the program (the
// keyboard buffer's tail on every key, the columns and rows on a mode set).
#pragma once

#include <cstdint>

inline constexpr uint16_t BDA_KEYBOARD_HEAD = 0x1A;   // word: offset of the next key to take
inline constexpr uint16_t BDA_KEYBOARD_TAIL = 0x1C;   // word: offset where the next key goes
inline constexpr uint16_t BDA_COLUMNS = 0x4A;         // word: text columns of the current mode
inline constexpr uint16_t BDA_CURSOR_SHAPE = 0x60;    // word: start line high, end line low
inline constexpr uint16_t BDA_KEYBOARD_START = 0x80;  // word: offset of the buffer's first slot
inline constexpr uint16_t BDA_KEYBOARD_END = 0x82;    // word: offset just past the buffer
inline constexpr uint16_t BDA_ROWS = 0x84;            // byte: text rows of the current mode - 1

uint16_t bios_data_word(uint16_t offset);
uint8_t bios_data_byte(uint16_t offset);
void set_bios_data_word(uint16_t offset, uint16_t value);

// CLI / STI. While interrupts are disabled no keyboard code reaches the BIOS
// or the intercept; they are delivered when interrupts are enabled again.
// The BIOS's and DOS's own services enable interrupts while they run, as
// on the real machine, so only plain memory and port accesses keep codes
// waiting.
void disable_interrupts();
void enable_interrupts();

// HLT: idles until the next interrupt (a key code, the timer's tick, the end
// of an event wait) has been handled, then returns. A loop that waits for a
// byte changed at interrupt time, such as the event wait's flag, calls it on
// every turn: the machine's time then moves on (the emulated PC advances its
// virtual clock only in services) and no processor is spun. Called with
// interrupts disabled it would never return; the emulated PC ends the run.
void wait_for_interrupt();

// The BIOS's text columns and the last row number of the current mode.
inline uint16_t bios_columns() { return bios_data_word(BDA_COLUMNS); }
inline uint8_t bios_last_row() { return bios_data_byte(BDA_ROWS); }
