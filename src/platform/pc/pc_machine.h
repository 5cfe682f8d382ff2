// The emulated PC, as tests configure and inspect it.
//
// One machine per process. pc_start builds it afresh from a configuration;
// the platform services (platform/*.h) then run on it. Virtual time starts at
// 0 and advances with every service call by a cost like the real machine's
// (the table is in time.cpp), so that a loop which only polls or scrolls still
// sees scripted keys arrive and no test can hang on a clock that stands still.
//
// The run ends when the program exits or aborts, or when it waits for a key
// the script will never bring: read_key or console_read_char with nothing
// left to come, or any look at the keyboard once `settle_us` have passed
// after the script's last event. How the run ends is the end handler's
// business: pc_run (below) reports the machine's state to the parent
// process; in-process tests get a pc_run_end exception.
//
// What the machine is like, as a test writer meets it:
// - The environment holds COMSPEC=C:\COMMAND.COM and PATH=C:\DOS unless
//   the test sets `environment`. Drive A: has no diskette unless
//   `floppy_present`; a program that has installed no critical-error handler
//   then gets DOS's own question "Abort, Retry, Fail?" on standard error,
//   answered by the next scripted key. There is no drive B:.
// - Find first/next follows DOS's template rules: '*' fills the rest of the
//   name or extension with '?', and '?' also matches the blank padding
//   ("FILE?.TXT" finds FILE.TXT; "*" finds only names without extension).
// - The BIOS buffers no key word for the conversion keys (79h, 7Bh) and the
//   shift keys; gray keys are E0h-prefixed and read as 00h characters.
// - Standard error and (unless redirected) standard output are shown on the
//   screen at the cursor, as DOS's console does, and captured as written.
// - Memory blocks are carved from an arena with 16-byte headers; writing
//   past a block is noticed at DOS's next walk and reported in pc_faults.
// - The command interpreter understands "/C CHEV JP" and "/C CHEV US".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// ---- Configuration ---------------------------------------------------------------

// What another program (a resident one, a task writing a log on a network
// drive) does at a moment of virtual time, between two services.
enum class pc_other_action : uint8_t {
    write_screen,  // puts `text` into the video buffer and the real screen at row, column
    append_file,   // adds `text` at the end of the file at `path`
    rewrite_file,  // makes `text` the whole file at `path` (as after a log's rotation)
    resize_screen,  // the screen becomes `columns` x `rows`, as a terminal window resized:
                    // KEY_SCREEN_RESIZED goes into the buffer, and every text mode set
                    // from then on takes that size
    ambiguous_answered,  // the UTF-8 display says only now that an ambiguous character
                         // takes `columns` cells, as a terminal's late answer does: the
                         // text code page says so from then on, and KEY_SCREEN_RESIZED
                         // goes into the buffer
};
struct pc_other_program {
    uint64_t at_us;
    pc_other_action action;
    std::string text;
    std::string path{};  // the file's full DOS path
    uint8_t row = 0;     // write_screen: where the text begins
    uint8_t column = 0;
    uint16_t columns = 0;  // resize_screen: the new size; ambiguous_answered: the cells
    uint16_t rows = 0;
};

// One scripted keyboard event at a moment of virtual time. The keyboard sends
// E0h first for an extended (gray) key, then the scan code, with bit 7 set for
// a release.
struct pc_key_event {
    uint64_t at_us;        // virtual time, microseconds from the start
    uint8_t scan;          // scan code without the release bit
    uint8_t ch;            // the character the BIOS puts with it (0 for none)
    bool release;          // a break code rather than a make code
    bool extended;         // sent with an E0h prefix (the gray keys)
    int32_t word = -1;     // when >= 0: the key word the BIOS buffers instead (0 for Ctrl+Break)
    bool stuffed = false;  // put into the buffer by software (INT 16h AH=05h, as an input
                           // method does with Shift-JIS bytes): no codes, no intercept
};

struct pc_file {
    std::string
        path;  // full DOS path, e.g. "C:\\DOCS\\README.TXT"; a trailing '\\' makes a directory
    std::string data;  // contents (ignored for a directory)
    uint8_t attribute = 0x20;
    uint16_t time = 0x6000;  // DOS file time: 12:00:00
    uint16_t date = 0x1E21;  // DOS file date: 1995-01-01
    // Nonzero: every open of the file fails with this DOS error number, as
    // for a file another program holds locked (5, access denied); the file
    // is still listed.
    int open_error = 0;
    // True: the file stands for text converted from a double-byte encoding,
    // whose characters keep two cells (stream_double_cells).
    bool double_cells = false;
};

