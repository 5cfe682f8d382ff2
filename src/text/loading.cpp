// Loading: lines stored one at a time (with their runs, and moved to a
// bigger room where the runs need it), the last line going on in place
// when the input grows, a text stored afresh from its first line, and the
// EMS request sized from the file.
#include "text/loading.h"

#include <cstring>

#include "common/settings.h"
#include "platform/ems.h"
#include "text/file_record.h"
#include "text/line_builder.h"
#include "text/marks.h"
#include "text/page_pool.h"

namespace {

constexpr uint32_t EMS_PAGES_SPARE = 4;
constexpr uint32_t EMS_PAGES_MOST = 0xFFFF;

// ---- Storing a line's runs --------------------------------------------------------

// Room a line with colours shown takes beyond its text, for runs that are
// stored in place: a few changes of colour a line need not move it.
constexpr uint16_t STYLE_ROOM_SPARE = 64;

// The bytes the runs that begin within the line's `cells` cells take, with
// their length word; 0 when there are none.
uint16_t runs_room(const style_builder& styles, uint16_t cells) {
    uint16_t bytes = 0;
    for (uint16_t i = 0; i < styles.count && styles.runs[i].column < cells; i++) {
        bytes = static_cast<uint16_t>(bytes + run_bytes(styles.runs[i].style));
    }
    return bytes == 0 ? 0 : static_cast<uint16_t>(RUN_LENGTH_BYTES + bytes);
}

void write_runs(uint8_t* out, const style_builder& styles, uint16_t cells) {
    uint16_t at = RUN_LENGTH_BYTES;
    for (uint16_t i = 0; i < styles.count && styles.runs[i].column < cells; i++) {
        at = static_cast<uint16_t>(at + encode_run(out + at, styles.runs[i]));
    }
    const uint16_t bytes = static_cast<uint16_t>(at - RUN_LENGTH_BYTES);
    out[0] = static_cast<uint8_t>(bytes);
    out[1] = static_cast<uint8_t>(bytes >> 8);
}

// Where a line goes in a room carved at `where`: at its start, unless the
// line before lies in another block; then after the POS_BYTES that take
// that line's position. The line's header is begun: no width, no flags,
// its link back.
uint8_t* place_line(far_addr where, pool_page page, uint16_t carved, text_pos prev,
                    text_pos* placed) {
    const text_pos at_start{where, page};
    const bool beside = !pos_is_none(prev) && !prev_in_reach(at_start, prev);
    // Worked out in a local and stored last: a byte written to the line may
    // alias *placed, which would be read back from memory right after it
    // was written in two halves, a stall every line.
    const text_pos line_at = beside ? text_pos{far_add(where, POS_BYTES), page} : at_start;
    uint8_t* line = far_bytes(where, carved) + (beside ? POS_BYTES : 0);
    begin_header(line, 0);
    encode_prev(line, line_at, prev);
    put_pos(placed, line_at);
    return line;
}

// The bytes of the room carved for the file's last line that lie before it.
uint16_t bytes_before(const uint8_t* line) {
    return (line[LINE_PREV] | line[LINE_PREV + 1] << 8) == LINE_PREV_BESIDE ? POS_BYTES : 0;
}

// The line built in `line` (*room bytes from its start to the end of the
// last room carved, not yet linked from another line) moved to a room for
// `size` bytes, which may lie in a new block; the file's last line names
// it, and *room becomes its room. When no memory is left for that, the line
// stays where it was without its runs, and *run_bytes becomes 0.
uint8_t* store_again(file_rec* file, uint8_t* line, uint16_t length, uint16_t* room,
                     uint16_t size, uint16_t* run_bytes) {
    uint8_t text[LINE_TEXT + LINE_LENGTH_MOST + 1];
    std::memcpy(text, line, LINE_TEXT + length + 1u);
    const text_pos prev = line_prev(file->last_line);
    const uint16_t given_back = static_cast<uint16_t>(bytes_before(line) + *room);
    store_give_back(given_back);
    pool_page page = 0;
    uint16_t carved = carved_for(size);
    far_addr where = store_alloc(&page, carved);
    if (far_is_none(where)) {
        // The room just given back is there again.
        carved = given_back;
        where = store_alloc(&page, carved);
        *run_bytes = 0;
    }
    line = place_line(where, page, carved, prev, &file->last_line);
    *room = static_cast<uint16_t>(carved - bytes_before(line));
    std::memcpy(line + LINE_TEXT, text + LINE_TEXT, length + 1u);
    line[LINE_FLAGS] |= static_cast<uint8_t>(text[LINE_FLAGS] & LINE_DOUBLE_CELLS);
    return line;
}

// The cells of the UTF-8 line of `length` text bytes at `line`, in the
// cells of converted double-byte text where the line is marked so.
uint16_t line_cells(const uint8_t* line, uint16_t length) {
    double_cell_text = (line[LINE_FLAGS] & LINE_DOUBLE_CELLS) != 0;
    const uint16_t cells = cells_of(line + LINE_TEXT, length);
    double_cell_text = false;
    return cells;
}

// Ends a line whose `length` text bytes were built at `line`, the last room
// carved, of `room` bytes: its zero byte, its runs (with `styles`) and its
// length, and the room it does not use given back. A line that ends at the
// input's end keeps its room, and goes on in place should the input grow.
// Runs that its room cannot hold move the line to a bigger room where
// `may_move` allows, else the line is stored without them. Returns where
// the line lies.
uint8_t* end_line(file_rec* file, uint8_t* line, uint16_t length, uint16_t room,
                  style_builder* styles, bool may_move) {
    line[LINE_TEXT + length] = 0;
    const bool at_input_end = ends_at_input_end(file, line, length);
    const uint16_t used = line_room(length);
    uint16_t run_bytes = 0;
    // The runs name cells, which the builder counted.
    const uint16_t cells = styles != nullptr ? styles->cells : length;
    if (styles != nullptr) {
        file->style = styles->current;
        run_bytes = runs_room(*styles, cells);
        // The room keeps POS_BYTES after the line for the position of a
        // next line in another block.
        if (used + run_bytes + POS_BYTES > room) {
            if (may_move) {
                line = store_again(file, line, length, &room, used + run_bytes, &run_bytes);
            } else {
                run_bytes = 0;
            }
        }
        if (run_bytes != 0) write_runs(line + used, *styles, cells);
    }
    const uint16_t size = static_cast<uint16_t>(used + run_bytes);
    if (size < room && !at_input_end) {
        store_give_back(static_cast<uint16_t>(room - size));
        room = size;
    }
    file->last_room = room;
    set_header(line, length,
               static_cast<uint8_t>(run_bytes != 0 ? line[LINE_FLAGS] | LINE_STYLED
                                                   : line[LINE_FLAGS] & ~LINE_STYLED));
    return line;
}

// ---- The input growing past the text's end ---------------------------------------

// The bytes before the end mark at `end` that the control character
// `control` was stored in (control_form), then `rest` bytes of `after`;
// 0 when they do not hold it.
uint16_t control_before_end(const uint8_t* text, uint16_t end, uint8_t control,
                            const uint8_t* after, uint16_t rest) {
    uint8_t form[CONTROL_FORM_MOST];
    const uint16_t form_bytes = control_form(control, settings.raw_controls != 0, form);
    const auto bytes = static_cast<uint16_t>(form_bytes + rest);
    if (end < bytes) return 0;
    const uint8_t* at = text + end - bytes;
    if (std::memcmp(at, form, form_bytes) != 0) return 0;
    return rest == 0 || std::memcmp(at + form_bytes, after, rest) == 0 ? bytes : 0;
}

// The bytes before the end mark at `end` that hold a CR that met the
// input's end (its caret M, or as raw controls store it), or 0.
uint16_t cr_before_end(const uint8_t* text, uint16_t end) {
    return control_before_end(text, end, CHAR_CR, nullptr, 0);
}

// The bytes before the end mark at `end` that a cut sequence was stored in
// (its control character as control_form stores it, then its other bytes),
// or 0 when they do not hold it.
uint16_t cut_bytes_before_end(const file_rec* file, const uint8_t* text, uint16_t end) {
    const uint16_t count = file->cut_at_end_count;
    if (count == 0) return 0;
    return control_before_end(text, end, file->cut_at_end[0], file->cut_at_end + 1,
                              static_cast<uint16_t>(count - 1));
}

// Gives back the first bytes of a character that the input's end or a
// pause cut off, to be read again.
void give_back_lead(file_rec* file) {
    for (uint16_t i = file->lead_at_end_count; i > 0; --i) {
        unread_char(file->lead_at_end[i - 1], file);
    }
    file->lead_at_end_count = 0;
}

// The input has grown past its end: the last stored line, which ends with
// the end mark, goes on in place from where the mark stands, as if the input
// had never ended there. The first bytes of a character that the end cut
// off, a sequence or overstrike that the end cut off (with colours shown),
// and a CR that met the end before its LF could come, are read again.
void continue_last_line(file_rec* file) {
    const uint16_t cols = line_columns();
    ems_map(file->last_line.page);
    const uint16_t room = file->last_room;
    uint8_t* line = far_bytes(file->last_line.line, room);
    uint8_t* text = line + LINE_TEXT;
    uint16_t col = static_cast<uint16_t>(header_length(line) - 1);
    if (header_length(line) == 0 || text[col] != CODE_EOF) return;
    // The runs the line has so far go on; the style at the input's end is
    // the file's.
    style_builder styles;
    const bool colours = settings.show_colours != 0;
    if (colours) keep_styles(styles, line, line_cells(line, col), file->style);
    const uint16_t cut = colours ? cut_bytes_before_end(file, text, col) : 0;
    const uint8_t cut_count = file->cut_at_end_count;
    file->cut_at_end_count = 0;
    if (cut != 0) {
        col = static_cast<uint16_t>(col - cut);
        // What the end cut off after the sequence was read after it.
        give_back_lead(file);
        for (uint16_t i = cut_count; i > 0; --i) unread_char(file->cut_at_end[i - 1], file);
        // The runs from the cut sequence's cells on are built again.
        keep_styles(styles, line, line_cells(line, col), file->style);
    } else if (file->lead_at_end_count != 0) {
        give_back_lead(file);
    } else if (const uint16_t cr = cr_before_end(text, col); cr != 0) {
        col = static_cast<uint16_t>(col - cr);
        unread_char(CHAR_CR, file);
    }
    // Within the room the line has, keeping the place of a next line's
    // position after it.
    const uint16_t most = line_text_room(cols);
    const uint16_t held = room > LINE_TEXT + 1 + POS_BYTES
                              ? static_cast<uint16_t>(room - LINE_TEXT - 1 - POS_BYTES)
                              : uint16_t{0};
    const uint16_t text_room = held < most ? held : most;
    const uint16_t length =
        build_text(file, text, col, cols, text_room, colours ? &styles : nullptr);
    // The line is linked from the one before it: it stays where it is.
    end_line(file, line, length, room, colours ? &styles : nullptr, false);
}

}  // namespace

