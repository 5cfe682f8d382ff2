// The BIOS on a real PC: the data area, far memory, the video BIOS and the
// VGA's ports, the keyboard BIOS and the INT 15h services.
#include <cstdint>

#include "platform/bios.h"
#include "platform/dos/dos_machine.h"
#include "platform/far_memory.h"
#include "platform/keyboard.h"
#include "platform/text_cells.h"
#include "platform/video.h"

namespace {

uint8_t mode_at_start = 3;

// The core's keyboard intercept, or the BIOS's own stand-in.
void bios_own_int15(int15_regs&) {}
int15_handler installed_int15 = bios_own_int15;

dos_registers video_call(uint32_t eax) {
    return dos::real_int(0x10, dos::registers(eax));
}

bool dosv_active() {
    dos_registers r = dos::registers(0xFE00);
    r.es = 0xB800;
    r.edi = 0;
    r = dos::real_int(0x10, r);
    return !(r.es == 0xB800 && static_cast<uint16_t>(r.edi) == 0);
}

}  // namespace

// ---- The BIOS data area and the interrupt flag ---------------------------------------
uint16_t bios_data_word(uint16_t offset) {
    return *reinterpret_cast<volatile uint16_t*>(dos::pointer_at(0x40, offset));
}
uint8_t bios_data_byte(uint16_t offset) {
    return *reinterpret_cast<volatile uint8_t*>(dos::pointer_at(0x40, offset));
}
void set_bios_data_word(uint16_t offset, uint16_t value) {
    *reinterpret_cast<volatile uint16_t*>(dos::pointer_at(0x40, offset)) = value;
}
void disable_interrupts() {
    asm volatile("cli" ::: "memory");
}
void enable_interrupts() {
    asm volatile("sti" ::: "memory");
}
// Interrupts arriving in protected mode are reflected to real mode, so HLT
// returns once the BIOS has handled the next one.
void wait_for_interrupt() {
    asm volatile("sti\n\thlt" ::: "memory");
}

// ---- Far memory ---------------------------------------------------------------------
uint8_t* far_bytes(far_addr a, uint16_t) {
    return dos::pointer_at(a.segment, a.offset);
}

namespace dos {
uint32_t vector(uint8_t n) {
    return *reinterpret_cast<volatile uint32_t*>(pointer_at(n * 4u));
}
void set_vector(uint8_t n, uint32_t value) {
    uint32_t flags;
    asm volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags)::"memory");
    *reinterpret_cast<volatile uint32_t*>(pointer_at(n * 4u)) = value;
    asm volatile("pushl %0\n\tpopfl" ::"r"(flags) : "memory", "cc");
}
void start_video() {
    mode_at_start = static_cast<uint8_t>(video_call(0x0F00).eax);
}
void restore_hooks() {
    if (int15_active != 0) {
        set_vector(0x15, old_int15);
        int15_active = 0;
    }
    if (mode_at_start != 0) set_video_mode(mode_at_start);
}
}  // namespace dos

far_addr get_interrupt_vector(uint8_t n) {
    const uint32_t v = dos::vector(n);
    return far_addr{static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 16)};
}

// ---- Video BIOS -------------------------------------------------------------------
far_addr get_video_buffer(far_addr offered) {
    dos_registers r = dos::registers(0xFE00);
    r.es = offered.segment;
    r.edi = offered.offset;
    r = dos::real_int(0x10, r);
    return far_addr{static_cast<uint16_t>(r.edi), r.es};
}

// ---- The cells ----------------------------------------------------------------------

namespace {

// The video buffer as DOS/V names it now, and the screen's size.
text_cell_buffer cell_buffer() {
    const far_addr buffer = get_video_buffer(TEXT_MEMORY);
    const uint32_t screen_cells =
        static_cast<uint32_t>(bios_columns()) * (static_cast<uint32_t>(bios_last_row()) + 1);
    return text_cell_buffer{dos::pointer_at(buffer.segment, buffer.offset), screen_cells};
}

}  // namespace

void put_text_cells(uint32_t first_cell, const uint8_t* text, uint16_t length, uint8_t attr) {
    put_text_bytes(cell_buffer(), first_cell, text, length, attr);
}

void put_glyph_cells(uint32_t first_cell, uint8_t glyph, uint16_t count, uint8_t attr) {
    put_glyph_bytes(cell_buffer(), first_cell, glyph, count, attr);
}

void set_cell_attributes(uint32_t first_cell, uint16_t count, uint8_t attr) {
    set_attribute_bytes(cell_buffer(), first_cell, count, attr);
}

uint16_t saved_cell_bytes() {
    return TEXT_CELL_BYTES;
}

