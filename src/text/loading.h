// Turning the input into stored lines, and deciding when that happens: the
// first screen at once, then one line at a time while the user is idle, and
// on demand when a movement passes the last stored line.
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "text/text_store.h"

struct file_rec;

// What loading shows as it goes, set by the pager's start: the window once a
// file's first line is stored (open_view), and the count after each line
// stored in idle time (load_while_idle). A null entry shows nothing.
struct loading_display {
    void (*view_opened)(view_rec* view);
    void (*line_stored)(file_rec* file);
};
extern loading_display loading_shown;

// Loading's only state is what it shows: the pager's start gives it the
// screen's functions (a test may give it none).
void loading_start(loading_display shown);

// The next input character: one given back first, else the stream's, else -1.
int read_char(file_rec* file);
// Gives a character back; at most two are held.
void unread_char(int c, file_rec* file);
// True when nothing more can be read: the stream has met its end and no
// character is held.
bool input_exhausted(const file_rec* file);
// True when the next character has not come yet and reading it would wait
// for the input's source (a slow pipe).
bool input_would_wait(file_rec* file);
// True while more lines may still be stored: the input has not ended and
// the store has not ended short. A walk that found no line after the last
// one goes on while this holds, waiting where the input would wait: what
// was still to come when it looked may have come since.
bool input_goes_on(const file_rec* file);
// Builds, stores and returns the next stored line; none at the end of the
// input or when memory is exhausted (last_line is none then too).
text_pos read_line(file_rec* file);
// read_line for a line that follows `prev` (none for the first line): the new
// line's prev link is written as it is stored, its next link is none.
text_pos read_line_after(file_rec* file, text_pos prev);
// Stores the lines after the file's last line, `*last`, for as long as each
// comes at hand and fits right after the one before in the block the store
// carves from, up to `most`: the lines of a run (text_store.h), built in one
// go. Returns how many it stored, linked as read_line_after and the
// store's walks link them; *last becomes the last of them. 0 where the next
// line is to be stored one at a time: in a new block, after a pause in a
// line, at the input's end, and with colours shown.
line_number read_lines_on(file_rec* file, text_pos* last, line_number most);
// Stores the first line, shows the window and clears the marks. 0, or 1 when
// not even the first line could be stored.
enum class open_kind { reload, newly_opened };
int open_view(view_rec* view, open_kind kind);
// Sets the pool's wanted page count from the input's size.
void plan_ems_pages(dos_stream* stream);
// Reads lines until a key waits or a conversion key is held, or, for an
// input that the machine reads ahead only so far while the user is idle
// (stream_idle_reading_ends), until that far: the file's reading_held is
// set then, and the rest is read when a command needs it. Once the text
// has reached the input's end, it asks the platform whether the input has
// grown (stream_changed) at each wake-up: what was added is stored as it
// would have been had it been there from the start (the last line goes on,
// its end mark becomes a line end), and the file's text_grew is set.
void load_while_idle(file_rec* file);
// Why load_until_change returned.
enum class idle_end : uint8_t {
    key,        // a key waits or is held, or nothing more can be stored
    grown,      // the text has grown at its end (text_grew is set)
    restarted,  // the input was cut short or replaced: it is to be read again
                // from its start, and nothing more is read from it until then
};
// As load_while_idle, and it also returns as soon as the text has grown or
// the input was replaced, for the window to show it.
idle_end load_until_change(file_rec* file);
// As load_until_change, reading on past where idle reading stops: for a
// command that follows the input's end.
idle_end follow_until_change(file_rec* file);
