// Building the machine from a configuration, and reading its state back.
#include "platform/pc/machine.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/pc/pc_machine.h"

namespace pc {

// Holds the one global state that the emulated services read and write, rebuilds it for each run
// and turns it back into plain results. pc_start sets it up from a configuration, the small
// accessors read single values live, and pc_snapshot copies screen, DOS, keyboard and EMS state
// into a pc_run_result. That copy no longer depends on the machine, so its own methods can format
// it after the next start.
machine_state machine;

namespace {

// Each cell yields a string, not a single char, so a byte offset in the result need not be a
// column.
std::string cell_text(int row, bool real) {
    std::string text;
    for (int c = 0; c < columns(); ++c) text += shown_cell(row, c, real);
    return text;
}

std::vector<uint8_t> cell_attrs(int row, bool real) {
    std::vector<uint8_t> attrs(columns());
    for (int c = 0; c < columns(); ++c)
        attrs[c] = static_cast<uint8_t>((real ? real_cell(row, c) : video_cell(row, c)) >> 8);
    return attrs;
}

// Strips trailing spaces only. "ab  " has its last other character at 1, so two characters stay; a
// row of spaces becomes empty.
std::string trimmed(const std::string& text) {
    const size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Control characters shown as \r, \n, \xNN, for messages.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        // Where char is signed, a byte such as E9h would be negative and pass the test for control
        // characters. As uint8_t it goes through unchanged.
        const uint8_t c = static_cast<uint8_t>(ch);
        if (c == '\n') {
            // Shows the escape and also breaks the line, so long output stays readable.
            out += "\\n\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace

}  // namespace pc

using namespace pc;

void pc_start(const pc_config& config) {
    // Must come before the reset below, which wipes the heap's bookkeeping in machine.dos.
    release_heap();
    // The memory's storage outlives the state around it: a program that
    // starts the machine once per run (a fuzzer) would otherwise spend most of
    // its time having fresh pages faulted in. Every byte is written afresh.
    std::vector<uint8_t> memory = std::move(machine.memory);
    std::vector<uint8_t> scratch = std::move(machine.scratch);
    auto ems_pages = std::move(machine.ems.pages);
    // start_keyboard appends to the key script, and start_ems resizes the handle table without
    // closing old handles. Both need this empty state, or keys and handles of the last run would
    // carry over.
    machine = machine_state{};
    machine.memory = std::move(memory);
    machine.scratch = std::move(scratch);
    machine.ems.pages = std::move(ems_pages);
    // Memory comes first because later steps write into it: start_keyboard its BIOS data words,
    // start_ems the driver header.
    start_memory(config);
    start_time(config);
    start_video(config);
    start_keyboard(config);
    start_dos(config);
    start_ems(config);
    machine.mark_own_texts = config.mark_own_texts;
}

// The ends' names, in the order of pc_end.
constexpr const char* PC_END_NAMES[] = {
    "running",
    "exited",
    "aborted",
    "ended by DOS (critical error, abort)",
    "waiting for a key",
    "ran away (no look at the keyboard long after the script)",
    "halted with interrupts disabled",
    "crashed",
    "timed out",
};
// Catches an end added without a name, provided timed_out stays the last enumerator. It can't
// catch names in the wrong order.
static_assert(std::size(PC_END_NAMES) == static_cast<size_t>(pc_end::timed_out) + 1);

const char* pc_end_name(pc_end end) {
    const auto index = static_cast<size_t>(end);
    return index < std::size(PC_END_NAMES) ? PC_END_NAMES[index] : "?";
}

std::string pc_row_text(int row) {
    return cell_text(row, false);
}
std::string pc_real_row_text(int row) {
    return cell_text(row, true);
}
uint8_t pc_cell_attr(int row, int column) {
    return video_cell(row, column) >> 8;
}
uint8_t pc_real_cell_attr(int row, int column) {
    return real_cell(row, column) >> 8;
}
uint16_t pc_columns() {
    return columns();
}
uint16_t pc_rows() {
    return pc::rows();
}
std::string pc_stderr() {
    return machine.dos.stderr_text;
}
std::string pc_stdout() {
    return machine.dos.stdout_text;
}
std::vector<std::string> pc_commands_run() {
    return machine.dos.commands_run;
}
std::array<uint8_t, 3> pc_dac_entry(uint8_t index) {
    return machine.video.dac[index];
}
uint16_t pc_keys_buffered() {
    return keys_buffered();
}
std::vector<std::string> pc_faults() {
    return machine.faults;
}

pc_run_result pc_snapshot(pc_end end, int exit_code) {
    // Runs before machine.faults is copied, so that a fault raised here still reaches the result.
    check_outside_screen();
    pc_run_result r;
    r.end = end;
    r.waiting = end == pc_end::waiting;
    r.exit_code = exit_code;
    r.now_us = pc_now_us();
    r.video_mode = bda_byte(0x49);
    r.dosv = machine.video.dosv_on;
    r.video_scrolls = machine.video.scrolls;
    r.video_clears = machine.video.clears;
    r.video_refreshes = machine.video.refreshes;
    r.columns = columns();
    for (int row = 0; row < pc::rows(); ++row) {
        r.rows.push_back(cell_text(row, false));
        r.real_rows.push_back(cell_text(row, true));
        r.attrs.push_back(cell_attrs(row, false));
        r.real_attrs.push_back(cell_attrs(row, true));
        // Without a UTF-8 display r.cells stays empty, so it can't be indexed by row then.
        if (!machine.video.utf8_display) continue;
        std::vector<std::string>& cells = r.cells.emplace_back();
        for (int c = 0; c < columns(); ++c) cells.push_back(shown_cell(row, c, false));
    }
    r.cursor_shape = bda_word(0x60);
    // One cursor word per video page; the mask keeps the page within the eight words. Page 2 reads
    // 0054h, and 0A05h there means row 10, column 5.
    const uint16_t cursor = bda_word(0x50 + 2 * (bda_byte(0x62) & 7));
    r.cursor_row = static_cast<uint8_t>(cursor >> 8);
    r.cursor_column = static_cast<uint8_t>(cursor);
    r.palette.assign(machine.video.dac.begin(), machine.video.dac.end());
    r.bells = machine.video.bells;
    r.stderr_text = machine.dos.stderr_text;
    r.stdout_text = machine.dos.stdout_text;
    r.current_drive = machine.dos.current_drive;
    r.current_directory_a = machine.dos.drives[0].current;
    r.current_directory_c = machine.dos.drives[2].current;
    r.commands_run = machine.dos.commands_run;
    r.dos_blocks_allocated = static_cast<uint32_t>(dos_blocks_allocated(&r.dos_bytes_allocated));
    r.heap_blocks_allocated = static_cast<uint32_t>(machine.dos.heap_blocks.size());
    r.heap_bytes_allocated = static_cast<uint32_t>(machine.dos.heap_used);
    r.streams_open = streams_open();
    // Also true when the program never replaced the handler, since start_keyboard installs
    // bios_int15.
    r.int15_restored = machine.keyboard.vector15 == bios_int15;
    r.keys_buffered = keys_buffered();
    r.event_wait_running = machine.event_wait.running;
    r.ems_handles_open = ems_handles_open();
    for (size_t h = 1; h < machine.ems.handles.size(); ++h) {
        const ems_handle_state& handle = machine.ems.handles[h];
        // A name of eight characters has no terminating zero, hence the bound. Unnamed handles add
        // an empty string, so the list is as long as ems_handles_open.
        if (handle.open)
            r.ems_handle_names.push_back(
                std::string(handle.name.data(), strnlen(handle.name.data(), 8)));
    }
    r.faults = machine.faults;
    return r;
}

// A row out of range gives an empty string, just as a blank row does.
std::string pc_run_result::row(int r) const {
    return r >= 0 && r < static_cast<int>(rows.size()) ? trimmed(rows[r]) : std::string();
}

std::string pc_run_result::real_row(int r) const {
    return r >= 0 && r < static_cast<int>(real_rows.size()) ? trimmed(real_rows[r]) : std::string();
}

std::string pc_run_result::describe() const {
    std::string out = std::string("run ") + pc_end_name(end);
    // A negative code means there is none, like the -1 that wait_and_take_key passes.
    if (exit_code >= 0) out += ", exit code " + std::to_string(exit_code);
    out += ", at " + std::to_string(now_us) + " us, mode " + std::to_string(video_mode) +
           (dosv ? " (DOS/V)" : "") + "\n";
    // pc_snapshot doesn't set crash or child_stderr, so they show only if filled in afterwards.
    if (!crash.empty()) out += "crash: " + crash + "\n";
    out += "real screen:\n";
    for (size_t r = 0; r < real_rows.size(); ++r)
        out += "  |" + real_row(static_cast<int>(r)) + "\n";
    // The buffer is printed only when it differs from the real screen.
    if (rows != real_rows) {
        out += "video buffer:\n";
        for (size_t r = 0; r < rows.size(); ++r) out += "  |" + row(static_cast<int>(r)) + "\n";
    }
    out += "cursor " + std::to_string(cursor_row) + "," + std::to_string(cursor_column) + "\n";
    if (!stderr_text.empty()) out += "stderr: " + escaped(stderr_text) + "\n";
    if (!stdout_text.empty()) out += "stdout: " + escaped(stdout_text) + "\n";
    for (const std::string& command : commands_run) out += "ran: " + command + "\n";
    for (const std::string& f : faults) out += "fault: " + f + "\n";
    if (!child_stderr.empty()) out += "host stderr:\n" + child_stderr + "\n";
    return out;
}