void save_screen_cells(uint8_t* destination, uint32_t first_cell, uint16_t count) {
    save_cell_bytes(cell_buffer(), destination, first_cell, count);
}

void restore_screen_cells(const uint8_t* source, uint32_t first_cell, uint16_t count) {
    restore_cell_bytes(cell_buffer(), source, first_cell, count);
}

void update_real_screen(far_addr first, uint16_t count) {
    dos_registers r = dos::registers(0xFF00);
    r.es = first.segment;
    r.edi = first.offset;
    r.ecx = count;
    dos::real_int(0x10, r);
}

// A PC's screen shows the attributes only, which the cells already carry.
void show_cell_style(far_addr, uint16_t, const cell_style&) {}

// What the user sees is text memory or DOS/V's refresh of it: nothing to forget.
void forget_real_screen() {}

void set_video_mode(uint8_t mode) {
    video_call(mode);
}

video_mode_info get_video_mode() {
    const dos_registers r = video_call(0x0F00);
    return video_mode_info{static_cast<uint8_t>(r.eax), static_cast<uint8_t>(r.ebx >> 8)};
}

void set_cursor_shape(uint16_t shape) {
    dos_registers r = dos::registers(0x0100);
    r.ecx = shape;
    dos::real_int(0x10, r);
}

void set_cursor_position(uint8_t page, cursor_position where) {
    dos_registers r = dos::registers(0x0200);
    r.ebx = static_cast<uint32_t>(page) << 8;
    r.edx = (static_cast<uint32_t>(where.row) << 8) | where.column;
    dos::real_int(0x10, r);
}

cursor_position get_cursor_position(uint8_t page) {
    dos_registers r = dos::registers(0x0300);
    r.ebx = static_cast<uint32_t>(page) << 8;
    r = dos::real_int(0x10, r);
    return cursor_position{static_cast<uint8_t>(r.edx >> 8), static_cast<uint8_t>(r.edx)};
}

namespace {
void scroll_window(uint8_t function, uint8_t lines, uint8_t fill_attr, screen_rect rect) {
    dos_registers r = dos::registers((static_cast<uint32_t>(function) << 8) | lines);
    r.ebx = static_cast<uint32_t>(fill_attr) << 8;
    r.ecx = (static_cast<uint32_t>(rect.top) << 8) | rect.left;
    r.edx = (static_cast<uint32_t>(rect.bottom) << 8) | rect.right;
    dos::real_int(0x10, r);
}
}  // namespace

void scroll_window_up(uint8_t lines, uint8_t fill_attr, screen_rect rect) {
    scroll_window(0x06, lines, fill_attr, rect);
}
void scroll_window_down(uint8_t lines, uint8_t fill_attr, screen_rect rect) {
    scroll_window(0x07, lines, fill_attr, rect);
}

// AX=1118h is DOS/V's; a VGA BIOS gives that number no meaning, so it is
// asked only where DOS/V answers.
void set_dosv_text_rows() {
    if (!dosv_active()) return;
    dos_registers r = dos::registers(0x1118);
    r.ebx = 0;
    dos::real_int(0x10, r);
}

uint8_t read_port(uint16_t port) {
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}
void write_port(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %1" ::"a"(value), "Nd"(port));
}

// ---- Keyboard BIOS -------------------------------------------------------------
bool key_waiting() {
    const dos_registers r = dos::real_int(0x16, dos::registers(0x0100));
    return (r.flags & FLAG_ZERO) == 0;
}

uint16_t read_key() {
    return dos::ax(dos::real_int(0x16, dos::registers(0x0000)));
}

int15_handler get_int15_handler() {
    return installed_int15;
}

// The vector points at the loader's real-mode hook while the core's
// intercept is installed, and holds what was found at start otherwise.
void set_int15_handler(int15_handler handler) {
    disable_interrupts();
    installed_int15 = handler;
    const bool ours = handler != bios_own_int15;
    if (ours && int15_active == 0) {
        old_int15 = dos::vector(0x15);
        dos::set_vector(0x15, dos::real_mode_vector(rm_int15));
    } else if (!ours && int15_active != 0) {
        dos::set_vector(0x15, old_int15);
    }
    int15_active = ours ? 1 : 0;
    enable_interrupts();
}

int event_wait_start(uint32_t microseconds, volatile uint8_t* flag) {
    dos_registers r = dos::registers(0x8300);
    r.ecx = microseconds >> 16;
    r.edx = microseconds & 0xFFFF;
    r.es = dos::segment_of(const_cast<uint8_t*>(flag));
    r.ebx = dos::offset_of(const_cast<uint8_t*>(flag));
    r = dos::real_int(0x15, r);
    return dos::carry(r) ? 1 : 0;
}

void event_wait_cancel() {
    dos::real_int(0x15, dos::registers(0x8301));
}