input_change look_at_input(file_rec* file) {
    if (file->ends_short != 0 || !input_exhausted(file)) return input_change::none;
    switch (stream_changed(file->stream)) {
        case stream_change::none:
            break;
        case stream_change::grown:
            continue_last_line(file);
            file->text_grew = 1;
            return input_change::grown;
        case stream_change::replaced:
            return input_change::replaced;
    }
    return input_change::none;
}

text_pos read_line(file_rec* file) {
    return read_line_after(file, POS_NONE);
}

// Kept whole in one place, so that the line builder is inlined into it
// (the release build optimises across units).
[[gnu::noinline]] text_pos read_line_after(file_rec* file, text_pos prev);

text_pos read_line_after(file_rec* file, text_pos prev) {
    if (file->line_paused != 0) {
        // More has come after a pause in the middle of the line before: it
        // goes on in place, and a line after it is read only once it ends.
        file->line_paused = 0;
        continue_last_line(file);
        file->text_grew = 1;
        if (file->line_paused != 0) return POS_NONE;
        ems_map(prev.page);
    }
    if (input_exhausted(file) || file->ends_short != 0) {
        file->last_line.line = FAR_NONE;
        return file->last_line;
    }
    const uint16_t cols = line_columns();
    const bool colours = settings.show_colours != 0;
    const uint16_t carved = carved_for(
        static_cast<uint16_t>(line_room(line_text_room(cols)) + (colours ? STYLE_ROOM_SPARE : 0)));
    pool_page page = 0;
    far_addr where = store_alloc(&page, carved);
    if (far_is_none(where)) {
        // Once a line could not be stored none is stored after it, so that
        // the text never goes on past a gap.
        file->ends_short = 1;
        file->last_line = POS_NONE;
        return file->last_line;
    }

    // The whole line is built in place through one translation: nothing
    // below changes the mapping, unless its runs need a larger room.
    uint8_t* line = place_line(where, page, carved, prev, &file->last_line);
    const uint16_t room = static_cast<uint16_t>(carved - bytes_before(line));
    style_builder styles;
    if (colours) start_styles(styles, file->style);
    style_builder* line_styles = colours ? &styles : nullptr;
    const uint16_t length =
        text_is_utf8()
            ? build_utf8_text(file, line + LINE_TEXT, 0, cols, line_text_room(cols), line_styles)
            : build_dos_text(file, line + LINE_TEXT, 0, cols, line_styles);
    end_line(file, line, length, room, line_styles, true);
    file->line_count++;
    return file->last_line;
}

