// Field access on a stored line in block memory: its links, its size, its
// text and its runs.
#include "text/stored_line.h"

#include "text/line_style.h"

namespace {

// Only the address is used here, never the page, so the caller must have mapped the line's page
// first.
uint8_t* header(text_pos line) {
    return far_bytes(line.line, LINE_TEXT);
}

uint16_t word_at(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// The bytes of the line whose header is `bytes`, at `line`.
uint16_t bytes_of(far_addr line, const uint8_t* bytes) {
    // Ten text bytes make 4 + 10 + 1 = 15; if the line is styled and its run word holds 6, the
    // total is 15 + 2 + 6 = 23.
    const uint16_t plain = line_room(header_length(bytes));
    if ((bytes[LINE_FLAGS] & LINE_STYLED) == 0) return plain;
    const uint8_t* runs = far_bytes(far_add(line, plain), RUN_LENGTH_BYTES);
    return static_cast<uint16_t>(plain + RUN_LENGTH_BYTES + word_at(runs));
}

// Only the offset moves, with no borrow into the segment, so n must not exceed a.offset.
far_addr before(far_addr a, uint16_t n) {
    return far_addr{static_cast<uint16_t>(a.offset - n), a.segment};
}

}  // namespace

uint16_t line_bytes(text_pos line) {
    return bytes_of(line.line, header(line));
}

text_pos line_next(text_pos line) {
    const uint8_t* bytes = header(line);
    const uint8_t flags = bytes[LINE_FLAGS];
    if ((flags & LINE_NEXT_KNOWN) == 0) return POS_NONE;
    const far_addr end = far_add(line.line, bytes_of(line.line, bytes));
    if ((flags & LINE_NEXT_BESIDE) != 0) return decode_pos(far_bytes(end, POS_BYTES));
    return text_pos{end, line.page};
}
text_pos line_prev(text_pos line) {
    const uint16_t distance = word_at(header(line) + LINE_PREV);
    // Zero can't be a real distance, since a line named by distance lies strictly below this one.
    if (distance == 0) return POS_NONE;
    if (distance == LINE_PREV_BESIDE) {
        return decode_pos(far_bytes(before(line.line, POS_BYTES), POS_BYTES));
    }
    return text_pos{before(line.line, distance), line.page};
}
void set_line_next(text_pos line, text_pos next) {
    uint8_t* bytes = header(line);
    // The flag byte also holds the length's two high bits, so only the link bits are cleared: a
    // 600-byte text (258h) keeps its 2 here.
    uint8_t flags = static_cast<uint8_t>(bytes[LINE_FLAGS] & ~(LINE_NEXT_KNOWN | LINE_NEXT_BESIDE));
    if (!pos_is_none(next)) {
        flags |= LINE_NEXT_KNOWN;
        const far_addr end = far_add(line.line, bytes_of(line.line, bytes));
        // The page is compared too, because lines in pages that share a slot can have equal
        // addresses.
        if (!far_equal(end, next.line) || next.page != line.page) {
            flags |= LINE_NEXT_BESIDE;
            encode_pos(far_bytes(end, POS_BYTES), next);
        }
    }
    // bytes_of above read the old flag byte, which is harmless: the link bits don't affect a
    // line's size.
    bytes[LINE_FLAGS] = flags;
}
void set_line_prev(text_pos line, text_pos prev) {
    // The bytes before the line lie in its block, as it does.
    encode_prev(header(line), line, prev);
}
uint16_t line_length(text_pos line) {
    return header_length(header(line));
}

const uint8_t* line_text(text_pos line) {
    uint8_t* bytes = header(line);
    return far_bytes(far_add(line.line, LINE_TEXT),
                     static_cast<uint16_t>(header_length(bytes) + 1));
}

bool line_styled(text_pos line) {
    return (header(line)[LINE_FLAGS] & LINE_STYLED) != 0;
}

bool line_double_cells(text_pos line) {
    return (header(line)[LINE_FLAGS] & LINE_DOUBLE_CELLS) != 0;
}

const uint8_t* line_runs(text_pos line) {
    const far_addr runs =
        far_add(line.line, static_cast<uint16_t>(LINE_TEXT + line_length(line) + 1));
    const uint8_t* length = far_bytes(runs, RUN_LENGTH_BYTES);
    // The length word had to be read first to know how many bytes to ask for; the returned pointer
    // still starts at that word.
    return far_bytes(runs, static_cast<uint16_t>(RUN_LENGTH_BYTES + (length[0] | length[1] << 8)));
}

bool line_next_beside(text_pos line) {
    return (header(line)[LINE_FLAGS] & LINE_NEXT_BESIDE) != 0;
}
