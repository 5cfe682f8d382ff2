// The address space: 1 MiB of memory addressed as segment * 16 + offset, the
// EMS page frame showing the pages mapped into its slots, the interrupt
// vector table and the BIOS data area, and the interrupt flag.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/far_memory.h"
#include "platform/pc/costs.h"
#include "platform/pc/machine.h"

namespace pc {

namespace {

// 64 KB of what earlier programs left in memory, made once.
const std::vector<uint8_t>& leftover_pattern() {
    static const std::vector<uint8_t> pattern = [] {
        std::vector<uint8_t> bytes(0x10000);
        uint32_t seed = 0x7A5E;
        for (uint8_t& byte : bytes) {
            seed = seed * 1103515245 + 12345;
            byte = static_cast<uint8_t>(seed >> 16);
        }
        return bytes;
    }();
    return pattern;
}

}  // namespace

// Memory that nobody has written holds leftovers; `phase` picks where in
// the pattern they begin, so that neighbouring areas differ.
void fill_with_leftovers(uint8_t* bytes, size_t count, size_t phase) {
    const std::vector<uint8_t>& pattern = leftover_pattern();
    for (size_t done = 0; done < count;) {
        const size_t at = (phase + done) % pattern.size();
        const size_t chunk = std::min(count - done, pattern.size() - at);
        std::memcpy(bytes + done, pattern.data() + at, chunk);
        done += chunk;
    }
}

namespace {

uint8_t* scratch(uint32_t count, uint8_t fill) {
    std::memset(machine.scratch.data(), fill, std::min<size_t>(count, machine.scratch.size()));
    return machine.scratch.data();
}

std::string hex_address(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%05Xh", address);
    return text;
}

}  // namespace

uint8_t* bytes_at(uint32_t address, uint32_t count) {
    if (count == 0) count = 1;
    const ems_state& ems = machine.ems;
    const uint32_t frame = linear(ems.frame, 0);
    if (ems.present && address >= frame && address < frame + EMS_SLOTS * EMS_PAGE_BYTES) {
        const uint32_t slot = (address - frame) / EMS_PAGE_BYTES;
        const uint32_t offset = (address - frame) % EMS_PAGE_BYTES;
        if (offset + count > EMS_PAGE_BYTES) {
            fault("far_bytes: " + std::to_string(count) + " bytes at " + hex_address(address) +
                  " run past the end of EMS slot " + std::to_string(slot));
            return scratch(count, 0xFF);
        }
        // An empty slot shows no memory at all: it reads as FFh.
        if (ems.slot[slot] == nullptr) return scratch(count, 0xFF);
        return ems.slot[slot] + offset;
    }
    if (address + count > MEMORY_BYTES) {
        fault("far_bytes: " + std::to_string(count) + " bytes at " + hex_address(address) +
              " run past the end of memory");
        return scratch(count, 0xFF);
    }
    return machine.memory.data() + address;
}

uint8_t read_byte(uint32_t address) {
    return *bytes_at(address, 1);
}
uint16_t read_word(uint32_t address) {
    const uint8_t* p = bytes_at(address, 2);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void write_byte(uint32_t address, uint8_t value) {
    *bytes_at(address, 1) = value;
}
void write_word(uint32_t address, uint16_t value) {
    uint8_t* p = bytes_at(address, 2);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void set_vector(uint8_t n, uint16_t segment, uint16_t offset) {
    write_word(n * 4u, offset);
    write_word(n * 4u + 2, segment);
}

void start_memory(const pc_config& config) {
    machine.memory.assign(MEMORY_BYTES, 0);
    machine.scratch.assign(0x10000 + 16, 0xFF);
    uint8_t* memory = machine.memory.data();
    // Conventional memory above DOS and the BIOS ROM hold leftovers.
    fill_with_leftovers(memory + linear(SEG_PROGRAM_CODE, 0),
                        linear(SEG_ARENA_TOP, 0) - linear(SEG_PROGRAM_CODE, 0), 0);
    fill_with_leftovers(memory + linear(SEG_BIOS, 0), 0x10000, 0xB105);
    for (int n = 0; n < 256; ++n) set_vector(static_cast<uint8_t>(n), SEG_BIOS, BIOS_IRET_OFFSET);
    set_vector(0x15, SEG_BIOS, BIOS_INT15_OFFSET);
    set_bda_word(0x10, 0x0027);  // equipment: diskette drive, colour 80x25, no maths coprocessor
    set_bda_word(0x13, 640);     // conventional memory in KB
    (void)config;
}

}  // namespace pc

using namespace pc;

uint8_t* far_bytes(far_addr a, uint16_t count) {
    instruction(cost::MEMORY_ACCESS);
    return bytes_at(linear(a.segment, a.offset), count);
}

far_addr get_interrupt_vector(uint8_t n) {
    instruction(cost::MEMORY_ACCESS);
    return far_addr{read_word(n * 4u), read_word(n * 4u + 2)};
}

uint16_t bios_data_word(uint16_t offset) {
    instruction(cost::BDA_ACCESS);
    return bda_word(offset);
}

uint8_t bios_data_byte(uint16_t offset) {
    instruction(cost::BDA_ACCESS);
    return bda_byte(offset);
}

void set_bios_data_word(uint16_t offset, uint16_t value) {
    instruction(cost::BDA_ACCESS);
    set_bda_word(offset, value);
}

void disable_interrupts() {
    instruction(cost::MEMORY_ACCESS);
    machine.interrupts_enabled = false;
}

void enable_interrupts() {
    machine.interrupts_enabled = true;
    instruction(cost::MEMORY_ACCESS);
}

void wait_for_interrupt() {
    halt_until_next_interrupt(machine.interrupts_enabled);
}
