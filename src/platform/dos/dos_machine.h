// The DOS machine's own state and its real-mode calls, shared by the files
// that implement the platform services on a real PC (loader.S, dos_*.cpp).
//
// The program runs in flat 32-bit protected mode with every descriptor based
// at the PSP (see loader.S): a pointer p is the linear address image_base + p,
// and everything the program owns lies below 1 MB, so a pointer is also a
// real-mode address that DOS and the BIOS can be given directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos.h"
#include "platform/far_memory.h"
#include "platform/keyboard.h"

// The registers of a real-mode call, as loader.S lays them out.
struct dos_registers {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
    uint16_t ds, es;
    uint16_t flags;  // after the call
    uint16_t unused;
};
static_assert(sizeof(dos_registers) == 36);

inline constexpr uint16_t FLAG_CARRY = 0x0001;
inline constexpr uint16_t FLAG_ZERO = 0x0040;

extern "C" {
// Defined in loader.S.
extern uint32_t image_base;       // linear address of the PSP
extern uint16_t rm_seg;           // the PSP's segment
extern dos_registers dos_regs;    // in and out of dos_real_int
extern uint32_t old_int15;        // the INT 15h vector found at start (offset, segment)
extern uint8_t int15_active;      // the core's intercept is installed
extern uint8_t intercept_al;      // a callback's AL, in and out
extern uint8_t intercept_carry;   // a callback's carry, in and out
extern uint8_t critical_answer;   // the INT 24h callback's answer
extern uint8_t idt[256 * 8];
extern const uint8_t interrupt_stubs[];
extern uint32_t crash_vector, crash_error, crash_eip, crash_eax;
void rm_int15();
void rm_int23();
void rm_int24();
void dos_real_int(uint32_t vector);

// Called from loader.S.
[[noreturn]] void dos_start();
void dos_callback(uint32_t number);
[[noreturn]] void dos_crash();
}

namespace dos {

// ---- Addresses ----------------------------------------------------------------
inline uint32_t linear_of(const void* p) {
    return image_base + reinterpret_cast<uint32_t>(p);
}
inline uint16_t segment_of(const void* p) {
    return static_cast<uint16_t>(linear_of(p) >> 4);
}
inline uint16_t offset_of(const void* p) {
    return static_cast<uint16_t>(linear_of(p) & 0x0F);
}
inline uint8_t* pointer_at(uint32_t linear) {
    return reinterpret_cast<uint8_t*>(linear - image_base);
}
inline uint8_t* pointer_at(uint16_t segment, uint16_t offset) {
    return pointer_at((static_cast<uint32_t>(segment) << 4) + offset);
}
// The real-mode address of a routine in the loader's 16-bit part.
inline uint32_t real_mode_vector(void (*routine)()) {
    return (static_cast<uint32_t>(rm_seg) << 16) | reinterpret_cast<uint32_t>(routine);
}

// ---- Real-mode calls ------------------------------------------------------------
// Registers with DS and ES on the program's own segment.
inline dos_registers registers(uint32_t eax) {
    dos_registers r{};
    r.eax = eax;
    r.ds = r.es = rm_seg;
    return r;
}
// Runs INT n in real mode with the registers and returns them as it left them.
inline dos_registers real_int(uint8_t vector, const dos_registers& in) {
    dos_regs = in;
    dos_real_int(vector);
    return dos_regs;
}
inline bool carry(const dos_registers& r) { return (r.flags & FLAG_CARRY) != 0; }
inline uint16_t ax(const dos_registers& r) { return static_cast<uint16_t>(r.eax); }
// DS:DX (or another pair) for a buffer of the program's.
inline void point_ds_dx(dos_registers& r, const void* p) {
    r.ds = segment_of(p);
    r.edx = offset_of(p);
}

// The interrupt vector n, read and written as one step.
uint32_t vector(uint8_t n);
void set_vector(uint8_t n, uint32_t value);

// ---- Parts of the machine, started by dos_start ------------------------------------
void start_interrupts();          // the IDT; interrupts enabled afterwards
void start_video();               // the mode found at start, for a crash
void start_files();               // standard input's stream
void restore_hooks();             // INT 15h back as found, for a crash
void release_expanded_memory();   // every handle still open, for a crash
[[noreturn]] void terminate(uint8_t code);
// Writes a text to standard error as it is (no LF conversion).
void write_raw(uint16_t handle, const char* text, size_t length);

}  // namespace dos
