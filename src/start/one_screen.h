// A text that fits on one screen, printed as it is instead of being shown
// (option -F): short output does not take the screen over.
#pragma once

#include <cstdint>

#include "text/file_record.h"

// When the whole input takes at most `rows` rows of `columns` cells (a line
// wider than the screen taking several, a tab going to the next multiple of
// eight), gives the screen back at once, writes the input to standard output
// unchanged after the user's screen and returns true. Otherwise the input
// is read again from its start and nothing is written.
bool print_if_one_screen(file_rec* file, uint16_t rows, uint16_t columns);
