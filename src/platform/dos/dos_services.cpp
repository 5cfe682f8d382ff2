// DOS's other services on a real PC: memory blocks and the heap, console
// input, the command interpreter, the environment, the exit list and the
// critical-error handler; and the expanded-memory manager.
#include <cstdint>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos/dos_machine.h"
#include "platform/ems.h"

// Turns requests for memory, programs, environment strings and expanded memory into INT 21h and
// INT 67h calls, filling a register block, running the interrupt and reading carry or AH for the
// result. Small allocations never reach DOS: they come from a static area walked header by header.
// The expanded-memory handles given out are noted in a table, so that a crash can still release
// them. A normal end runs the registered exit handlers before terminating, while an abort goes
// straight to termination.
critical_error_handler dos_critical_handler = nullptr;

namespace {

// ---- The heap -----------------------------------------------------------------------
// First fit over one static area; a block's header holds its size, with the
// low bit set while it is in use. Neighbouring free blocks are merged on free.
constexpr uint32_t HEAP_BYTES = 64 * 1024;
alignas(8) uint8_t heap_area[HEAP_BYTES];
bool heap_ready = false;

// `at` must be the start of a block. Block sizes are multiples of 8, which leaves the low bit free
// for the in-use flag, and they add up to HEAP_BYTES, so a walk from 0 ends exactly at the end of
// the area.
uint32_t& header_at(uint32_t at) {
    return *reinterpret_cast<uint32_t*>(heap_area + at);
}

void start_heap() {
    header_at(0) = HEAP_BYTES;  // one free block, header included
    heap_ready = true;
}

// ---- Exit list --------------------------------------------------------------------
constexpr int MAX_EXIT_HANDLERS = 32;
void (*exit_handlers[MAX_EXIT_HANDLERS])();
int exit_handler_count = 0;

// ---- Expanded memory ------------------------------------------------------------------
constexpr int MAX_EMS_HANDLES = 8;
uint16_t ems_handles[MAX_EMS_HANDLES];
int ems_handle_count = 0;

// The status is AH: an EAX of 8300h gives 83h, EMS_BAD_HANDLE.
uint8_t ems_status(const dos_registers& r) {
    return static_cast<uint8_t>(r.eax >> 8);
}

}  // namespace

namespace dos {

[[noreturn]] void terminate(uint8_t code) {
    real_int(0x21, registers(0x4C00u | code));
    // Keeps the promise of not returning, even if the DOS call came back.
    for (;;) asm volatile("hlt");
}

// The loop relies on emm_release dropping the table entry whatever the driver answers; otherwise a
// refused handle would keep it running forever.
void release_expanded_memory() {
    while (ems_handle_count > 0) emm_release(ems_handles[ems_handle_count - 1]);
}

}  // namespace dos

// ---- Memory blocks ----------------------------------------------------------------------
far_addr dos_alloc(uint16_t paragraphs) {
    // The size counts paragraphs of 16 bytes. DOS returns a bare segment in AX, so the block's far
    // address has offset 0.
    dos_registers r = dos::registers(0x4800);
    r.ebx = paragraphs;
    r = dos::real_int(0x21, r);
    if (dos::carry(r)) return FAR_NONE;
    return far_addr{0, dos::ax(r)};
}

void dos_free(far_addr block) {
    dos_registers r = dos::registers(0x4900);
    r.es = block.segment;
    dos::real_int(0x21, r);
}

void* heap_alloc(size_t bytes) {
    if (!heap_ready) start_heap();
    // Adds the 4-byte header and rounds up to 8: a request for 10 bytes takes 16, and one for 0
    // bytes still takes 8.
    const uint32_t need = (static_cast<uint32_t>(bytes) + 4 + 7) & ~7u;
    for (uint32_t at = 0; at < HEAP_BYTES;) {
        const uint32_t size = header_at(at) & ~1u;
        if ((header_at(at) & 1) == 0 && size >= need) {
            // A remainder below 16 bytes stays with the block, whose header then keeps the full
            // size so that the walk still lands on the next header. A free block of 24 asked for
            // 16 is handed out whole; one of 32 is split into 16 and 16.
            if (size - need >= 16) {
                header_at(at + need) = size - need;
                header_at(at) = need | 1;
            } else {
                header_at(at) = size | 1;
            }
            return heap_area + at + 4;
        }
        at += size;
    }
    return nullptr;
}

