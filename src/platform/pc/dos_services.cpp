// DOS's other services and the run time's on top of them: memory blocks from
// an arena of memory control blocks, the heap, console output, the
// environment, the lead-byte table, the switch character, the command
// interpreter, the exit list and the critical-error handler slot.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "platform/dos.h"
#include "platform/pc/costs.h"
#include "platform/pc/machine.h"

namespace pc {

namespace {

// ---- The memory arena ------------------------------------------------------------------
// Every block is preceded by a 16-byte memory control block, as DOS keeps
// them: a type byte ('M', or 'Z' for the last), the owner (0 when free) and
// the size in paragraphs. A program that writes past the end of its block
// destroys the next header, and DOS notices at its next walk.
constexpr uint8_t MCB_MIDDLE = 'M';
// Walks stop at this type, so a block that is split must hand its own type to the piece at the
// higher address.
constexpr uint8_t MCB_LAST = 'Z';

// A decoded copy of a header, not an overlay: in memory the fields sit packed at offsets 0, 1 and
// 3, so a change takes effect only through write_block.
struct control_block {
    uint8_t type;
    uint16_t owner;
    // Counts the paragraphs after the header and not the header itself, so the next header lies at
    // segment + 1 + size.
    uint16_t size;
};

control_block read_block(uint16_t segment) {
    const uint32_t at = linear(segment, 0);
    return control_block{read_byte(at), read_word(at + 1), read_word(at + 3)};
}

void write_block(uint16_t segment, control_block block) {
    const uint32_t at = linear(segment, 0);
    write_byte(at, block.type);
    write_word(at + 1, block.owner);
    write_word(at + 3, block.size);
}

bool valid_type(uint8_t type) {
    return type == MCB_MIDDLE || type == MCB_LAST;
}

void report_broken_chain(uint16_t segment) {
    char text[80];
    std::snprintf(text, sizeof text, "memory control blocks destroyed (header at %04X:0000)",
                  segment);
    fault(text);
}

// Walks the chain, calling visit(segment, block) for every block; false when
// the chain is broken.
template <class F>
bool walk_arena(F&& visit) {
    uint16_t segment = SEG_ARENA;
    for (;;) {
        const control_block block = read_block(segment);
        // Computed in 32 bits so that a damaged size cannot wrap round to a plausible segment:
        // 0x9000 + 1 + 0xFFFF gives 0x19000, which fails the range test.
        const uint32_t next = segment + 1u + block.size;
        // The last block may end exactly at arena_top, but a middle block must leave room below it
        // for another header.
        const bool fits =
            block.type == MCB_LAST ? next <= machine.dos.arena_top : next < machine.dos.arena_top;
        if (!valid_type(block.type) || !fits) {
            report_broken_chain(segment);
            return false;
        }
        // A visitor that returns false ends the walk early. The result is still true, because the
        // chain was sound as far as it was read.
        if (!visit(segment, block)) return true;
        // The visit may have joined or split the block: read it again.
        const control_block now = read_block(segment);
        if (now.type == MCB_LAST) return true;
        segment = static_cast<uint16_t>(segment + 1 + now.size);
    }
}

// Joins a free block with the free blocks that follow it, as DOS does on its walks.
control_block merge_free_followers(uint16_t segment, control_block block) {
    // The caller must pass a free block, since its owner is not checked here. Each join also gains
    // the follower's header: free blocks of 10 and 5 paragraphs become one of 10 + 1 + 5 = 16.
    while (block.type == MCB_MIDDLE) {
        const uint16_t next = static_cast<uint16_t>(segment + 1 + block.size);
        const control_block following = read_block(next);
        // A damaged follower just ends the joining; the walk reports it if it goes on to that
        // header.
        if (!valid_type(following.type) || following.owner != 0) break;
        block.size = static_cast<uint16_t>(block.size + 1 + following.size);
        // Taking over the follower's type makes the joined block the last one when the follower
        // was, which also ends the loop.
        block.type = following.type;
    }
    write_block(segment, block);
    return block;
}

// Joins free neighbours as it walks, so asking for the size also changes the arena. Gives 0 when
// no block is free, and only what was found before the break when the chain is broken.
uint32_t largest_free_paragraphs() {
    uint32_t largest = 0;
    walk_arena([&](uint16_t segment, control_block block) {
        if (block.owner == 0) block = merge_free_followers(segment, block);
        if (block.owner == 0) largest = std::max<uint32_t>(largest, block.size);
        return true;
    });
    return largest;
}

// Lays out the arena as one free block whose header takes one of the paragraphs: a limit of 1600
// bytes gives 100 paragraphs and a block of 99. A limit under 16 bytes still leaves one paragraph,
// for a header with size 0.
void start_arena(uint32_t limit_bytes) {
    const uint32_t room = SEG_ARENA_TOP - SEG_ARENA;
    const uint32_t paragraphs = std::max<uint32_t>(1, std::min(room, limit_bytes / 16));
    machine.dos.arena_top = static_cast<uint16_t>(SEG_ARENA + paragraphs);
    write_block(SEG_ARENA, control_block{MCB_LAST, 0, static_cast<uint16_t>(paragraphs - 1)});
}

// ---- The heap ---------------------------------------------------------------------------
// A heap block costs its size rounded up to 8 bytes and 8 bytes of bookkeeping.
size_t heap_charge(size_t bytes) {
    // For example, 1 and 8 bytes both cost 16, and 9 bytes cost 24.
    return ((bytes + 7) & ~size_t{7}) + 8;
}

// ---- Output ---------------------------------------------------------------------------
// A text stream writes every LF as CR LF.
std::string as_text_stream(const char* text, size_t length) {
    std::string out;
    out.reserve(length + length / 8);
    for (size_t i = 0; i < length; ++i) {
        // Only the LF is looked at, so text that already holds CR LF comes out as CR CR LF.
        if (text[i] == '\n') out += '\r';
        out += text[i];
    }
    return out;
}

void to_console(const std::string& text) {
    service(text.size() * cost::TELETYPE_BYTE);
    console_write(text.data(), text.size());
}

// ---- The command interpreter ----------------------------------------------------------------
bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Setting bit 0x20 folds the case of ASCII letters: 'C' (0x43) and 'c' (0x63) both compare as
    // 0x63.
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// The words are views into the caller's text and must not outlive it. Runs of blanks yield no
// empty words.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        // Trailing blanks bring the loop here with nothing collected, hence the test.
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// DOS/V's CHEV, run as "/C CHEV JP ..." or "/C CHEV US ...": switches the
// display between Japanese and US mode. True when the tail was such a command.
bool run_chev(std::string_view tail) {
    const std::vector<std::string_view> words = words_of(tail);
    // Built from the current switch character, so with '-' in place of '/' the tail must start
    // with "-C".
    const std::string run_switch{machine.dos.switch_char, 'C'};
    if (words.size() < 2 || !same_word(words[0], run_switch) || !same_word(words[1], "CHEV"))
        return false;
    // Without DOS/V there is no such command, so the interpreter's own complaint appears, and the
    // tail still counts as handled.
    if (!machine.video.dosv_installed) {
        console_write("Bad command or file name\r\n", 26);
        return true;
    }
    if (words.size() >= 3 && same_word(words[2], "JP")) switch_dosv(true);
    if (words.size() >= 3 && same_word(words[2], "US")) switch_dosv(false);
    return true;
}

pc_command_effect next_effect() {
    dos_state& dos = machine.dos;
    // The nth command that gets this far takes the nth configured effect; once the list is used
    // up, each further one gets the default.
    const size_t index = dos.commands_started++;
    return index < dos.command_effects.size() ? dos.command_effects[index] : dos.default_effect;
}

}  // namespace

// No LF translation happens here, so the text must bring its own CR LF.
void dos_message(const std::string& text) {
    machine.dos.stderr_text += text;
    to_console(text);
}

void write_dbcs_table() {
    uint8_t* table = bytes_at(linear(SEG_DOS_DATA, 0x0100), 6);
    constexpr uint8_t SHIFT_JIS[6] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
    // Cleared first, so with DOS/V off the table reads as six zeros. It reflects dosv_on at the
    // time of this call and must be written again after a change.
    std::memset(table, 0, 6);
    if (machine.video.dosv_on) std::memcpy(table, SHIFT_JIS, 6);
}

// The total covers the blocks' contents without their headers, and bytes may be null when only the
// count is wanted. A broken chain gives the figures up to the break.
size_t dos_blocks_allocated(uint32_t* bytes) {
    size_t count = 0;
    uint32_t total = 0;
    walk_arena([&](uint16_t, control_block block) {
        if (block.owner != 0) {
            ++count;
            total += block.size * 16u;
        }
        return true;
    });
    if (bytes != nullptr) *bytes = total;
    return count;
}

// Frees whatever the program left allocated. Its old heap pointers are dead afterwards, and
// heap_free treats them as unknown.
void release_heap() {
    for (auto& [block, charge] : machine.dos.heap_blocks) std::free(block);
    machine.dos.heap_blocks.clear();
    machine.dos.heap_used = 0;
}

void start_dos(const pc_config& config) {
    dos_state& dos = machine.dos;
    start_files(config);
    dos.environment = config.environment;
    dos.switch_char = config.switch_char;
    dos.posix_shell_interpreter = config.posix_shell_interpreter;
    dos.utf8_text = config.utf8_text;
    dos.ambiguous_cells = config.ambiguous_cells;
    dos.stdout_is_console = config.stdout_is_console;
    dos.heap_limit = config.heap_limit;
    dos.command_effects = config.command_effects;
    // Only these two fields of the default effect are set here; the others keep the values they
    // had.
    dos.default_effect.error = config.interpreter_error;
    dos.default_effect.switch_dosv = config.interpreter_switches_dosv;
    dos.child_memory_bytes = config.child_memory_bytes;
    start_arena(config.memory_block_limit);
    write_dbcs_table();
}

}  // namespace pc

