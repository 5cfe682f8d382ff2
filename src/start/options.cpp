// The options: reading TAVO and the command line, and the option handlers.
#include "start/options.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <span>

#include "common/settings.h"
#include "platform/bios.h"
#include "platform/code_page.h"
#include "platform/dos.h"
#include "platform/video.h"
#include "screen/output.h"
#include "screen/video_setup.h"
#include "start/usage.h"
#include "text/file_record.h"

namespace {

// The copy of TAVO, split into words in place. The words, and a title set by
// -N among them, point into it, so it lives for the whole run.
char tavo_buffer[TAVO_BUFFER_BYTES];

// ---- Messages ------------------------------------------------------------------

// One of the pager's own messages (they have no Japanese versions).
void write_text(const char* own) {
    const char* text = english_text(own);
    write_stderr(text, std::strlen(text));
}

// A message that quotes one character of a word as it was written. The
// character may be the word's terminating NUL (a word that is only "-"); it
// is written as the byte 00h.
void write_quoted(const char* before, char quoted, const char* after) {
    write_text(before);
    write_stderr(&quoted, 1);
    write_text(after);
}

// ---- Numbers -------------------------------------------------------------------

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit, or -1.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char to_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The decimal number formed by the leading digits of text (0 when there are
// none). A number too large for `limit` gives `limit`, so that a long row of
// digits never wraps round to a small value.
uint32_t read_decimal(const char* text, uint32_t limit) {
    uint32_t value = 0;
    for (; is_digit(*text); ++text) {
        uint32_t digit = static_cast<uint32_t>(*text - '0');
        if (value > (limit - digit) / 10) return limit;
        value = value * 10 + digit;
    }
    return value;
}

// An optional 16-bit number: read only when the argument begins with a digit.
uint16_t read_optional_number(const char* argument, uint16_t absent) {
    if (!is_digit(*argument)) return absent;
    return static_cast<uint16_t>(read_decimal(argument, std::numeric_limits<uint16_t>::max()));
}

// The hexadecimal number formed by the leading hexadecimal digits (0 when
// there are none), held at `limit` when it is larger.
uint32_t read_hex_digits(const char* text, uint32_t limit) {
    uint32_t value = 0;
    for (int digit = hex_value(*text); digit >= 0; digit = hex_value(*++text)) {
        uint32_t d = static_cast<uint32_t>(digit);
        if (value > (limit - d) / 16) return limit;
        value = value * 16 + d;
    }
    return value;
}

// A colour number: blanks and tabs skipped, an optional plus sign, an
// optional 0x or 0X, then hexadecimal digits. A minus sign gives 0, as does
// an argument without digits.
uint16_t read_colour_number(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '-') return 0;
    if (*text == '+') ++text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    return static_cast<uint16_t>(read_hex_digits(text, std::numeric_limits<uint16_t>::max()));
}

// ---- Choices -------------------------------------------------------------------

// An option whose argument chooses among a few values: one row for each
// character that may begin the argument, and the value it chooses. The
// character '\0' is the option without an argument.
struct choice_row {
    char argument;   // upper case
    uint16_t value;  // what the option sets
};

// The row of the argument's first character, in either case; null when no
// row has it.
const choice_row* find_choice(std::span<const choice_row> table, const char* argument) {
    char first = to_upper(*argument);
    for (const choice_row& row : table) {
        if (row.argument == first) return &row;
    }
    return nullptr;
}

// ---- Colours ---------------------------------------------------------------------

// The ten colour settings, and the letters of -C that pick them.
struct colour_row {
    char letter;                    // upper case
    uint16_t settings_rec::*field;  // the colour it sets
};
constexpr colour_row COLOUR_TABLE[] = {
    {'T', &settings_rec::text_attr},   {'P', &settings_rec::prompt_attr},
    {'L', &settings_rec::status_attr}, {'N', &settings_rec::title_attr},
    {'C', &settings_rec::caret_attr},  {'E', &settings_rec::mark_attr},
    {'F', &settings_rec::frame_attr},  {'U', &settings_rec::entry_attr},
    {'D', &settings_rec::drive_attr},  {'S', &settings_rec::select_attr},
};
static_assert(std::size(COLOUR_TABLE) == 10);

// A PC text attribute is one byte; the high byte of a colour word would reach
// the output primitives as their flag byte (and leave strings unrefreshed).
constexpr uint16_t COLOUR_MASK = 0x00FF;
// -I: every colour loses its foreground intensity bit and its high byte.
constexpr uint16_t DARK_MASK = 0x00F7;

// The default depth of -B and -G, and the VGA DAC's entries they program.
constexpr uint16_t BACKGROUND_DEPTH = 20;
constexpr uint8_t DAC_BLACK = 0;
constexpr uint8_t DAC_BLUE = 1;
constexpr uint8_t DAC_GREY = 8;

void write_dac(uint8_t entry, uint8_t red, uint8_t green, uint8_t blue) {
    write_port(PORT_DAC_WRITE_INDEX, entry);
    write_port(PORT_DAC_DATA, red);
    write_port(PORT_DAC_DATA, green);
    write_port(PORT_DAC_DATA, blue);
}

// Gives the text, caret and mark colours the background `background` (the
// high nibble), keeping their foregrounds.
void set_text_background(uint16_t background) {
    for (uint16_t* colour : {&settings.text_attr, &settings.caret_attr, &settings.mark_attr}) {
        *colour = static_cast<uint16_t>((*colour & 0x0F) | background);
    }
}

// -B and -G. Without DOS/V the upper-case letter recolours the black of every
// background; under DOS/V the text's own colours move to a background entry
// of their own, which is recoloured. `grey` chooses (n, n, n) over (0, 0, n).
int16_t background_option(const char* word, char upper_letter, bool grey) {
    uint8_t depth = static_cast<uint8_t>(read_optional_number(word + 2, BACKGROUND_DEPTH));
    uint8_t red_green = grey ? depth : 0;
    bool dosv = is_dosv();
    if (word[1] == upper_letter && !dosv) {
        write_dac(DAC_BLACK, red_green, red_green, depth);
    } else if (dosv) {
        set_text_background(grey ? 0x80 : 0x10);
        write_dac(grey ? DAC_GREY : DAC_BLUE, red_green, red_green, depth);
    }
    return OPTION_GO_ON;
}

// ---- Video mode ------------------------------------------------------------------

constexpr uint8_t MODE_DOSV_TEXT = 0x70;
constexpr uint8_t MODE_COLOUR_TEXT = 0x03;

// The modes that -X names by a letter: W (or nothing) the DOS/V text mode,
// S and L the colour text mode (L with DOS/V's larger row count).
constexpr choice_row VIDEO_MODE_TABLE[] = {
    {'\0', MODE_DOSV_TEXT},
    {'W', MODE_DOSV_TEXT},
    {'S', MODE_COLOUR_TEXT},
    {'L', MODE_COLOUR_TEXT},
};
static_assert(std::size(VIDEO_MODE_TABLE) == 4);

// The mode that the argument of -X names: by a letter, else by its number in
// hexadecimal.
uint8_t video_mode_of(const char* argument) {
    if (const choice_row* row = find_choice(VIDEO_MODE_TABLE, argument)) {
        return static_cast<uint8_t>(row->value);
    }
    uint32_t number = read_hex_digits(argument, 0xFFFF);
    if (number == 0 || number >= 0x80) return MODE_DOSV_TEXT;
    return static_cast<uint8_t>(number);
}

// ---- Titles ----------------------------------------------------------------------

// Cuts a title that takes more cells than the screen's columns minus 10 to
// that many, the last three of them dots.
void cut_title(char* title) {
    uint16_t columns = bios_columns();
    size_t keep = columns > 10 ? columns - 10u : 0u;
    if (text_cells(title) <= keep) return;
    size_t dots = keep < 3 ? keep : 3;
    // The dots follow the last whole character that leaves room for them.
    size_t cut = 0;
    size_t cells = 0;
    while (title[cut] != 0) {
        const uint16_t bytes = character_bytes(title + cut);
        const size_t next_cells = cells + character_cells(title + cut, bytes);
        if (next_cells > keep - dots) break;
        cut += bytes;
        cells = next_cells;
    }
    for (size_t i = 0; i < dots; ++i) title[cut + i] = '.';
    title[cut + dots] = '\0';
}

// ---- Reading the words -------------------------------------------------------------

bool is_tavo_separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The next word of the TAVO buffer from *cursor on, ended in place by a NUL;
// null when no word is left.
char* next_tavo_word(char** cursor) {
    char* word = *cursor;
    while (is_tavo_separator(*word)) ++word;
    if (*word == '\0') return nullptr;
    char* end = word;
    while (*end != '\0' && !is_tavo_separator(*end)) ++end;
    *cursor = *end == '\0' ? end : end + 1;
    *end = '\0';
    return word;
}

// Copies TAVO into the work buffer. A value that does not fit is cut to what
// does, with a warning; the run goes on with that.
void copy_tavo(const char* value) {
    size_t length = std::strlen(value);
    if (length > TAVO_BUFFER_BYTES - 1u) {
        length = TAVO_BUFFER_BYTES - 1u;
        write_text("TAVO is too long (127 characters at most)\n");
    }
    std::memcpy(tavo_buffer, value, length);
    tavo_buffer[length] = '\0';
}

// Ends the run with the text already written, which stays on the screen.
int end_run(int how) {
    restore_screen = 0;
    return how;
}

// The options of TAVO: options only, no file names.
int read_tavo_options(file_rec* file) {
    const char* value = get_env("TAVO");
    if (value == nullptr) return OPTIONS_GO_ON;
    copy_tavo(value);
    char* cursor = tavo_buffer;
    for (char* word = next_tavo_word(&cursor); word != nullptr; word = next_tavo_word(&cursor)) {
        if (!begins_option(word[0])) {
            write_text("You can not write filename in %TAVO%\a\n");
            return end_run(OPTIONS_ERROR);
        }
        int16_t result = do_option(word, file);
        if (result == OPTION_UNKNOWN) {
            write_quoted("You can not write the option : \"-", word[1], "\" in %TAVO%\n");
            return end_run(OPTIONS_ERROR);
        }
        if (result == OPTION_END) {
            write_quoted("Bad Option in %TAVO% : \"-", word[1], "\"\n");
            return end_run(OPTIONS_ERROR);
        }
    }
    return OPTIONS_GO_ON;
}

// What --version prints on standard output.
constexpr char VERSION_TEXT[] = "tavo 1.04a\n";

void print_version() {
    const char* version = english_text(VERSION_TEXT);
    write_stdout(version, std::strlen(version));
}

// The two long words that users expect every command-line tool to answer:
// --help prints the usage text as -H does, --version the name and version.
// They are known on the command line only (TAVO holds one-letter options),
// and only as whole words: any other word beginning with "--" stays an
// unknown option.
struct long_option_row {
    const char* word;
    void (*print)();  // what the word prints before the run ends
};
constexpr long_option_row LONG_OPTION_TABLE[] = {
    {"--help", print_usage},
    {"--version", print_version},
};
static_assert(std::size(LONG_OPTION_TABLE) == 2);

// Prints what a long word asks for; true when the word was one of them.
bool long_option(const char* word) {
    for (const long_option_row& row : LONG_OPTION_TABLE) {
        if (std::strcmp(word, row.word) == 0) {
            row.print();
            return true;
        }
    }
    return false;
}

// The words of the command line after the program's name. As in other
// command-line tools, "--" ends the options, so that every word after it is
// a file name, and "-" names standard input (STANDARD_INPUT_NAME).
int read_command_line(int argc, char** argv, file_rec* file, const char** file_name) {
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        char* word = argv[i];
        if (!options_ended && std::strcmp(word, "--") == 0) {
            options_ended = true;
            continue;
        }
        if (options_ended || !begins_option(word[0]) ||
            std::strcmp(word, STANDARD_INPUT_NAME) == 0) {
            *file_name = word;
            continue;
        }
        if (long_option(word)) return end_run(OPTIONS_DONE);
        int16_t result = do_option(word, file);
        if (result < 0) {
            write_quoted("Bad Option :\"", word[1], "\"\n");
            return end_run(OPTIONS_ERROR);
        }
        if (result > 0) return end_run(OPTIONS_DONE);
    }
    return OPTIONS_GO_ON;
}

}  // namespace

