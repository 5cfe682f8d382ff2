// The file selector: a narrow framed list at the right edge of the screen
// with the entries of a directory that match a pattern. The user moves a bar,
// enters directories, goes up to the parent, switches drives with the digit
// keys and picks a file with Enter. It works on the real current drive and
// directory, changes them as the user moves about and never puts them back.
//
// The directory is read lazily: an entry is fetched from DOS only when the
// window or the bar reaches it, and kept in a doubly linked list, so moving
// back never reads the disk again.
#pragma once

#include <cstdint>

#include "dialogs/line_input.h"
#include "platform/dos.h"

// One directory entry, taken from the heap together with its name.
struct dir_entry {
    dir_entry* next;      // the entry after this one; null when none is read yet or none exists
    dir_entry* previous;  // the entry before this one; null for the first
    uint16_t attribute;   // DOS attribute byte; ATTR_DIRECTORY marks a directory
    char* name;           // the name as DOS returns it, NUL-terminated, in the same heap block
};

// What split_selector_path found in an initial path.
struct selector_path {
    int16_t drive;          // 1 for A:, 0 when the path names none, -1 for a ':' after a non-letter
    bool change_directory;  // the directory part is to be made current
};

// What select_file gives back.
inline constexpr int16_t SELECT_CHOSEN = 0;          // a file was chosen
inline constexpr int16_t SELECT_CANCELLED = 1;       // the user cancelled, or no box fits
inline constexpr int16_t SELECT_NOTHING_LISTED = 2;  // nothing matched: no box was shown
inline constexpr int16_t SELECT_BAD_DRIVE = -1;      // a bad drive letter: nothing drawn

// Chooses a file and opens it ("rb") into *opened. `initial_path` gives the
// drive, directory and pattern to start from ("" is the current directory
// with "*.*"); the bare name of the chosen file goes into `result` (at
// least path_buffer_bytes() bytes; it may be the same buffer as
// initial_path). A chosen file that cannot be opened is named on the
// screen's last row, under the box, with the machine's reason
// (stream_open_error), and the choice goes on where it was; *opened is
// null unless the result is SELECT_CHOSEN. The box stays on the screen;
// the caller redraws. The drive and directory are left where the user
// went. A change of the screen's size is followed by `follow`, and the box
// drawn again at its new place.
int16_t select_file(const char* initial_path, char* result, dos_stream** opened,
                    resize_follower follow);

// Splits an initial path into the directory to change to (at least
// path_buffer_bytes() bytes) and the pattern to list (at least
// name_buffer_bytes() bytes).
selector_path split_selector_path(const char* path, char* directory, char* pattern);

// An empty, ended list with no release registered: the heap and the exit list
// it would refer to belong to a machine started afresh.
void file_selector_start();

// Releases any old list, starts a search for `pattern` (directories included)
// and returns the first entry, or null when nothing matched or no heap was left.
dir_entry* first_dir_entry(const char* pattern);
// The entry after `entry`, read from DOS when it is not in the list yet; null
// at the end of the directory.
dir_entry* next_dir_entry(dir_entry* entry);
// Frees every entry; the list is empty and ended afterwards. Also runs at
// program exit.
void release_dir_entries();

// Draws the frame, the drive label and the list rows from `top`; returns
// the last entry drawn.
dir_entry* draw_selector_box(uint16_t column, uint16_t first_row, uint16_t rows, dir_entry* top);
// Draws one list row: the frame's two sides and the entry's text in `colour`.
void draw_selector_entry(uint16_t column, uint16_t row, const dir_entry* entry, uint16_t colour);