void heap_free(void* block) {
    if (block == nullptr) return;
    // The header lies 4 bytes before the address heap_alloc returned, so only such an address may
    // be passed in.
    const uint32_t freed = static_cast<uint32_t>(static_cast<uint8_t*>(block) - heap_area) - 4;
    header_at(freed) &= ~1u;
    // One pass merges every run of free blocks.
    for (uint32_t at = 0; at < HEAP_BYTES;) {
        uint32_t size = header_at(at) & ~1u;
        if ((header_at(at) & 1) == 0) {
            // A free neighbour's header has its low bit clear and can be added as a size without
            // masking. The bound is tested first, since no header follows the last block.
            while (at + size < HEAP_BYTES && (header_at(at + size) & 1) == 0)
                size += header_at(at + size);
            header_at(at) = size;
        }
        at += size;
    }
}

// ---- Console input ------------------------------------------------------------------------
uint8_t console_read_char() {
    // Function 07h waits for a key without echoing it. An extended key arrives as 0, with its scan
    // code returned by the next call.
    return static_cast<uint8_t>(dos::real_int(0x21, dos::registers(0x0700)).eax);
}

// ---- The command interpreter ------------------------------------------------------------
namespace {

// The parameter block that DOS function 4B00h reads through ES:BX. It must stay packed, because
// DOS fixes the offset of each word.
struct exec_block {
    uint16_t environment;
    uint16_t tail_offset, tail_segment;
    uint16_t fcb1_offset, fcb1_segment;
    uint16_t fcb2_offset, fcb2_segment;
} __attribute__((packed));

exec_block exec_params;
char exec_tail[130];
char exec_name[80];
uint8_t empty_fcb[16];

int run_time_error(uint16_t dos_error) {
    switch (dos_error) {
        case DOS_ERROR_NOT_ENOUGH_MEMORY:
            return SPAWN_ERROR_NO_MEMORY;
        case DOS_ERROR_BAD_ENVIRONMENT:
            return SPAWN_ERROR_TOO_BIG;
        case DOS_ERROR_BAD_FORMAT:
            return SPAWN_ERROR_BAD_FORMAT;
        default:  // file or path not found among them
            return SPAWN_ERROR_NOT_FOUND;
    }
}

int exec_once(const char* program) {
    dos_registers r = dos::registers(0x4B00);
    dos::point_ds_dx(r, program);
    r.es = dos::segment_of(&exec_params);
    r.ebx = dos::offset_of(&exec_params);
    r = dos::real_int(0x21, r);
    return dos::carry(r) ? dos::ax(r) : 0;
}

}  // namespace

int load_and_execute(const char* program, const char* tail) {
    const size_t tail_length = std::strlen(tail);
    if (tail_length > DOS_TAIL_MOST) return SPAWN_ERROR_TOO_BIG;
    // DOS expects a length byte, the text and a CR that the length leaves out: "/C" becomes 2,
    // '/', 'C', 0Dh.
    exec_tail[0] = static_cast<char>(tail_length);
    std::memcpy(exec_tail + 1, tail, tail_length);
    exec_tail[tail_length + 1] = '\r';
    exec_params.environment = 0;  // the program's own
    exec_params.tail_offset = dos::offset_of(exec_tail);
    exec_params.tail_segment = dos::segment_of(exec_tail);
    exec_params.fcb1_offset = exec_params.fcb2_offset = dos::offset_of(empty_fcb);
    exec_params.fcb1_segment = exec_params.fcb2_segment = dos::segment_of(empty_fcb);

    const size_t length = std::strlen(program);
    // Leaves room for an extension and its zero, 5 bytes, so the longest name accepted has 74
    // characters plus one, 75 in all.
    if (length + 5 > sizeof exec_name) return SPAWN_ERROR_NOT_FOUND;
    std::memcpy(exec_name, program, length + 1);
    // A name without an extension is tried as .COM, then as .EXE.
    const char* last = exec_name;
    for (const char* p = exec_name; *p != 0; ++p) {
        if (*p == '\\' || *p == '/' || *p == ':') last = p + 1;
    }
    // Only the part after the last separator counts, so the dot in "C:\A.B\EDIT" does not pass for
    // an extension.
    if (std::strchr(last, '.') == nullptr) {
        std::memcpy(exec_name + length, ".COM", 5);
        const int error = exec_once(exec_name);
        // Only file not found (2) and path not found (3) lead on to .EXE. Any other error means
        // the .COM attempt failed for another reason, and that one is reported.
        if (error != 2 && error != 3) return error == 0 ? 0 : run_time_error(error);
        std::memcpy(exec_name + length, ".EXE", 5);
    }
    const int error = exec_once(exec_name);
    return error == 0 ? 0 : run_time_error(error);
}

