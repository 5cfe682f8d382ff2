// The options: one-letter words from the environment variable TAVO and then
// from the command line, each acting at once on the settings (and some on the
// palette, the video mode, the glyph table or the file record).
#pragma once

#include <array>
#include <cstdint>

struct file_rec;

// What an option handler, and do_option, give back.
inline constexpr int16_t OPTION_GO_ON = 0;     // carried out; the next word follows
inline constexpr int16_t OPTION_END = 1;       // the usage text was printed; the run is to end
inline constexpr int16_t OPTION_UNKNOWN = -1;  // the letter is in no row of option_table

// What read_options gives back.
inline constexpr int OPTIONS_GO_ON = 0;  // show what was asked for
inline constexpr int OPTIONS_DONE = 1;   // the usage text or the version was printed
inline constexpr int OPTIONS_ERROR = 2;  // an option error was reported
// The program's exit status after an option error, as command-line tools give.
inline constexpr int EXIT_OPTION_ERROR = 2;

// TAVO is copied into a buffer of this many bytes: 127 characters and a NUL.
inline constexpr uint16_t TAVO_BUFFER_BYTES = 128;

// The file name that stands for standard input, as a command line writes it.
inline constexpr char STANDARD_INPUT_NAME[] = "-";

// Reads TAVO, then argv[1] onwards. Words that begin an option are carried
// out in order until a word "--", after which every word is a file name; any
// other word on the command line is a file name too, "-" among them
// (STANDARD_INPUT_NAME), and *file_name is left at the last one (null when
// there is none). Returns
// OPTIONS_GO_ON, or when the run is to end OPTIONS_DONE after the usage text
// or the version and OPTIONS_ERROR after an option error, with
// restore_screen cleared so that the text stays on the screen.
// The words of TAVO live in a buffer of this module for the whole run, so a
// title set by -N in TAVO stays valid.
int read_options(int argc, char** argv, file_rec* file, const char** file_name);
// The copy of TAVO empty: nothing has been read yet.
void options_start();

// Carries out one option word: a character that begins an option, the letter
// in either case (or the digits of a start line), then the argument with no
// blank between. The word may be changed in place (-N cuts a long title).
int16_t do_option(char* word, file_rec* file);

// ---- Handlers ----------------------------------------------------------------
// Each gets the whole word (word[1] is the letter as written, the argument
// follows at word + 2) and the file record, and returns OPTION_GO_ON or
// OPTION_END.
using option_handler = int16_t (*)(char* word, file_rec* file);

int16_t option_usage(char* word, file_rec* file);        // -H, -J, -?
int16_t option_colours(char* word, file_rec* file);      // -A, -A-
int16_t option_blue(char* word, file_rec* file);         // -B[n]
int16_t option_colour(char* word, file_rec* file);       // -C<letter><hex>
int16_t option_one_screen(char* word, file_rec* file);   // -F, -F-
int16_t option_grey(char* word, file_rec* file);         // -G[n]
int16_t option_dark(char* word, file_rec* file);         // -I
int16_t option_title(char* word, file_rec* file);        // -N<title>
int16_t option_raw(char* word, file_rec* file);          // -R
int16_t option_no_file(char* word, file_rec* file);      // -S<c>
int16_t option_tab_size(char* word, file_rec* file);     // -T[n]
int16_t option_scroll_wait(char* word, file_rec* file);  // -V, -V-, -Vn
int16_t option_width(char* word, file_rec* file);        // -W[n]
int16_t option_video_mode(char* word, file_rec* file);   // -X<letter or hex>

struct option_row {
    char letter;             // upper case
    option_handler handler;  // called with the word and the file record
};

// Sorted by the letter's character code.
inline constexpr option_row option_table[] = {
    {'?', option_usage},       {'A', option_colours},     {'B', option_blue},
    {'C', option_colour},      {'F', option_one_screen},  {'G', option_grey},
    {'H', option_usage},       {'I', option_dark},        {'J', option_usage},
    {'N', option_title},       {'R', option_raw},         {'S', option_no_file},
    {'T', option_tab_size},    {'V', option_scroll_wait}, {'W', option_width},
    {'X', option_video_mode},
};
static_assert(std::size(option_table) == 16);
