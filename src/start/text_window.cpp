/*
 * Keeps the shared window geometry and the marks.
 */
#include "start/text_window.h"

text_window_rec text_window;

mark_rec marks[MARK_COUNT];

void clear_marks() {
    // The line field keeps its old value; pos alone tells.
    for (mark_rec& mark : marks) mark.pos = POS_NONE;
}