using namespace pc;

// ---- Output -------------------------------------------------------------------------
void write_stdout(const char* text, size_t length) {
    service(cost::DOS_CALL);
    const std::string out = as_text_stream(text, length);
    // The captured text is the translated one, with CR LF line ends, whether or not it also
    // reaches the screen.
    machine.dos.stdout_text += out;
    if (machine.dos.stdout_is_console) {
        to_console(out);
    } else {
        service(out.size() * cost::FILE_WRITE_BYTE);
    }
}

void write_stderr(const char* text, size_t length) {
    service(cost::DOS_CALL);
    const std::string out = as_text_stream(text, length);
    machine.dos.stderr_text += out;
    // Unlike standard output, this goes to the console whatever stdout_is_console says.
    to_console(out);
}

void write_stderr_japanese(const char* text, size_t length) {
    write_stderr(text, length);
}

// ---- Character set, switch character, options -------------------------------------------
const uint8_t* get_dbcs_ranges() {
    service(cost::DOS_CALL);
    // Points at the table in the machine's memory rather than a copy, so a later write_dbcs_table
    // shows through a pointer obtained earlier.
    return bytes_at(linear(SEG_DOS_DATA, 0x0100), 6);
}

text_code_page_info machine_text_code_page() {
    return text_code_page_info{
        machine.dos.utf8_text ? text_encoding::utf8 : text_encoding::dos,
        machine.dos.ambiguous_cells};
}

