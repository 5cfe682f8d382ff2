// The commands that leave the pager's own business: v starts the user's
// editor on the shown file (and ends the pager), E examines another file, and
// ! runs a command through the command interpreter and comes back.
#pragma once

#include <cstdint>

#include "dialogs/command_words.h"
#include "dialogs/line_input.h"
#include "text/text_store.h"

// The line numbers an editor template can name, by half windows from the
// window's first row: that row (%t), the row in the middle of the window
// (%d: half of its rows on, rounded down) and the row after its last (%b).
struct editor_lines {
    line_number at_half_windows[3];
};
// The rows' numbers counted in stored lines from top_line.
editor_lines window_row_numbers(line_number top_line, uint16_t window_rows);

// Expands the editor template into `out` (capacity bytes, its NUL included):
// %s / %S the name, %d / %D, %t / %T and %b / %B the lines' numbers. A '%'
// before any other character is dropped with that
// character, a '%' that ends the template is dropped. Without %s a blank and
// the name are appended. With shell quoting the name is put in as
// put_quoted_name puts it where the template stands: a template that quotes
// %s itself ('%s', "%s") gets a name that stays one word inside its quotes.
//
// Returns the length of the command, or -1 when it does not fit (out then
// holds an empty text).
int16_t expand_editor_command(const char* editor_template, const char* name,
                              const editor_lines& lines, name_quoting quoting, char* out,
                              uint16_t capacity);

// The command for the machine's editor (machine_editor): the editor's command
// as the user wrote it, '%' and all, then the line in the middle of the
// window and the name, as the template " +%d %s" gives them. Returns as
// expand_editor_command.
int16_t expand_machine_editor_command(const char* editor, const char* name,
                                      const editor_lines& lines, name_quoting quoting, char* out,
                                      uint16_t capacity);

// Runs a command line through the command interpreter (COMSPEC, else
// COMMAND) as "/C command line" with the machine's switch character, or with
// no arguments for an empty line (an interactive interpreter), and waits for
// its end. Returns 0 when the interpreter was started, else the error number:
// 2 not found, 7 command tail too long or bad environment, 8 not an
// executable format, 12 not enough memory (others are possible).
int run_command_line(const char* command_line);

// v: asks "Call Editor As:" with the expanded TAVOEDIT command, its line
// numbers those of the file's lines at the window's rows (a row below the
// text's end counts as the file's last line), then closes
// the file, releases the text store, gives the screen back, runs the command
// and ends the program with the interpreter's error number as exit status.
// Returns only when nothing was run: standard input, no TAVOEDIT, a command
// too long for the field (each refused on the status row; the key that
// dismisses the message stays in the buffer as the next command), or a
// cancelled or empty answer. Each dialog follows a change of the screen's
// size with `follow`, as the three commands here do.
void edit_current_file(view_rec* view, resize_follower follow);

// E: asks "New File Name :" and shows the file typed (or chosen in the file
// selector when the name cannot be opened) in place of the shown one: the
// old stream closed and the store released, the view's file names the new
// stream, to be stored and shown from its first line (the caller's
// open_view). False when the user cancelled, and nothing changed.
bool open_new_file(view_rec* view, resize_follower follow);
// No file opened by E yet: its name is empty.
void outside_programs_start();

// !: asks "Dos Command :", gives the screen back, runs the command with the
// file and the text store kept, takes the screen again, waits for a key (a
// change of the screen's size is none) and shows the same view. A command
// that switched DOS/V's display mode is undone. Tells whether the screen
// changed its size meanwhile, so that the caller lays the text out again.
enum class screen_change : uint8_t { same, resized };
screen_change run_dos_command(view_rec* view, resize_follower follow);