// ---- The option reader -----------------------------------------------------------

int read_options(int argc, char** argv, file_rec* file, const char** file_name) {
    *file_name = nullptr;
    int tavo = read_tavo_options(file);
    if (tavo != OPTIONS_GO_ON) return tavo;
    return read_command_line(argc, argv, file, file_name);
}

void options_start() {
    std::memset(tavo_buffer, 0, sizeof tavo_buffer);
}

int16_t do_option(char* word, file_rec* file) {
    if (is_digit(word[1])) {
        settings.start_line = read_decimal(word + 1, std::numeric_limits<uint32_t>::max());
        return OPTION_GO_ON;
    }
    char letter = to_upper(word[1]);
    for (const option_row& row : option_table) {
        if (row.letter == letter) return row.handler(word, file);
    }
    return OPTION_UNKNOWN;
}

// ---- The handlers ----------------------------------------------------------------

int16_t option_usage(char*, file_rec*) {
    print_usage();
    return OPTION_END;
}

// -A alone asks for colours and emphasis, -A- takes back what TAVO asked for.
int16_t option_colours(char* word, file_rec*) {
    settings.show_colours = word[2] == '-' ? 0 : 1;
    return OPTION_GO_ON;
}

int16_t option_blue(char* word, file_rec*) {
    return background_option(word, 'B', false);
}

