// The help screen. It takes over the text window, leaves the status row as
// it is, and shows as many lines of the list as there are rows above the
// status row. Under DOS/V the list is chosen by the screen's width; without
// it the Japanese text would show as other characters, so the long list is
// shown in its English part alone, cut to the screen's width.
#include "start/help.h"

#include <algorithm>

#include "common/settings.h"
#include "common/text_window.h"
#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/own_text.h"
#include "platform/video.h"
#include "screen/draw.h"
#include "screen/output.h"
#include "screen/video_setup.h"
#include "start/idle_loader.h"
#include "start/screen_resize.h"

namespace {

// Screens narrower than this get the short list.
constexpr uint16_t HELP_LONG_MIN_COLUMNS = 80;

void clear_text_window() {
    if (!has_text_rows()) return;
    screen_rect window{
        static_cast<uint8_t>(text_window.win_top), static_cast<uint8_t>(text_window.win_left),
        static_cast<uint8_t>(text_window.win_bottom), static_cast<uint8_t>(text_window.win_right)};
    scroll_window_up(0, static_cast<uint8_t>(settings.text_attr), window);
}

// Longer than any line of the lists.
constexpr uint16_t HELP_LINE_BYTES = 128;

void put_help_lines(const char* const* lines, uint16_t count) {
    for (uint16_t row = 0; row < count; ++row)
        put_string_within(0, row, own_text(lines[row], written_in::shift_jis), settings.text_attr,
                          bios_columns());
}

// The end of the parenthesised group that begins at `open`, when the group
// holds a Japanese character (a byte of 80h or above); else null.
const char* japanese_group_end(const char* open) {
    bool japanese = false;
    for (const char* p = open + 1; *p != 0; ++p) {
        if (*p == ')') return japanese ? p : nullptr;
        if (static_cast<uint8_t>(*p) >= 0x80) japanese = true;
    }
    return nullptr;
}

// A line of the long list without its Japanese glosses (the groups in
// parentheses that hold Japanese) and without the blanks that then end it.
void english_part(const char* line, char* out) {
    uint16_t length = 0;
    for (const char* p = line; *p != 0 && length < HELP_LINE_BYTES - 1; ++p) {
        const char* group_end = *p == '(' ? japanese_group_end(p) : nullptr;
        if (group_end != nullptr) {
            p = group_end;
        } else {
            out[length++] = *p;
        }
    }
    while (length > 0 && out[length - 1] == ' ') length--;
    out[length] = 0;
}

void put_english_lines(uint16_t count) {
    char line[HELP_LINE_BYTES];
    for (uint16_t row = 0; row < count; ++row) {
        english_part(own_text(help_lines_long[row], written_in::shift_jis), line);
        put_string_within(0, row, line, settings.text_attr, bios_columns());
    }
}

void put_help_list() {
    uint16_t rows_above_status = bios_last_row();
    clear_text_window();
    if (!is_dosv()) {
        put_english_lines(std::min(rows_above_status, HELP_LONG_COUNT));
    } else if (bios_columns() < HELP_LONG_MIN_COLUMNS) {
        put_help_lines(help_lines_short, std::min(rows_above_status, HELP_SHORT_COUNT));
    } else {
        put_help_lines(help_lines_long, std::min(rows_above_status, HELP_LONG_COUNT));
    }
}

}  // namespace

void show_help(view_rec* view) {
    put_help_list();
    load_while_idle(view->file);
    // Whatever key ends the help screen, it is not carried out as a command.
    // A change of the screen's size is no key: the view is laid out for the
    // new size and the list shown again over it.
    while (read_key() == KEY_SCREEN_RESIZED) {
        follow_resize_in_view();
        put_help_list();
        load_while_idle(view->file);
    }
    repaint_window(view);
}

loop_step help_command(view_rec* view, uint16_t) {
    show_help(view);
    return loop_step::go_on;
}
