// Reading options on the emulated PC as the pager finds it once the screen
// has been taken over (start_machine).
#pragma once

#include <string>
#include <vector>

#include "harness/machine_start.h"
#include "platform/pc/pc_machine.h"
#include "text/file_record.h"

// The machine as the pager finds it when it reads the options: the options'
// tests' name for start_machine.
inline void start_options_machine(const pc_config& config) {
    start_machine(config);
}

// What one reading of the options left.
struct option_run {
    int result = -1;           // of read_options
    std::string stderr_text;   // everything written to standard error so far
    std::string file_name;     // the file name kept, when there is one
    bool no_file_name = true;  // no file name was kept
    file_rec file{};           // the file record the options worked on
};

// A plain 80 x 25 machine with TAVO set to `tavo` (not set when null).
pc_config machine_with_tavo(const char* tavo);

// Reads the options with `words` as the command line after the program's
// name. The words stay in memory until the next call, as argv would (a title
// points into them).
option_run read_words(const std::vector<std::string>& words);

// start_options_machine, then read_words.
option_run run_options(const pc_config& config, const std::vector<std::string>& words);

// The text as standard error delivers it: each LF as CR LF.
std::string crlf(const std::string& text);
