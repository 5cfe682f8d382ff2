// The help screen. It takes over the text window, leaves the status row as
// it is, and shows as many lines of the list as there are rows above the
// status row; the list is chosen by the screen's width alone.
#include "start/help.h"

#include <algorithm>

#include "common/settings.h"
#include "common/text_window.h"
#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/draw.h"
#include "screen/output.h"
#include "text/loading.h"

namespace {

// Screens narrower than this get the short list.
constexpr uint16_t HELP_LONG_MIN_COLUMNS = 80;

void clear_text_window() {
    screen_rect window{
        static_cast<uint8_t>(text_window.win_top), static_cast<uint8_t>(text_window.win_left),
        static_cast<uint8_t>(text_window.win_bottom), static_cast<uint8_t>(text_window.win_right)};
    scroll_window_up(0, static_cast<uint8_t>(settings.text_attr), window);
}

void put_help_lines(const char* const* lines, uint16_t count) {
    for (uint16_t row = 0; row < count; ++row) put_string(0, row, lines[row], settings.text_attr);
}

}  // namespace

void show_help(view_rec* view) {
    uint16_t rows_above_status = bios_last_row();
    clear_text_window();
    if (bios_columns() < HELP_LONG_MIN_COLUMNS) {
        put_help_lines(help_lines_short, std::min(rows_above_status, HELP_SHORT_COUNT));
    } else {
        put_help_lines(help_lines_long, std::min(rows_above_status, HELP_LONG_COUNT));
    }
    load_while_idle(view->file);
    // Whatever key ends the help screen, it is not carried out as a command.
    read_key();
    repaint_window(view);
}

loop_step help_command(view_rec* view, uint16_t) {
    show_help(view);
    return loop_step::go_on;
}
