// The usage text: how to start the pager, its options and its environment
// variables.
#pragma once

// The two versions, NUL-terminated Shift-JIS (code page 932) and code page
// 437 texts, lines ended by LF.
extern const char usage_text_ja[];
extern const char usage_text_en[];

// Writes the usage text to standard error, the Japanese one when DOS/V is
// active at this moment and the English one otherwise, and clears
// restore_screen so that the text stays on the screen after the program ends.
void print_usage();
