// The record of the file being shown.
#pragma once

#include <cstdint>

#include "platform/code_page.h"
#include "platform/dos.h"
#include "text/line_style.h"
#include "text/stored_line.h"

// Characters that loading may give back at once: a line end's look-ahead,
// and an escape sequence read ahead that is shown after all, with its ESC.
inline constexpr uint16_t PUSHBACK_MOST = 64;
inline constexpr uint16_t ESCAPE_CUT_MOST = 52;

// One exists per run, in run_pager's frame. run_pager clears title and
// pushback_count first; view_file or run_pager sets name, stream and title;
// the text store fills the rest; the new-file command replaces name, title
// and stream.
struct file_rec {
    const char* name;         // the name the stream was opened with; null for standard input
    const char* title;        // shown at the left of the status row; null until set
    dos_stream* stream;       // the open input
    line_number line_count;   // stored lines so far minus one
    uint16_t tab_size;        // tab stop distance used when lines are stored
    uint8_t pushback[PUSHBACK_MOST];  // characters given back to the input; the last is read first
    uint16_t pushback_count;  // how many are held, 0 to PUSHBACK_MOST
    text_pos first_line;      // the first stored line
    text_pos last_line;       // the line stored last; none once a read stored nothing
    // 1 once the text ends before the input does: the store could not take
    // another line, or the machine could not keep more of the input. Set by
    // loading, cleared when the text is stored afresh (store_first_line).
    uint8_t ends_short;
    // The first bytes of a character that the input's end, or a pause of a
    // slow input, cut off: a lead byte without its trail byte, or up to
    // three bytes of a UTF-8 sequence (lead_at_end_count of them, 0: none).
    // The text's end mark stands in their place, and they are read again
    // should the input grow. Set and cleared by loading.
    uint8_t lead_at_end[CHARACTER_BYTES_MOST - 1];
    uint8_t lead_at_end_count;
    // With colours shown: an escape sequence or an overstrike that the
    // input's end cut off, as read (ESC [ and its parameters, or BS). It is
    // stored in caret form before the end mark, and read again should the
    // input grow. Set and cleared by loading.
    uint8_t cut_at_end[ESCAPE_CUT_MOST];
    uint8_t cut_at_end_count;
    // 1 while the line stored last ends, with the end mark, where a slow
    // input paused in its middle: it goes on in place when more comes. Set
    // and cleared by loading.
    uint8_t line_paused;
    // 1 once the input grew past the text's end since the window last showed
    // that end. Set by loading and the idle loader, cleared by whoever shows
    // the window (the command loop), and by store_first_line.
    uint8_t text_grew;
    // 1 once the idle loader has stopped reading an input that the machine
    // reads ahead only so far while the user is idle (stream_idle_reading_ends):
    // more may follow the lines counted, and is read when a command needs
    // it. Set by the idle loader, cleared by store_first_line.
    uint8_t reading_held;
    // The bytes of room the line stored last holds: all of its room while it
    // ends at the input's end, so that it can go on in place. Set by loading.
    uint16_t last_room;
    // The colours and emphasis that the input's escape sequences have set so
    // far (with colours shown): the next stored line begins in them. Set by
    // loading, plain again when the text is stored afresh (store_first_line).
    text_style style;
};