// ---- Environment ----------------------------------------------------------------------
const char* get_env(const char* name) {
    // The word at offset 2Ch of the PSP holds the environment's segment.
    const uint16_t environment = *reinterpret_cast<const uint16_t*>(dos::pointer_at(rm_seg, 0x2C));
    if (environment == 0) return nullptr;
    const char* e = reinterpret_cast<const char*>(dos::pointer_at(environment, 0));
    const size_t length = std::strlen(name);
    while (*e != 0) {
        // The '=' test keeps "PATH" from matching "PATHX=...". Case matters, and the result points
        // into the environment itself, not to a copy.
        if (std::memcmp(e, name, length) == 0 && e[length] == '=') return e + length + 1;
        e += std::strlen(e) + 1;
    }
    return nullptr;
}

const char* machine_editor() {
    return nullptr;
}

// ---- Program end -------------------------------------------------------------------
int register_exit_handler(void (*handler)()) {
    if (exit_handler_count == MAX_EXIT_HANDLERS) return 1;
    exit_handlers[exit_handler_count++] = handler;
    return 0;
}

// Handlers run last registered first. The count drops before each call, so a handler that itself
// calls program_exit is not run again. DOS takes only the low byte of the code: 256 ends as 0.
void program_exit(int code) {
    while (exit_handler_count > 0) exit_handlers[--exit_handler_count]();
    dos::terminate(static_cast<uint8_t>(code));
}

void program_abort() {
    static const char text[] = "\r\nAbnormal program termination\r\n";
    // write_raw does no LF conversion, hence the CRs in the text; the length leaves out the
    // closing zero.
    dos::write_raw(2, text, sizeof text - 1);
    dos::terminate(3);
}

void set_critical_error_handler(critical_error_handler handler) {
    // Stored before the vector is set, so the handler is already in place when INT 24h first
    // reaches rm_int24.
    dos_critical_handler = handler;
    if (handler != nullptr) dos::set_vector(0x24, dos::real_mode_vector(rm_int24));
}

// ---- Expanded memory (INT 67h) ---------------------------------------------------------
uint8_t emm_page_frame(uint16_t* segment) {
    const dos_registers r = dos::real_int(0x67, dos::registers(0x4100));
    *segment = static_cast<uint16_t>(r.ebx);
    return ems_status(r);
}

uint8_t emm_unallocated_pages(uint16_t* pages) {
    const dos_registers r = dos::real_int(0x67, dos::registers(0x4200));
    *pages = static_cast<uint16_t>(r.ebx);
    return ems_status(r);
}

uint8_t emm_allocate(uint16_t pages, uint16_t* handle) {
    dos_registers r = dos::registers(0x4300);
    r.ebx = pages;
    r = dos::real_int(0x67, r);
    *handle = static_cast<uint16_t>(r.edx);
    // The handle is written even on failure, so callers must check the status before using it.
    // Only a successful allocation enters the table.
    const uint8_t status = ems_status(r);
    if (status == 0 && ems_handle_count < MAX_EMS_HANDLES) ems_handles[ems_handle_count++] = *handle;
    return status;
}

uint8_t emm_map(uint8_t slot, uint16_t page, uint16_t handle) {
    // The slot travels in AL: slot 2 makes AX 4402h.
    dos_registers r = dos::registers(0x4400u | slot);
    r.ebx = page;
    r.edx = handle;
    return ems_status(dos::real_int(0x67, r));
}

uint8_t emm_release(uint16_t handle) {
    dos_registers r = dos::registers(0x4500);
    r.edx = handle;
    const uint8_t status = ems_status(dos::real_int(0x67, r));
    for (int i = 0; i < ems_handle_count; ++i) {
        if (ems_handles[i] != handle) continue;
        // The last entry fills the gap, so order is not kept: releasing 3 from {3, 5, 7} leaves
        // {7, 5}.
        ems_handles[i] = ems_handles[--ems_handle_count];
        break;
    }
    return status;
}

uint8_t emm_set_name(uint16_t handle, const char name[8]) {
    static char copy[8];
    std::memcpy(copy, name, 8);
    dos_registers r = dos::registers(0x5301);
    r.edx = handle;
    // The name goes in DS:SI, not the DS:DX pair that point_ds_dx sets.
    r.ds = dos::segment_of(copy);
    r.esi = dos::offset_of(copy);
    return ems_status(dos::real_int(0x67, r));
}
