// A file that changes while it is shown: the window shows what was added at
// the text's end, F follows that end as it grows, and an input that was cut
// short or replaced (a log's rotation) is read again from its start.
#pragma once

#include <cstdint>

#include "start/commands.h"
#include "start/idle_loader.h"

// Brings the window up to what the idle loader found (load_until_change):
// a window that shows the text's end shows what was added after it; an
// input that is to be read again is shown from its first line, with a note
// on the status row. Give up when not even the first line can be stored.
loop_step show_input_change(view_rec* view, idle_end change);

// F: the window goes to the end of the text and follows it as it grows,
// until a key is pressed; that key does nothing else. A change of the
// screen's size is no key: the text is laid out anew and followed on.
loop_step follow_command(view_rec* view, uint16_t key_word);
