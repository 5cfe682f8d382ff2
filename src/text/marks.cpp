/*
 * Holds the mark table and unsets it whole.
 */
#include "text/marks.h"

mark_rec marks[MARK_COUNT];

void clear_marks() {
    // Each line keeps its old value.
    for (mark_rec& mark : marks) mark.pos = POS_NONE;
}

void marks_start() {
    for (mark_rec& mark : marks) mark = mark_rec{POS_NONE, 0};
}
