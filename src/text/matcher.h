// Matching a pattern against the stored text.
//
// The pattern language: a question mark is any one character (a double-byte
// character, a whole UTF-8 sequence, counts as one), a star any run of
// characters, a backslash and n
// a line end (CODE_LF or CODE_CRLF), a backslash and any other byte that byte
// literally; every other byte matches itself, case-sensitively. A match may
// run on from one stored line into the following ones, so a line of the file
// cut at the window's edge is searched as a whole.
#pragma once

#include <cstdint>

#include "text/text_store.h"

// The longest pattern, its NUL included.
inline constexpr uint16_t PATTERN_BYTES = 128;

// True when a match of pattern begins in the stored line at pos (mapped or
// not); the match may run on into the following stored lines already stored.
bool match_line(const char* pattern, text_pos pos);

// The first line of `run` (text_store.h) in which a match of pattern
// begins: true, with *line that line and *index its place in the run (1 is
// the first). Else false, with *line the run's last line and *index the
// run's count. Only lines that hold a byte of the first character of every
// match (its first byte, or on UTF-8 the last of a character of more) are
// tried, and that byte is looked for in the whole run at once.
bool match_in_run(const char* pattern, const line_run& run, text_pos* line, line_number* index);

// Forgets every failure remembered from earlier matches.
void matcher_start();
