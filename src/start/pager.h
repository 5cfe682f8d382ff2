// The program's entry, choosing what to show, and the command loop.
#pragma once

#include <cstdint>

struct file_rec;

// The program's entry on either machine: the exit code.
int tavo_main(int argc, char** argv);
int run_pager(int argc, char** argv);
void view_file(int16_t left, int16_t top, int16_t right, int16_t bottom, file_rec* file,
               const char* name);
int critical_error_answer();
// 0 when the user quits; 1 when the file could not be prepared.
int command_loop(int16_t left, int16_t top, int16_t right, int16_t bottom, file_rec* file);
