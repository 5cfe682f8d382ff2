// The chain of stored lines: the walks (next_line_at_hand, step_down,
// step_up, and a run of lines at a time), which read on from the input.
#include "text/text_store.h"

#include "text/file_record.h"
#include "text/line_builder.h"
#include "text/loading.h"
#include "text/page_pool.h"

text_pos next_line_at_hand(file_rec* file, text_pos pos) {
    text_pos next = line_next(pos);
    if (!pos_is_none(next)) {
        ems_map(next.page);
        return next;
    }
    if (input_would_wait(file) || input_exhausted(file)) return POS_NONE;
    // The new line is stored linked back to pos and with no next line.
    text_pos stored = read_line_after(file, pos);
    // The new line lies in the newest page or a conventional block, and pos
    // in the newest page or the one before: storing maps only the newest
    // page, so pos, visible on entry, still is. (Mapping it again here would
    // make the new line's position live across a call, for nothing.)
    set_line_next(pos, stored);
    return pos_is_none(stored) ? POS_NONE : stored;
}

line_ending how_line_ends(text_pos line) {
    const uint16_t width = line_length(line);
    if (width == 0) return line_ending::other;
    const uint8_t* text = line_text(line);
    const uint8_t last = text[width - 1];
    if (last == CODE_LF || last == CODE_CRLF) return line_ending::file_line;
    if (width >= 2 && text[width - 2] == CODE_CARET && last == 'L') return line_ending::form_feed;
    return line_ending::other;
}

line_number file_line_number(file_rec* file, line_number stored) {
    saved_map mapping;
    ems_save_map(&mapping);
    line_number file_line = 1;
    line_number at = 1;
    for (text_pos line = file->first_line; at < stored && !pos_is_none(line); at++) {
        ems_map(line.page);
        if (how_line_ends(line) == line_ending::file_line) file_line++;
        line = line_next(line);
    }
    ems_restore_map(&mapping);
    return file_line + (stored - at);
}

line_number last_text_line(file_rec* file) {
    const line_number stored = file->line_count + 1;
    if (stored == 1 || pos_is_none(file->last_line)) return stored;
    saved_map mapping;
    ems_save_map(&mapping);
    ems_map(file->last_line.page);
    const bool end_mark_alone =
        line_length(file->last_line) == 1 && line_text(file->last_line)[0] == CODE_EOF;
    ems_restore_map(&mapping);
    return end_mark_alone ? stored - 1 : stored;
}

int step_down(view_rec* view) {
    // A line after the bottom that had not come when the view last moved
    // may have come since.
    if (pos_is_none(view->below)) view->below = next_line_at_hand(view->file, view->bottom);
    if (pos_is_none(view->below)) return 1;
    text_pos old_below = view->below;
    view->top = line_next(view->top);
    view->bottom = old_below;
    view->below = next_line_at_hand(view->file, old_below);
    view->top_line++;
    return 0;
}

view_walk walk_from_bottom(view_rec* view) {
    view_walk walk{view, 0, view->bottom, 0};
    if (pos_is_none(view->bottom)) return walk;
    for (text_pos line = view->top; !pos_is_none(line) && !pos_equal(line, view->bottom);
         walk.rows++) {
        ems_map(line.page);
        line = line_next(line);
    }
    ems_map(view->bottom.page);
    return walk;
}

void walk_end(view_walk& walk) {
    if (walk.steps == 0) return;
    view_rec* view = walk.view;
    view->bottom = walk.line;
    view->below = next_line_at_hand(view->file, walk.line);
    // The top stands as far above the new bottom as it stood above the old
    // one; the line before any stored line is stored, and linked.
    text_pos top = walk.line;
    ems_map(top.page);
    for (uint16_t row = 0; row < walk.rows; row++) {
        top = line_prev(top);
        ems_map(top.page);
    }
    view->top = top;
    view->top_line += walk.steps;
}

bool run_after(file_rec* file, text_pos after, line_run* run, line_number most) {
    if (pos_is_none(after)) return false;
    ems_map(after.page);
    const text_pos first = next_line_at_hand(file, after);
    if (pos_is_none(first)) return false;
    text_pos last = first;
    line_number count = 1;
    while (count < most) {
        // Lines still to come from the input are stored a run at a time.
        if (pos_equal(last, file->last_line)) {
            if (const line_number stored = read_lines_on(file, &last, most - count); stored != 0) {
                count += stored;
                continue;
            }
        }
        const text_pos next = next_line_at_hand(file, last);
        if (pos_is_none(next)) break;
        // Only a line that lies right where the last one's bytes end
        // belongs to the run; one elsewhere (its position kept beside the
        // last one) begins the next run.
        if (line_next_beside(last)) break;
        last = next;
        count++;
    }
    // Measured last: reading on may have made a line that paused in its
    // middle go on in place.
    ems_map(first.page);
    const auto end = static_cast<uint16_t>(last.line.offset + line_bytes(last));
    *run = line_run{first, last, count, end};
    return true;
}

void set_top_from_first(view_rec* view, line_number line) {
    text_pos top = view->file->first_line;
    line_number top_line = 1;
    ems_map(top.page);
    for (; top_line < line; top_line++) {
        text_pos next = line_next(top);
        if (pos_is_none(next)) break;
        ems_map(next.page);
        top = next;
    }
    view->top = top;
    view->top_line = top_line;
}

int step_up(view_rec* view) {
    text_pos prev = line_prev(view->top);
    if (pos_is_none(prev)) return 1;
    view->top = prev;
    ems_map(prev.page);
    view->below = view->bottom;
    view->bottom = line_prev(view->below);
    view->top_line--;
    return 0;
}