int16_t option_grey(char* word, file_rec*) {
    return background_option(word, 'G', true);
}

int16_t option_colour(char* word, file_rec*) {
    const char* argument = word + 2;
    if (*argument == '\0') return OPTION_GO_ON;
    char letter = to_upper(*argument);
    for (const colour_row& row : COLOUR_TABLE) {
        if (row.letter == letter) {
            settings.*row.field = read_colour_number(argument + 1) & COLOUR_MASK;
            break;
        }
    }
    return OPTION_GO_ON;
}

int16_t option_dark(char*, file_rec*) {
    for (const colour_row& row : COLOUR_TABLE) settings.*row.field &= DARK_MASK;
    return OPTION_GO_ON;
}

int16_t option_title(char* word, file_rec* file) {
    char* title = word + 2;
    if (*title == '\0') {
        write_text("Option \"-N\" Error : No title string.\n");
        return OPTION_GO_ON;
    }
    file->title = title;
    cut_title(title);
    return OPTION_GO_ON;
}

// -F alone asks for it, -F- takes back what TAVO asked for.
int16_t option_one_screen(char* word, file_rec*) {
    settings.one_screen_quits = word[2] == '-' ? 0 : 1;
    return OPTION_GO_ON;
}

int16_t option_raw(char*, file_rec*) {
    settings.raw_controls = settings.raw_controls == 0 ? 1 : 0;
    for (uint16_t code = 0; code < 0x20; ++code) set_glyph(code, code, settings.text_attr);
    return OPTION_GO_ON;
}

