// The help screen: every key and what it does, shown over the text window
// until the next key.
#pragma once

#include <cstdint>

#include "start/commands.h"

// The two lists: the long one (English with Japanese in parentheses) for
// screens of 80 or more columns, the short Japanese one for narrower screens
// under DOS/V; without DOS/V the long list's English part, on any width.
// Shift-JIS, one byte per screen cell.
inline constexpr uint16_t HELP_LONG_COUNT = 23;
inline constexpr uint16_t HELP_SHORT_COUNT = 16;
extern const char* const help_lines_long[HELP_LONG_COUNT];
extern const char* const help_lines_short[HELP_SHORT_COUNT];

// Replaces the text window with the list, lets loading go on until a key is
// pressed, throws the key away and draws the file again from the same top.
void show_help(view_rec* view);

// The command loop's row for the help command.
loop_step help_command(view_rec* view, uint16_t key_word);