text_pos store_first_line(file_rec* file, open_kind kind) {
    if (kind == open_kind::newly_opened) file->tab_size = file_tab_size(file->name);
    file->pushback_count = 0;
    file->ends_short = 0;
    file->lead_at_end_count = 0;
    file->cut_at_end_count = 0;
    file->line_paused = 0;
    file->text_grew = 0;
    file->reading_held = 0;
    file->style = STYLE_PLAIN;
    const text_pos first = read_line(file);
    file->first_line = first;
    if (pos_is_none(first)) return first;
    set_line_prev(first, POS_NONE);
    set_line_next(first, POS_NONE);
    file->line_count = 0;
    clear_marks();
    return first;
}

// The request covers the store's worst case, not just the file's bytes: one
// input byte can become a whole stored line (a 4-byte header, a code and the
// zero byte, and a position beside it where it begins or ends a block) or a
// two-cell caret pair: 16 bytes of store are more than enough. Sized by the
// file alone, a file of short lines would end early while memory is free.
// An input of unknown size (a device, a pipe) asks for every free page.
constexpr uint32_t STORE_BYTES_PER_INPUT_BYTE = 16;

void plan_ems_pages(dos_stream* stream) {
    const uint32_t size = stream_size(stream);
    if (size == 0) {
        ems_pool.pages_wanted = EMS_PAGES_MOST;
        return;
    }
    uint32_t pages = size / (EMS_PAGE_BYTES / STORE_BYTES_PER_INPUT_BYTE) + EMS_PAGES_SPARE;
    // A count past 16 bits asks for every free page rather than wrapping.
    ems_pool.pages_wanted = static_cast<uint16_t>(pages < EMS_PAGES_MOST ? pages : EMS_PAGES_MOST);
}
