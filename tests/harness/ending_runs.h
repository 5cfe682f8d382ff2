// Runs that the command line ends before any file is shown (a usage text,
// the version, a refused option), in whole runs of the program: the screen
// found at start is full of '#' cells, and C:\MEMO.TXT is there to be named.
//
//     ending_run run{nullptr, false, {"-H"}, usage_part::english, ""};
//     scenario s = ending_scenario(run, "memo\r\n");
//     scenario_result r = run_ending(s, run, "          example : set tavo4tab=c h cpp awk");
//     EXPECT_EQ(r.bells, 0u);
#pragma once

#include <string>
#include <vector>

#include "harness/scenario.h"

// Which usage text, if any, starts standard error.
enum class usage_part { none, english, japanese };

// The usage text exactly as standard error delivers it on a machine with or
// without DOS/V (its lines are checked byte for byte by the usage tests).
std::string usage_as_printed(bool dosv);

struct ending_run {
    const char* tavo;                // TAVO's value; null: not set
    bool dosv;                       // DOS/V on the machine
    std::vector<std::string> words;  // the command line after the program's name
    usage_part usage;                // the usage text that starts standard error
    std::string message;             // what follows it on standard error
};

// The run's scenario: an 80x25 screen of '#' cells, MEMO.TXT holding `memo`.
scenario ending_scenario(const ending_run& run, const std::string& memo);

// Runs the scenario and checks what every such run does: it exits with code
// 0 (2 after an option error, which a message reports), standard error holds
// the usage text and the message, and the row above
// the cursor begins with `last_row`, the last line printed (the rest of the
// row keeps what was there). Returns the result for the caller's own checks.
scenario_result run_ending(const scenario& s, const ending_run& run, const std::string& last_row);