// What -S sets when there is no file and the input is not redirected: 0 ask
// for a name, 1 the file selector, 2 the usage text.
constexpr choice_row NO_FILE_MODE_TABLE[] = {
    {'0', 0}, {'-', 0}, {'\0', 1}, {'1', 1}, {'+', 1}, {'2', 2},
};
static_assert(std::size(NO_FILE_MODE_TABLE) == 6);

int16_t option_no_file(char* word, file_rec*) {
    if (const choice_row* row = find_choice(NO_FILE_MODE_TABLE, word + 2)) {
        settings.no_file_mode = row->value;
    } else {
        write_text("Option -S Error\n");
    }
    return OPTION_GO_ON;
}

int16_t option_tab_size(char* word, file_rec*) {
    settings.tab_size = read_optional_number(word + 2, 8);
    return OPTION_GO_ON;
}

int16_t option_scroll_wait(char* word, file_rec*) {
    const char* argument = word + 2;
    if (*argument == '-') {
        settings.scroll_wait = 0;
    } else if (is_digit(*argument)) {
        settings.scroll_wait = static_cast<int32_t>(
            read_decimal(argument, static_cast<uint32_t>(std::numeric_limits<int32_t>::max())));
    } else {
        settings.scroll_wait = -1;
    }
    return OPTION_GO_ON;
}

// Narrower than two columns no line could be laid out.
constexpr uint16_t MIN_WINDOW_WIDTH = 2;

int16_t option_width(char* word, file_rec*) {
    uint16_t width = read_optional_number(word + 2, 80);
    settings.window_width = width < MIN_WINDOW_WIDTH ? MIN_WINDOW_WIDTH : width;
    if (screen_cols < settings.window_width) settings.window_width = bios_columns();
    return OPTION_GO_ON;
}

int16_t option_video_mode(char* word, file_rec*) {
    const char* argument = word + 2;
    uint8_t mode = video_mode_of(argument);
    program_mode = mode;
    set_video_mode(mode);
    if (*argument == 'L' || *argument == 'l') set_dosv_text_rows();
    screen_cols = bios_columns();
    screen_rows = static_cast<uint16_t>(bios_last_row() + 1);
    settings.window_width = screen_cols;
    return OPTION_GO_ON;
}