// What one run of the command interpreter (load_and_execute) does.
struct pc_command_effect {
    int error = 0;             // the run time's error number; nonzero: nothing was started
    int switch_dosv = -1;      // -1 no change, 0 DOS/V's Japanese mode off, 1 on
    int leave_mode = -1;       // a video mode the command sets and leaves (-1: none)
    uint16_t leave_rows = 0;   // rows the command leaves the text screen with (0: as it was)
    std::string output{};      // text the command writes to the console
    uint32_t run_us = 200000;  // how long it runs
};

struct pc_config {
    // Video: the mode found at start, and whether DOS/V is on.
    uint8_t video_mode = 3;
    uint16_t columns = 80;
    uint16_t rows = 25;
    bool dosv = false;           // DOS/V's Japanese mode is active at start
    bool dosv_installed = true;  // CHEV JP / CHEV US can switch it
    uint16_t dosv_rows = 25;     // rows after AX=1118h under DOS/V (and of mode 70h)
    uint16_t cursor_shape = 0x0607;
    uint8_t cursor_row = 0, cursor_column = 0;
    std::vector<uint16_t> initial_cells;  // optional: the screen found at start (char | attr << 8)
    std::vector<std::string> initial_rows;  // optional: rows of text found at start (attribute 07h)
    std::vector<std::array<uint8_t, 3>> palette;  // optional: DAC entries 0.. found at start
    // The text code page: DOS's (its DBCS table) unless the PC is set up
    // with a UTF-8 display, whose cells hold characters of one to four
    // bytes; ambiguous_cells is what that display gives an East Asian
    // Ambiguous character.
    bool utf8_text = false;
    uint8_t ambiguous_cells = 1;

    // Keyboard.
    std::vector<pc_key_event> keys;
    bool intercept_supported = true;  // the BIOS calls INT 15h AH=4Fh
    uint32_t typematic_delay_us = 500000;
    uint32_t typematic_rate_us = 33333;  // 30 repeats per second while a key is held
    uint32_t settle_us = 5000000;     // after the script's last event: a keyboard look ends the run
    uint32_t runaway_us = 120000000;  // after that: any call ends it as a runaway

    // Other programs at work meanwhile.
    std::vector<pc_other_program> others;

    // DOS.
    std::vector<pc_file> files;
    std::vector<std::string> environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS"};
    uint8_t current_drive = 2;             // 0 = A:, 2 = C:
    std::string current_directory_c = "";  // without leading backslash
    std::string current_directory_a = "";
    bool floppy_present = false;  // A: ready (a diskette in the drive)
    std::string stdin_data;       // redirected standard input when stdin_is_file
    bool stdin_is_file = false;
    bool stdout_is_console = true;  // false: standard output is redirected to a file
    char switch_char = '/';
    // COMSPEC names a POSIX shell (a DOS port of one): a name put into a
    // command line must be quoted for it (interpreter_is_posix_shell).
    bool posix_shell_interpreter = false;
    uint32_t memory_block_limit = 0x60000;  // bytes of the DOS arena, 16-byte headers included
    uint32_t heap_limit = 0x10000;          // bytes of the run time's heap, bookkeeping included
    int interpreter_error = 0;              // load_and_execute returns this when nonzero
    int interpreter_switches_dosv = -1;     // -1 no change, 0 turns DOS/V off, 1 on
    std::vector<pc_command_effect> command_effects;  // per call, in order; then the two above
    uint32_t child_memory_bytes = 0x10000;  // the interpreter needs a free block this large

    // EMS.
    bool ems_present = true;
    uint16_t ems_pages = 64;
    uint16_t ems_handles = 64;  // handles the driver has, its own handle 0 included
    uint16_t ems_frame = 0xD000;
    int ems_fail_function = -1;   // an EMS function number (41h..45h, 53h) that fails with 80h
    uint32_t ems_fail_after = 0;  // calls of that function that still succeed first

    // Own texts (own_text.h): when set, own_text gives each text as a copy
    // with the case of its letters swapped (those of double-byte characters
    // aside), so that a test sees on the screen which texts went through it.
    bool mark_own_texts = false;
};

// Builds the machine from the configuration.
void pc_start(const pc_config& config);

// ---- How a run ends --------------------------------------------------------------
enum class pc_end : uint8_t {
    running,    // not ended (a snapshot taken while the program runs)
    exited,     // the entry returned or called program_exit
    aborted,    // program_abort
    dos_abort,  // a critical error answered "abort": DOS ended the program
    waiting,    // stopped: it waited for a key the script will never deliver
    ran_away,   // virtual time ran far past the script's end without a look at the keyboard
    halted,     // HLT with interrupts disabled: the machine would hang for ever
    crashed,    // the run died (signal, sanitizer) or left no report
    timed_out,  // real time ran out; the run was killed
};
const char* pc_end_name(pc_end end);