char get_switch_char() {
    service(cost::DOS_CALL);
    return machine.dos.switch_char;
}

bool begins_option(char c) {
    // The dash works whatever the switch character is. The state is read directly, so no DOS call
    // is charged.
    return c == '-' || c == machine.dos.switch_char;
}

// ---- Memory ---------------------------------------------------------------------------
far_addr dos_alloc(uint16_t paragraphs) {
    // First fit: the lowest free block that is large enough after joining wins. FAR_NONE comes
    // back when none fits or the chain breaks first.
    service(cost::MEMORY_CALL);
    far_addr result = FAR_NONE;
    walk_arena([&](uint16_t segment, control_block block) {
        if (block.owner != 0) return true;
        block = merge_free_followers(segment, block);
        if (block.size < paragraphs) return true;
        if (block.size > paragraphs) {
            // The remainder is written before block.type changes, because it inherits that type.
            // Taking 30 from a block of 100 puts a new header at segment + 31 with size 69, as 30
            // + 1 + 69 = 100. A surplus of one paragraph leaves a free block of size 0.
            write_block(
                static_cast<uint16_t>(segment + 1 + paragraphs),
                control_block{block.type, 0, static_cast<uint16_t>(block.size - paragraphs - 1)});
            block.type = MCB_MIDDLE;
            block.size = paragraphs;
        }
        block.owner = PROGRAM_PSP;
        write_block(segment, block);
        result = far_addr{0, static_cast<uint16_t>(segment + 1)};
        return false;
    });
    return result;
}

void dos_free(far_addr block) {
    service(cost::MEMORY_CALL);
    // dos_alloc hands out the segment just after the header, so the header is one paragraph lower.
    const uint16_t header = static_cast<uint16_t>(block.segment - 1);
    bool found = false;
    walk_arena([&](uint16_t segment, control_block b) {
        if (segment != header) return true;
        found = true;
        if (b.owner == 0) fault("dos_free of a block that is already free");
        // Neighbours are not joined here; that waits for the next allocation or size query.
        b.owner = 0;
        write_block(segment, b);
        return false;
    });
    if (!found || block.offset != 0) fault("dos_free of an address DOS never handed out");
}

