// Going to a line number: the "#" command.
#pragma once

#include <cstdint>

#include "start/commands.h"
#include "text/text_store.h"

// Reads an answer as a signed decimal number: leading blanks skipped, an
// optional sign, then digits up to the first other character; no digits
// gives 0. A negative number gives 0 and one past the largest line number
// gives the largest, which move the window as far as the number would.
line_number parse_line_number(const char* answer);

// Asks "Line number:" on the last text row and moves the window's top to that
// line, or as near as the file allows. A cancelled prompt moves nothing.
loop_step goto_line_command(view_rec* view, uint16_t key_word);