// Thrown by the default end handler, for tests that call services in-process.
struct pc_run_end {
    pc_end why;
    int exit_code;
};
// Called when the run ends; must not return. Null restores the default.
using pc_end_handler = void (*)(pc_end why, int exit_code);
void pc_set_end_handler(pc_end_handler handler);

// ---- Inspection -----------------------------------------------------------------
uint64_t pc_now_us();
// The text of a row of the video buffer (the shadow buffer under DOS/V) or of
// the real screen, every column: on the DOS code page one byte per cell; on
// the UTF-8 display (utf8_text) in UTF-8, each character as the display
// shows it: a wide one once (its right half gives nothing), a byte of no
// character and a character a terminal would obey or not show (C1 and
// format controls) as U+FFFD, a DOS glyph (a control's picture, a frame)
// as its code page 437 picture (01h-06h as the line characters while
// DOS/V's Japanese display is on).
std::string pc_row_text(int row);
std::string pc_real_row_text(int row);
uint8_t pc_cell_attr(int row, int column);
uint8_t pc_real_cell_attr(int row, int column);
uint16_t pc_columns();
uint16_t pc_rows();
std::string pc_stderr();  // as written: each LF went out as CR LF
std::string pc_stdout();
std::vector<std::string> pc_commands_run();  // each load_and_execute: "program tail"
std::array<uint8_t, 3> pc_dac_entry(uint8_t index);
uint16_t pc_keys_buffered();  // keys waiting in the BIOS buffer
// Problems the machine noticed in the program's use of it (a free of a block
// it never handed out, a refresh outside the shadow buffer, ...).
std::vector<std::string> pc_faults();

// Everything a test may want to read back after a run.
struct pc_run_result {
    pc_end end = pc_end::running;
    bool waiting = false;  // end == waiting
    int exit_code = -1;    // when it ended by itself (exited, aborted, dos_abort)
    uint64_t now_us = 0;   // virtual time at the end

    // The screen.
    uint8_t video_mode = 0;
    bool dosv = false;  // DOS/V's Japanese mode active
    uint16_t columns = 0;
    std::vector<std::string> rows;       // the video buffer, one string per row
    std::vector<std::string> real_rows;  // the real screen
    std::vector<std::vector<uint8_t>> attrs;
    std::vector<std::vector<uint8_t>> real_attrs;
    // On the UTF-8 display (utf8_text): each cell of the video buffer, row
    // after row, as pc_row_text shows it (a wide character's right half
    // empty); none on the DOS code page.
    std::vector<std::vector<std::string>> cells;
    uint16_t cursor_shape = 0;
    uint8_t cursor_row = 0, cursor_column = 0;
    std::vector<std::array<uint8_t, 3>> palette;  // the 256 DAC entries
    uint32_t bells = 0;
    // Video BIOS calls so far: window scrolls by rows, window clears, and
    // requests to refresh the real screen (one per string written).
    uint32_t video_scrolls = 0;
    uint32_t video_clears = 0;
    uint32_t video_refreshes = 0;

    // Output.
    std::string stderr_text;
    std::string stdout_text;

    // DOS.
    uint8_t current_drive = 0;
    std::string current_directory_a;
    std::string current_directory_c;
    std::vector<std::string> commands_run;
    uint32_t dos_blocks_allocated = 0;
    uint32_t dos_bytes_allocated = 0;
    uint32_t heap_blocks_allocated = 0;
    uint32_t heap_bytes_allocated = 0;
    uint32_t streams_open = 0;

    // Keyboard and timer.
    bool int15_restored = true;  // vector 15h holds the BIOS's own handler again
    uint16_t keys_buffered = 0;
    bool event_wait_running = false;

    // EMS.
    uint16_t ems_handles_open = 0;
    std::vector<std::string> ems_handle_names;  // of the open handles, NULs cut off

    std::vector<std::string> faults;
    std::string crash;         // a signal, sanitizer report or timeout, when the run died
    std::string child_stderr;  // what the run wrote to the host's standard error

    // A row without its trailing blanks.
    std::string row(int r) const;
    std::string real_row(int r) const;
    // The whole state, readable, for failure messages.
    std::string describe() const;
};

// The state of the machine now.
pc_run_result pc_snapshot(pc_end end = pc_end::running, int exit_code = -1);

// ---- Running a program in a child process -------------------------------------------
// Forks; the child builds the machine from `config`, runs `entry` with argv
// (argv[0] included) and, when the entry returns, ends as program_exit with
// its result (the exit handlers run). However the run ends, the child reports
// the machine's state through a pipe and the parent returns it. A child that
// dies is reported as crashed, one that runs longer than `timeout_ms` of real
// time is killed and reported as timed_out.
using pc_entry = int (*)(int argc, char** argv);
pc_run_result pc_run(const pc_config& config, const std::vector<std::string>& argv, pc_entry entry,
                     uint32_t timeout_ms = 30000);