void* heap_alloc(size_t bytes) {
    service(cost::HEAP_CALL);
    dos_state& dos = machine.dos;
    if (bytes == 0) return nullptr;
    const size_t charge = heap_charge(bytes);
    // The limit applies to the charge, bookkeeping included, so many small blocks exhaust the heap
    // sooner than their sizes suggest.
    if (dos.heap_used + charge > dos.heap_limit) return nullptr;
    void* block = std::malloc(bytes);
    if (block == nullptr) return nullptr;
    std::memset(block, 0xA5, bytes);  // a fresh heap block holds leftovers
    // The charge is kept with the pointer so that heap_free gives back exactly what was taken.
    dos.heap_blocks[block] = charge;
    dos.heap_used += charge;
    return block;
}

void heap_free(void* block) {
    service(cost::HEAP_CALL);
    if (block == nullptr) return;
    auto found = machine.dos.heap_blocks.find(block);
    if (found == machine.dos.heap_blocks.end()) {
        fault("heap_free of a pointer the heap never handed out (or freed twice)");
        return;
    }
    machine.dos.heap_used -= found->second;
    machine.dos.heap_blocks.erase(found);
    std::free(block);
}

// ---- The command interpreter -----------------------------------------------------------------
int load_and_execute(const char* program, const char* tail) {
    service(cost::DOS_CALL);
    dos_state& dos = machine.dos;
    std::string_view rest(tail);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // Recorded before any check, so commands that fail to start are listed too.
    dos.commands_run.push_back(std::string(program) + (rest.empty() ? "" : " ") +
                               std::string(rest));
    // Measured on the tail as passed, leading spaces included. Failing here uses up no configured
    // effect, while the failures below do.
    if (std::strlen(tail) > DOS_TAIL_MOST) return SPAWN_ERROR_TOO_BIG;
    const pc_command_effect effect = next_effect();
    if (effect.error != 0) return effect.error;
    // The child needs one contiguous block, so the largest free block counts and not the sum of
    // free memory.
    if (largest_free_paragraphs() * 16 < dos.child_memory_bytes) return SPAWN_ERROR_NO_MEMORY;
    service(effect.run_us * US);
    run_chev(tail);
    // Applied after run_chev, so a configured switch overrides what CHEV did. A negative value
    // leaves the display alone.
    if (effect.switch_dosv >= 0) switch_dosv(effect.switch_dosv == 1);
    if (effect.leave_mode >= 0) bios_set_mode(static_cast<uint8_t>(effect.leave_mode));
    if (effect.leave_rows != 0) bios_set_text_rows(effect.leave_rows);
    if (!effect.output.empty()) console_write(effect.output.data(), effect.output.size());
    return 0;
}

// ---- Environment -------------------------------------------------------------------------
const char* get_env(const char* name) {
    service(cost::ENV_LOOKUP);
    if (name == nullptr) return nullptr;
    const size_t length = std::strlen(name);
    for (const std::string& entry : machine.dos.environment) {
        // The size test keeps entry[length] inside the string and stops a longer name from
        // matching. "A=" yields an empty string, not null. The match is case-sensitive, and the
        // result points into the stored entry.
        if (entry.size() > length && entry[length] == '=' && entry.compare(0, length, name) == 0)
            return entry.c_str() + length + 1;
    }
    return nullptr;
}

// ---- Program end -------------------------------------------------------------------------
int register_exit_handler(void (*handler)()) {
    instruction(cost::MEMORY_ACCESS);
    // A nonzero result tells the caller that the list is full and the handler was not added.
    if (machine.dos.exit_handlers.size() >= 32) return 1;
    machine.dos.exit_handlers.push_back(handler);
    return 0;
}

void program_exit(int code) {
    instruction(cost::MEMORY_ACCESS);
    // Each handler runs once, also when one of them calls exit again.
    auto& handlers = machine.dos.exit_handlers;
    while (!handlers.empty()) {
        // Last registered runs first. The handler is removed before its call, and one registered
        // by a running handler is run next.
        void (*handler)() = handlers.back();
        handlers.pop_back();
        if (handler != nullptr) handler();
    }
    // Only the low byte of the code survives: 256 becomes 0 and -1 becomes 255.
    end_run(pc_end::exited, code & 0xFF);
}

void program_abort() {
    // The run time writes this straight to handle 2, without text translation.
    dos_message("\r\nAbnormal program termination\r\n");
    // Ends the run without calling the exit handlers, unlike program_exit.
    end_run(pc_end::aborted, 3);
}

void set_critical_error_handler(critical_error_handler handler) {
    service(cost::DOS_CALL);
    machine.dos.critical_handler = handler;
}
