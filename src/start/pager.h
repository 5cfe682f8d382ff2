// The program's entry, choosing what to show, and the command loop.
#pragma once

#include <cstdint>

struct file_rec;

// The program's entry on either machine: the exit code.
int tavo_main(int argc, char** argv);
// The exit status of a run: 0, EXIT_NOT_OPENED when the file named on the
// command line could not be opened and nothing else was chosen, or
// EXIT_OPTION_ERROR.
inline constexpr int EXIT_NOT_OPENED = 1;
int run_pager(int argc, char** argv);
// Shows the file `name`, or the one chosen in the file selector when it
// cannot be opened. Returns SELECT_CHOSEN when a file was shown, else what
// the selector gave back.
int16_t view_file(int16_t left, int16_t top, int16_t right, int16_t bottom, file_rec* file,
                  const char* name);
// The answer to every critical error: "fail", so that the call that met it
// returns its error.
int critical_error_answer();
// 0 when the user quits; 1 when the file could not be prepared.
int command_loop(int16_t left, int16_t top, int16_t right, int16_t bottom, file_rec* file);
