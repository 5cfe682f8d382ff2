// Loading: the input's lines stored one at a time (the line builder,
// line_builder.h, builds their text), the last line going on when the
// input grows, and a text stored afresh from its first line. When that
// happens is the idle loader's choice (start/idle_loader.h) and the walks'
// (text_store.h).
#pragma once

#include <cstdint>

#include "platform/dos.h"
#include "text/stored_line.h"

struct file_rec;

// Builds, stores and returns the next stored line; none at the end of the
// input or when memory is exhausted (last_line is none then too).
text_pos read_line(file_rec* file);
// read_line for a line that follows `prev` (none for the first line): the new
// line's prev link is written as it is stored, its next link is none.
text_pos read_line_after(file_rec* file, text_pos prev);

// Stores the file's first line afresh and clears the marks; a newly opened
// file gets its tab size (file_tab_size). Reading state left from an
// earlier text is forgotten. Returns the first line, or none when not even
// that could be stored.
enum class open_kind { reload, newly_opened };
text_pos store_first_line(file_rec* file, open_kind kind);

// Sets the pool's wanted page count from the input's size.
void plan_ems_pages(dos_stream* stream);

// What the platform says of the input once the text has reached its end.
enum class input_change : uint8_t {
    none,      // nothing new, or the text has not reached the input's end
    grown,     // the input has grown: what was added is stored as it would
               // have been had it been there from the start (the last line
               // goes on, its end mark becomes a line end); text_grew is set
    replaced,  // the input was cut short or replaced: it is to be read again
               // from its start, and nothing more is read from it until then
};
// Asks the platform whether the input has changed (stream_changed) once the
// text has reached its end, and stores what was added.
input_change look_at_input(file_rec* file);
