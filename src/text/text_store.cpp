// The chain of stored lines: field access on a line in block memory and the
// three walks (next_line, step_down, step_up).
#include "text/text_store.h"

#include "start/file_record.h"
#include "text/loading.h"
#include "text/page_pool.h"

namespace {

// A position as it lies in a line's header: offset, segment, page, each a
// little-endian word.
text_pos decode_pos(const uint8_t* bytes) {
    return text_pos{far_addr{static_cast<uint16_t>(bytes[0] | bytes[1] << 8),
                             static_cast<uint16_t>(bytes[2] | bytes[3] << 8)},
                    static_cast<uint16_t>(bytes[4] | bytes[5] << 8)};
}

void encode_word(uint8_t* bytes, uint16_t word) {
    bytes[0] = static_cast<uint8_t>(word);
    bytes[1] = static_cast<uint8_t>(word >> 8);
}

void encode_pos(uint8_t* bytes, text_pos pos) {
    encode_word(bytes, pos.line.offset);
    encode_word(bytes + 2, pos.line.segment);
    encode_word(bytes + 4, pos.page);
}

uint8_t* header(text_pos line) {
    return far_bytes(line.line, LINE_TEXT);
}

// Marks the link of a line as none, leaving the page word as it is.
void clear_line_link(text_pos line, uint16_t field) {
    uint8_t* bytes = header(line) + field;
    encode_word(bytes, 0);
    encode_word(bytes + 2, 0);
}

}  // namespace

text_pos line_next(text_pos line) {
    return decode_pos(header(line) + LINE_NEXT);
}
text_pos line_prev(text_pos line) {
    return decode_pos(header(line) + LINE_PREV);
}
void set_line_next(text_pos line, text_pos next) {
    encode_pos(header(line) + LINE_NEXT, next);
}
void set_line_prev(text_pos line, text_pos prev) {
    encode_pos(header(line) + LINE_PREV, prev);
}
uint8_t line_width(text_pos line) {
    return header(line)[LINE_WIDTH];
}

const uint8_t* line_text(text_pos line) {
    uint8_t* bytes = header(line);
    return far_bytes(far_add(line.line, LINE_TEXT), static_cast<uint16_t>(bytes[LINE_WIDTH] + 1));
}

text_pos next_line(file_rec* file, text_pos pos) {
    text_pos next = line_next(pos);
    if (!pos_is_none(next)) {
        ems_map(next.page);
        return next;
    }
    if (input_exhausted(file)) return POS_NONE;
    text_pos stored = read_line(file);
    // The new line lies in the newest page or a conventional block, and pos
    // in the newest page or the one before: both stay visible together.
    ems_map(pos.page);
    set_line_next(pos, stored);
    if (pos_is_none(stored)) return POS_NONE;
    set_line_prev(stored, pos);
    clear_line_link(stored, LINE_NEXT);
    return stored;
}

int step_down(view_rec* view) {
    if (pos_is_none(view->below)) return 1;
    text_pos old_below = view->below;
    view->top = line_next(view->top);
    view->bottom = old_below;
    view->below = next_line(view->file, old_below);
    view->top_line++;
    return 0;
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
