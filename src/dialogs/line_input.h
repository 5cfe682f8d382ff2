// The one-line prompt and its line editor. Every question the pager asks is
// answered here: the editor keeps characters of several bytes whole,
// completes file names with Tab, and can hand its idle time to a function
// (the search prompt keeps the file loading that way). What is behind a
// dialog is drawn again by its caller's function when the screen changes its
// size.
#pragma once

#include <cstdint>

struct file_rec;

// Results of line_input and edit_line besides a length (0 or more).
inline constexpr int16_t INPUT_CANCELLED = -1;  // Esc, Ctrl+G or Ctrl+[
inline constexpr int16_t INPUT_NO_HEAP = -2;    // no heap for the width table
inline constexpr int16_t INPUT_TOO_LONG = -4;   // line_input: the initial text does not fit

// The function the editor calls while no key waits, with its argument. It
// returns once a key waits or it has nothing left to do; the editor halts then.
using input_idle_function = void (*)(file_rec* argument);
struct input_idle_hook {
    input_idle_function function;  // null: wait in the keyboard BIOS
    file_rec* argument;            // handed to function
};

// The function a dialog calls when the screen changed its size (it read
// KEY_SCREEN_RESIZED): it takes the new size (take_screen_size) and lays out
// and draws anew what is behind the dialog; the dialog then draws itself
// again over it. Every dialog that reads keys takes one from its caller,
// which knows what it shows.
using resize_follower = void (*)();

// Installs a new idle hook and returns the one it replaces, for the caller to
// put back when it is done. The editor itself never changes the hook.
input_idle_hook set_input_idle_hook(input_idle_function function, file_rec* argument);

// Asks on a screen row: the prompt at win_left in prompt_attr, the field right
// after it in status_attr. A negative row is the row the cursor is on. The
// cells the prompt covers (128 from the row's first cell, never past the
// screen's end) are saved first and put back afterwards.
//
// `buffer` holds path_buffer_bytes() bytes (declare it with PATH_STORAGE); the
// second form takes the buffer's size instead. `initial` is the text the
// field starts with: null for an empty field, `buffer` itself to keep what it
// holds; one that does not fit in the buffer is refused (INPUT_TOO_LONG)
// before anything is drawn, never cut, and the caller says why. A change of
// the screen's size is followed by `follow`, and the question asked again. The field
// holds the whole buffer: the prompt, the shown part of the text and two
// blanks after it stay inside the saved cells, and the part shown follows
// the cursor. A row past the screen's last is its last.
//
// Returns the length in bytes of the text when Enter was pressed,
// INPUT_CANCELLED, INPUT_NO_HEAP or INPUT_TOO_LONG. The buffer holds the
// text as edited in every case.
int16_t line_input(int16_t row, const char* prompt, char* buffer, const char* initial,
                   resize_follower follow);
int16_t line_input(int16_t row, const char* prompt, char* buffer, const char* initial,
                   uint16_t capacity, resize_follower follow);

// As line_input, for a prompt whose text becomes a command line (the DOS
// command, the editor's command): Tab puts a completed name in as a word of
// the command, quoted as the machine's command interpreter needs it
// (completion_form::command_word).
int16_t command_line_input(int16_t row, const char* prompt, char* buffer, const char* initial,
                           resize_follower follow);

// The editor itself, with the text starting at (column, row): text holds the
// initial text and at most capacity - 1 bytes with its NUL; attr is the
// colour of the text. The field takes the cells up to the screen's end and
// shows the part of the text around the cursor where the text is longer.
// A change of the screen's size is followed by `follow`, and the edit goes on.
// Results as line_input.
int16_t edit_line(uint16_t column, uint16_t row, char* text, uint16_t capacity, uint8_t attr,
                  resize_follower follow);

// What a completed name is put in as: a file name as it stands, or a word
// of a command line, which holds the name and nothing more for the machine's
// command interpreter (machine_name_quoting: where that is a POSIX shell,
// the last word is read as the shell reads it, and the completed name goes
// back quoted as %s is in the editor's command).
enum class completion_form : uint8_t { file_name, command_word };

// Completes the last word of text from the directory: the name part (after
// the last separator, or after the drive's colon) becomes the longest prefix
// common to every matching name, a directory's with a separator after it.
// Returns 0 when it completed, 1 when nothing matched or the completed text
// would not fit in `capacity` bytes (the text is then unchanged).
int complete_file_name(char* text, uint16_t capacity,
                       completion_form form = completion_form::file_name);

// No idle hook, and the lead-byte table to be loaded by the first edit.
void line_input_start();
