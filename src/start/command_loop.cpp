// The command loop: shows one file and carries out the user's commands until
// the user quits. It owns the view record of the file being shown.
#include <array>
#include <cstddef>

#include "common/keymap.h"
#include "common/settings.h"
#include "common/text_window.h"
#include "dialogs/outside_programs.h"
#include "platform/keyboard.h"
#include "screen/draw.h"
#include "screen/output.h"
#include "screen/video_setup.h"
#include "start/commands.h"
#include "start/goto_line.h"
#include "start/growing_file.h"
#include "start/help.h"
#include "start/idle_loader.h"
#include "start/one_screen.h"
#include "start/pager.h"
#include "start/screen_resize.h"
#include "start/search.h"
#include "start/view_commands.h"
#include "text/file_record.h"
#include "text/page_pool.h"

namespace {

loop_step quit_command(view_rec*, uint16_t) {
    store_release();
    return loop_step::quit;
}

loop_step edit_command(view_rec* view, uint16_t) {
    edit_current_file(view, follow_resize_in_view);
    return loop_step::go_on;
}

// A new file of which not even the first line could be stored leaves no view
// to show: the loop gives the file up, as after a failed reload.
loop_step new_file_command(view_rec* view, uint16_t) {
    if (!open_new_file(view, follow_resize_in_view)) return loop_step::go_on;
    return open_view(view, open_kind::newly_opened) == 0 ? loop_step::go_on : loop_step::give_up;
}

loop_step dos_command(view_rec* view, uint16_t) {
    if (run_dos_command(view, follow_resize_in_view) == screen_change::resized) {
        return screen_resized_command(view, KEY_SCREEN_RESIZED);
    }
    return loop_step::go_on;
}

// What one command code does: a handler of its own, or a movement of the
// view (after which the loop goes on).
struct command_row {
    command_code code;
    command_handler handler;  // null for a movement
    movement_rec movement;    // when handler is null; NO_MOVEMENT for a code the loop ignores

    constexpr command_row(command_code row_code, command_handler row_handler)
        : code(row_code), handler(row_handler), movement(NO_MOVEMENT) {}
    constexpr command_row(command_code row_code, movement_rec row_movement)
        : code(row_code), handler(nullptr), movement(row_movement) {}
};

// Every command code, in the codes' order, so that a code is its row's index.
constexpr command_row command_table[] = {
    {CMD_QUIT, quit_command},
    {CMD_LINE_DOWN, {toward::end, reach::held_line}},
    {CMD_LINE_UP, {toward::start, reach::held_line}},
    {CMD_PAGE_UP, {toward::start, reach::window}},
    {CMD_PAGE_DOWN, {toward::end, reach::window}},
    {CMD_HALF_UP, {toward::start, reach::half_window}},
    {CMD_HALF_DOWN, {toward::end, reach::half_window}},
    {CMD_TOP, {toward::start, reach::whole_text}},
    {CMD_BOTTOM, bottom_command},
    {CMD_EDIT, edit_command},
    {CMD_TAB, tab_command},
    {CMD_WIDTH, width_command},
    {CMD_UNUSED, NO_MOVEMENT},
    {CMD_SEARCH_FORWARD, search_forward_command},
    {CMD_SEARCH_BACKWARD, search_backward_command},
    {CMD_SMOOTH_DOWN, {toward::end, reach::smooth_window}},
    {CMD_SMOOTH_UP, {toward::start, reach::smooth_window}},
    {CMD_DOS, dos_command},
    {CMD_NEW_FILE, new_file_command},
    {CMD_SEARCH_NEXT, search_next_command},
    {CMD_SEARCH_REVERSE, search_reverse_command},
    {CMD_HELP, help_command},
    {CMD_ENTER, {toward::end, reach::line}},
    {CMD_BACKSPACE, {toward::start, reach::line}},
    {CMD_SET_MARK, set_mark_command},
    {CMD_GOTO_MARK, goto_mark_command},
    {CMD_GOTO_LINE, goto_line_command},
    {CMD_REDRAW, redraw_command},
    {CMD_FOLLOW, follow_command},
    {CMD_NONE, NO_MOVEMENT},
};

// The loop finds a command's row by its code: a row out of place would carry
// out another command, and a missing one would shift all that follow.
constexpr bool rows_in_code_order() {
    for (size_t index = 0; index < std::size(command_table); ++index) {
        if (command_table[index].code != index) return false;
    }
    return true;
}
static_assert(std::size(command_table) == CMD_NONE + 1);
static_assert(rows_in_code_order(), "row i of command_table is the row of command code i");

// Carries out one command: its handler, or its movement and then go on.
loop_step carry_out(const command_row& row, view_rec* view, uint16_t key_word) {
    if (row.handler != nullptr) return row.handler(view, key_word);
    move_view(view, row.movement, key_word);
    return loop_step::go_on;
}

// The glyphs of the codes that the store writes into stored lines.
void set_marker_glyphs() {
    set_glyph(CODE_CARET, '^', settings.caret_attr);
    set_glyph(CODE_CONTINUED, '-', settings.mark_attr);
    bool dosv = is_dosv();
    uint16_t swapped = static_cast<uint16_t>((settings.mark_attr << 4) | (settings.mark_attr >> 4));
    set_glyph(CODE_CRLF, dosv ? 0x1B : 0x19, settings.mark_attr);
    set_glyph(CODE_LF, dosv ? 0x07 : 0x19, settings.mark_attr);
    set_glyph(CODE_EOF, dosv ? 0x1F : 0x1B, swapped & 0xFF);
}

// The loop's three steps, over and over, until the user quits (0) or the
// file cannot be shown again (1).
int run_commands(view_rec* view) {
    for (;;) {
        // A resize a dialog followed may have found no room for the text; one
        // that a command read but could not follow is followed now.
        if (resize_lost_view()) return 1;
        if (take_resize_note() &&
            screen_resized_command(view, KEY_SCREEN_RESIZED) == loop_step::give_up) {
            return 1;
        }
        idle_end change = load_until_change(view->file);
        if (change != idle_end::key) {
            if (show_input_change(view, change) == loop_step::give_up) return 1;
            continue;
        }
        // A note on the status row stands until the next key.
        drop_status_note(view);
        uint16_t key_word = 0;
        command_code code = read_command(&key_word);
        loop_step step = key_word == KEY_SCREEN_RESIZED
                             ? screen_resized_command(view, key_word)
                             : carry_out(command_table[code], view, key_word);
        switch (step) {
            case loop_step::go_on:
                break;
            case loop_step::quit:
                return 0;
            case loop_step::give_up:
                return 1;
        }
    }
}

}  // namespace

int command_loop(int16_t left, int16_t top, int16_t right, int16_t bottom, file_rec* file) {
    // The text below the window's rows is the status row.
    if (settings.one_screen_quits != 0 &&
        print_if_one_screen(file, static_cast<uint16_t>(bottom - top),
                            static_cast<uint16_t>(right - left + 1))) {
        return 0;
    }
    view_rec view{};
    plan_ems_pages(file->stream);
    view.file = file;
    set_text_window(left, top, right, bottom);
    set_marker_glyphs();
    if (open_view(&view, open_kind::newly_opened) != 0) return 1;
    go_to_start_line(&view);
    follow_resizes_in(&view);
    int result = run_commands(&view);
    follow_resizes_in(nullptr);
    return result;
}
