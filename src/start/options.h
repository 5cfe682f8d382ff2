// The options, from the environment variable TAVO and the command line.
#pragma once

struct file_rec;

// Reads the options of TAVO, then those of the command line. Words that begin
// no option are file names; the last is kept in *file_name (null when none).
// Returns 0 to go on, 1 when the run is to end (a message or the usage text
// was printed).
int read_options(int argc, char** argv, file_rec* file, const char** file_name);
