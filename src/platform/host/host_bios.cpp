// The BIOS data area at 0040:0000 and the interrupt flag.
//
// The data area is real memory (low memory at 400h), so that the words the
// program writes there act as on the PC: setting the keyboard ring's head
// and tail to its start with interrupts disabled empties the ring.
#include <cstring>

#include "platform/bios.h"
#include "platform/host/host_machine.h"

namespace {

constexpr uint32_t BDA_LINEAR = 0x400;
constexpr uint16_t BDA_KEYBOARD_RING = 0x1E;  // 16 words up to 3Eh
constexpr uint16_t BDA_KEYBOARD_RING_END = 0x3E;
constexpr uint16_t DEFAULT_CURSOR_SHAPE = 0x0607;

// Disabled by disable_interrupts; keyboard codes wait while it is false.
bool interrupts_enabled = true;

}  // namespace

uint8_t* bios_data_area() {
    return low_memory() + BDA_LINEAR;
}

void bios_data_start(uint16_t columns, uint16_t rows) {
    std::memset(bios_data_area(), 0, 256);
    set_bios_data_word(BDA_COLUMNS, columns);
    bios_data_area()[BDA_ROWS] = static_cast<uint8_t>(rows - 1);
    set_bios_data_word(BDA_CURSOR_SHAPE, DEFAULT_CURSOR_SHAPE);
    set_bios_data_word(BDA_KEYBOARD_HEAD, BDA_KEYBOARD_RING);
    set_bios_data_word(BDA_KEYBOARD_TAIL, BDA_KEYBOARD_RING);
    set_bios_data_word(BDA_KEYBOARD_START, BDA_KEYBOARD_RING);
    set_bios_data_word(BDA_KEYBOARD_END, BDA_KEYBOARD_RING_END);
    interrupts_enabled = true;
}

uint16_t bios_data_word(uint16_t offset) {
    const uint8_t* at = bios_data_area() + offset;
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

uint8_t bios_data_byte(uint16_t offset) {
    return bios_data_area()[offset];
}

void set_bios_data_word(uint16_t offset, uint16_t value) {
    uint8_t* at = bios_data_area() + offset;
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

bool interrupts_are_enabled() {
    return interrupts_enabled;
}

void disable_interrupts() {
    interrupts_enabled = false;
}

void enable_interrupts() {
    interrupts_enabled = true;
    keyboard_deliver_pending();
}

bool enable_interrupts_for_service() {
    bool were_enabled = interrupts_enabled;
    if (!were_enabled) enable_interrupts();
    return were_enabled;
}

void end_service(bool were_enabled) {
    interrupts_enabled = were_enabled;
}
