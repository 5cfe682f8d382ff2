// The usage text.
#pragma once

// Prints the usage text to standard error, in Japanese under DOS/V and in
// English otherwise, and leaves it on the screen after the program ends.
void print_usage();
