// The idle loader: when the input's lines are stored. The first screen at
// once (open_view), then a few lines at a time while the user is idle,
// looking at the keyboard between them and halting while nothing comes;
// the walks store lines on demand when a movement passes the last one.
#pragma once

#include <cstdint>

#include "text/loading.h"
#include "text/text_store.h"

// Stores the first line (store_first_line) as the view's top, line 1, and
// shows the window. 0, or 1 when not even the first line could be stored.
int open_view(view_rec* view, open_kind kind);
// Reads lines until a key waits or a conversion key is held, or, for an
// input that the machine reads ahead only so far while the user is idle
// (stream_idle_reading_ends), until that far: the file's reading_held is
// set then, and the rest is read when a command needs it. Once the text
// has reached the input's end, it asks the platform whether the input has
// grown (stream_changed) at each wake-up: what was added is stored as it
// would have been had it been there from the start (the last line goes on,
// its end mark becomes a line end), and the file's text_grew is set. The
// status row's count follows the lines stored.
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
