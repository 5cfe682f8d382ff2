// The emulated PC, as tests configure and inspect it.
//
// One machine per process. pc_start builds it afresh from a configuration;
// the platform services (platform/*.h) then run on it. Virtual time starts at
// 0 and advances with every service call by a cost like the real machine's,
// so that a loop which only polls or scrolls still sees scripted keys arrive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One scripted keyboard event at a moment of virtual time.
struct pc_key_event {
    uint64_t at_us;   // virtual time, microseconds from the start
    uint8_t scan;     // scan code without the release bit
    uint8_t ch;       // the character the BIOS puts with it (0 for none)
    bool release;     // a break code rather than a make code
    bool extended;    // sent with an E0h prefix (the gray keys)
};

struct pc_file {
    std::string path;  // full DOS path, e.g. "C:\\DOCS\\README.TXT"; a trailing '\\' makes a directory
    std::string data;  // contents (ignored for a directory)
    uint8_t attribute = 0x20;
};

struct pc_config {
    // Video: the mode found at start, and whether DOS/V is on.
    uint8_t video_mode = 3;
    uint16_t columns = 80;
    uint16_t rows = 25;
    bool dosv = false;
    uint16_t dosv_rows = 25;   // rows after AX=1118h under DOS/V
    uint16_t cursor_shape = 0x0607;
    uint8_t cursor_row = 0, cursor_column = 0;
    std::vector<uint16_t> initial_cells;  // optional: the screen found at start (char | attr << 8)

    // Keyboard.
    std::vector<pc_key_event> keys;
    bool intercept_supported = true;  // the BIOS calls INT 15h AH=4Fh
    uint32_t typematic_delay_us = 500000;
    uint32_t typematic_rate_us = 33333;  // 30 repeats per second while a key is held

    // DOS.
    std::vector<pc_file> files;
    std::vector<std::string> environment;  // "NAME=value"
    uint8_t current_drive = 2;              // 0 = A:, 2 = C:
    std::string current_directory_c = "";   // without leading backslash
    bool floppy_present = false;            // A: ready
    std::string stdin_data;                 // redirected standard input when stdin_is_file
    bool stdin_is_file = false;
    uint32_t memory_block_limit = 0x60000;  // bytes DOS hands out by function 48h
    uint32_t heap_limit = 0x10000;          // bytes of the run time's heap
    int interpreter_error = 0;              // load_and_execute returns this when nonzero
    int interpreter_switches_dosv = -1;     // -1 no change, 0 turns DOS/V off, 1 on

    // EMS.
    bool ems_present = true;
    uint16_t ems_pages = 64;
    int ems_fail_function = -1;  // an EMS function number (41h..45h, 53h) that fails with 80h
};

// Builds the machine from the configuration.
void pc_start(const pc_config& config);

// ---- Inspection -----------------------------------------------------------
uint64_t pc_now_us();
// The text of a row of the video buffer (the shadow buffer under DOS/V) or of
// the real screen, one byte per cell.
std::string pc_row_text(int row);
std::string pc_real_row_text(int row);
uint8_t pc_cell_attr(int row, int column);
uint8_t pc_real_cell_attr(int row, int column);
uint16_t pc_columns();
uint16_t pc_rows();
std::string pc_stderr();
std::string pc_stdout();
std::vector<std::string> pc_commands_run();  // each load_and_execute: "program tail"
