// The DOS program's entry in protected mode: the interrupt table, the
// command line as argv, the core's entry, the callbacks of the real-mode
// hooks, and the end after a CPU exception.
#include <cstdint>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos/dos_machine.h"
#include "platform/video.h"
#include "start/pager.h"

namespace {

// argv: the program's path and the words of the command tail, as the run
// time splits them (blanks and tabs; a double-quoted part keeps its blanks).
constexpr int MAX_WORDS = 64;
char tail_copy[130];
char* words[MAX_WORDS + 2];
char program_name[80] = "TAVO";

int split_command_tail() {
    const uint8_t* psp = dos::pointer_at(rm_seg, 0);
    uint8_t length = psp[0x80];
    if (length > 126) length = 126;
    std::memcpy(tail_copy, psp + 0x81, length);
    tail_copy[length] = 0;

    // The environment ends with an empty string; DOS puts a count and the
    // program's full path after it.
    uint16_t environment = *reinterpret_cast<const uint16_t*>(psp + 0x2C);
    if (environment != 0) {
        const char* e = reinterpret_cast<const char*>(dos::pointer_at(environment, 0));
        while (*e != 0) e += std::strlen(e) + 1;
        e += 3;
        size_t n = std::strlen(e);
        if (n > 0 && n < sizeof program_name) std::memcpy(program_name, e, n + 1);
    }

    int argc = 0;
    words[argc++] = program_name;
    char* p = tail_copy;
    while (argc < MAX_WORDS) {
        while (*p == ' ' || *p == '\t') p++;
        if (*p == 0 || *p == '\r') break;
        words[argc++] = p;
        char* out = p;
        bool quoted = false;
        while (*p != 0 && *p != '\r' && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '"') {
                quoted = !quoted;
                p++;
                continue;
            }
            *out++ = *p++;
        }
        if (*p != 0) p++;
        *out = 0;
    }
    words[argc] = nullptr;
    return argc;
}

// ---- Writing numbers for the crash message -----------------------------------------
void put_hex(char* out, uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    }
}

}  // namespace

namespace dos {

void start_interrupts() {
    // 32-bit interrupt gates: interrupts stay disabled in every stub.
    const uint32_t first = reinterpret_cast<uint32_t>(interrupt_stubs);
    for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t stub = first + v * 16;
        uint8_t* gate = idt + v * 8;
        gate[0] = static_cast<uint8_t>(stub);
        gate[1] = static_cast<uint8_t>(stub >> 8);
        gate[2] = 0x08;
        gate[3] = 0x00;
        gate[4] = 0x00;
        gate[5] = 0x8E;
        gate[6] = static_cast<uint8_t>(stub >> 16);
        gate[7] = static_cast<uint8_t>(stub >> 24);
    }
    asm volatile("lidtl pm_idtr\n\tsti" ::: "memory");
}

}  // namespace dos

extern "C" void dos_start() {
    dos::start_interrupts();
    // Ctrl+C and Ctrl+Break reach the program as keys, not as DOS's end of it.
    dos::set_vector(0x23, dos::real_mode_vector(rm_int23));
    old_int15 = dos::vector(0x15);
    dos::start_video();
    dos::start_files();
    const int argc = split_command_tail();
    program_exit(tavo_main(argc, words));
}

extern "C" void dos_callback(uint32_t number) {
    if (number == 1) {
        int15_regs regs{0x4F, intercept_al, intercept_carry != 0};
        int15_handler handler = get_int15_handler();
        handler(regs);
        intercept_al = regs.al;
        intercept_carry = regs.carry ? 1 : 0;
    } else if (number == 2) {
        extern critical_error_handler dos_critical_handler;
        critical_answer = static_cast<uint8_t>(dos_critical_handler != nullptr ? dos_critical_handler()
                                                                              : CRITICAL_FAIL);
    }
}

extern "C" void dos_crash() {
    dos::restore_hooks();
    dos::release_expanded_memory();
    set_video_mode(3);
    char message[] = "\r\ntavo: CPU exception 00 (error 0000) at 00000000\r\n";
    put_hex(message + 22, crash_vector, 2);
    put_hex(message + 31, crash_error, 4);
    put_hex(message + 40, crash_eip, 8);
    dos::write_raw(2, message, sizeof message - 1);
    dos::terminate(255);
}
