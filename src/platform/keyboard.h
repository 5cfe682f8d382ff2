// Keyboard BIOS (INT 16h) and the AT system services of INT 15h: the keyboard
// intercept and the event wait.
//
// A key word is the 16-bit BIOS key: scan code in the high byte, character in
// the low byte (00h for keys without a character, the gray keys included).
// The BIOS keeps up to 15 waiting keys in a ring in the data area (head and
// tail words, bios.h); a key that finds the ring full is dropped.
#pragma once

#include <cstdint>

// INT 16h AH=01h. True while a key waits in the buffer; the key stays there.
// Never blocks. Polling costs the machine time, so a loop that polls sees
// keys arrive.
bool key_waiting();

// INT 16h AH=00h. Waits for a key and takes it out of the buffer.
uint16_t read_key();

// A key word that no key gives (a scan code no keyboard has, no character).
// A machine whose screen can change its size (a terminal window) puts it
// into the buffer when that happens; the next set_video_mode then takes the
// new size, which the BIOS data area reports from then on.
inline constexpr uint16_t KEY_SCREEN_RESIZED = 0xFF00;

// The registers of an INT 15h call as the keyboard intercept sees them.
struct int15_regs {
    uint8_t ah;  // 4Fh for the keyboard intercept
    uint8_t al;  // the code the keyboard sent: bit 7 set on release; E0h/E1h prefixes too
    bool carry;  // set on entry; a handler that leaves it set leaves the key to the BIOS
};
using int15_handler = void (*)(int15_regs& regs);

// Interrupt vector 15h. The BIOS's keyboard interrupt calls the handler in the
// vector with AH=4Fh for every make and break code, before it puts a key into
// the buffer: it uses AL as the handler leaves it, and drops the code when the
// handler clears the carry. The handler found at start is the BIOS's own,
// which changes nothing. set_int15_handler writes the vector as one step
// (both words with interrupts disabled).
//
// The handler runs at interrupt time, with interrupts disabled, and must call
// no platform service: on the DOS machine it is called back from the
// real-mode keyboard interrupt into protected mode, and a service would need
// a real-mode call from inside that one, which does not nest.
int15_handler get_int15_handler();
void set_int15_handler(int15_handler handler);

// INT 15h AX=8300h. Starts an event wait of `microseconds`; when it has passed,
// bit 7 of *flag is set (at interrupt time). Returns 0 when started, 1 (carry
// set) when a wait is already running, in which case nothing is started. The
// flag must stay valid until the wait has ended or been cancelled.
int event_wait_start(uint32_t microseconds, volatile uint8_t* flag);

// INT 15h AX=8301h. Stops a running wait; it will not touch its flag. No
// effect when none runs.
void event_wait_cancel();
