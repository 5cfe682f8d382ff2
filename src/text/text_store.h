// The text store: a doubly linked chain of stored lines in page-pool memory
// (stored_line.h), the walks along it, and the view record that frames the
// window.
#pragma once

#include <cstdint>

#include "text/stored_line.h"

struct file_rec;

// The view record: what the text window shows. Invariants: the window shows
// top through bottom on consecutive rows from its first row, rows after
// bottom are blank; below is bottom's next (none only when the text ends at
// bottom); the pages of the lines from top to below are mapped.
struct view_rec {
    file_rec* file;        // the file shown
    line_number top_line;  // number of the line on the window's first row; the first is 1
    text_pos top;          // the line on the first row
    text_pos bottom;       // the line on the last row that shows text
    text_pos below;        // the line after bottom; none when bottom is the last
};

// The stored line after pos (pos mapped), or none. When pos is the last line
// stored and the input goes on, one more line is read and linked here; a
// line still to come from a slow input is not waited for: none at once, and
// a later call may find it.
text_pos next_line_at_hand(file_rec* file, text_pos pos);
// How a stored line (mapped) ends: with a line end of the file (LF or CR
// LF); with a form feed, which ends the row at any width though the file's
// line goes on; or anyhow else (cut at the window's edge, the input's end).
enum class line_ending : uint8_t { file_line, form_feed, other };
line_ending how_line_ends(text_pos line);
// The number of the file's line that stored line `stored` (1 is the first)
// belongs to: one more than the stored lines before it that end a line of
// the file, for a line of the file cut at the window's edge takes several.
// Past the last line stored, each missing row counts as a line of its own.
// Reads nothing more from the input; the mapping is as it was.
line_number file_line_number(file_rec* file, line_number stored);
// The number of the last stored line that holds text (1 is the first): the
// last one stored so far, or the one before it where that is the end mark
// alone on its row, after the text's last line. 1 for an empty text. The
// mapping is as it was.
line_number last_text_line(file_rec* file);
// One line towards the end: 0 when moved, 1 when no line follows the
// bottom (nothing changes). A line that a slow input has not sent yet is
// not waited for.
int step_down(view_rec* view);
// A walk towards the end from the view's bottom, for the commands that go
// far (a jump, a search): the walk goes on a run of lines at a time
// (run_after), and the view moves once, when it ends, as far as that many
// step_down calls would move it.
struct view_walk {
    view_rec* view;
    uint16_t rows;      // lines from the view's top down to its bottom
    text_pos line;      // the line the walk stands on; at first the bottom
    line_number steps;  // lines it lies after the view's bottom
};
view_walk walk_from_bottom(view_rec* view);
// The view moved on so that the walk's line is its bottom.
void walk_end(view_walk& walk);
// Stored lines that lie one after the other in one block, from `first` to
// `last`: their bytes, from the first's header to the end of the last's,
// are one piece of memory, in which a byte can be looked for at once.
struct line_run {
    text_pos first;
    text_pos last;
    line_number count;  // lines from first to last, both counted
    uint16_t end;       // the offset right after the last line's bytes
};
// The lines after `after` (mapped) that lie one after the other in its
// block or in the next line's, read from the input as far as it has them at
// hand, `most` at the most (1 or more). False when no line follows yet;
// else the run's page is mapped.
inline constexpr line_number RUN_LINES_MOST = 256;
bool run_after(file_rec* file, text_pos after, line_run* run, line_number most = RUN_LINES_MOST);
// Makes stored line `line` (1 is the first; past the last stored line, the
// last) the view's top, walking forward from the first line: a jump near the
// start of a long text need not walk back over everything after it. Only
// top and top_line are set; a repaint sets bottom and below. Reads nothing
// more from the input.
void set_top_from_first(view_rec* view, line_number line);
// One line towards the start: 0 when moved, 1 at the first line (nothing changes).
int step_up(view_rec* view);
