// Scenario tests: run the whole program on a configured emulated PC in a
// child process and read back what it left: screen rows, the real screen,
// standard error, the exit code and machine state.
//
// Each scenario forks, so it starts from the program's initial state (the
// program keeps its state in globals) and may end from deep inside (an
// editor command, an abort) as it would on the real machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/pc_machine.h"

struct scenario {
    pc_config machine;
    std::vector<std::string> argv = {"TAVO"};  // argv[0] included
};

// What the program left behind when it ended, or when it waited for a key
// that the script will never deliver (the run is then stopped there, as a
// user who stopped typing would leave it, and `waiting` is true).
struct scenario_result {
    bool waiting = false;   // stopped at the end of the key script
    int exit_code = -1;     // when it ended by itself
    std::vector<std::string> rows;       // the video buffer, one string per row
    std::vector<std::string> real_rows;  // the real screen
    std::vector<std::vector<uint8_t>> attrs;
    std::vector<std::vector<uint8_t>> real_attrs;
    std::string stderr_text;
    std::string stdout_text;
    uint16_t cursor_shape = 0;
    uint8_t cursor_row = 0, cursor_column = 0;
    uint8_t video_mode = 0;
    uint8_t current_drive = 0;
    std::string current_directory_c;
    std::vector<std::string> commands_run;
    uint16_t ems_handles_open = 0;
    std::string crash;  // a signal or sanitizer report, when the child died
};

// Runs the program's entry (tavo_main) on the scenario.
scenario_result run_scenario(const scenario& s);

// Helpers for building key scripts: a press and release of a key with a
// character, at a time, and a held key.
void press_key(pc_config& c, uint64_t at_us, uint8_t scan, uint8_t ch, uint32_t hold_us = 50000);
