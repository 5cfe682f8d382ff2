// The 26 marks: top lines remembered under a letter.
#pragma once

#include "text/stored_line.h"

// A mark: the top line when it was set. Unset while pos is none.
struct mark_rec {
    text_pos pos;
    line_number line;
};
inline constexpr int MARK_COUNT = 26;
extern mark_rec marks[MARK_COUNT];
void clear_marks();
// Every mark unset, its line number 0.
void marks_start();
