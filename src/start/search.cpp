// Search: the forward and backward scans on a copy of the view, the
// highlighting of matching lines, and the prompt.
#include "start/search.h"

#include <cstring>

#include "common/keymap.h"
#include "common/text_window.h"
#include "dialogs/line_input.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/draw.h"
#include "screen/output.h"
#include "screen/video_setup.h"
#include "start/growing_file.h"
#include "start/idle_loader.h"
#include "start/screen_resize.h"
#include "text/file_record.h"
#include "text/line_builder.h"
#include "text/matcher.h"
#include "text/page_pool.h"

char last_pattern[PATTERN_BYTES];
search_scan last_search;

namespace {

constexpr char SEARCHING_MESSAGE[] = "Searching...(ESC or ^G:abort)";
constexpr uint8_t KEY_CTRL_G = 0x07;
constexpr uint8_t KEY_ESC = 0x1B;

// ---- Scans -------------------------------------------------------------------

// True when ^G or ESC was pressed; any other key read here is dropped, and
// a change of the screen's size noted for the command loop.
bool abort_key_pressed() {
    if (!key_waiting()) return false;
    uint16_t key_word = read_key();
    if (note_if_resize(key_word)) return false;
    auto c = static_cast<uint8_t>(key_word);
    return c == KEY_CTRL_G || c == KEY_ESC;
}

// The end of a scan: found, the view takes the copy; else the mapping goes
// back to what it was. Either way the window shows the matches.
int end_scan(view_rec* view, const view_rec& copy, bool found, const saved_map& mapping,
             const char* pattern) {
    if (found) {
        *view = copy;
    } else {
        ems_restore_map(&mapping);
    }
    show_matches(view, pattern);
    return found ? 0 : 1;
}

uint16_t last_text_row() {
    return static_cast<uint16_t>(prompt_row());
}

// The prompt's buffer: as the search keeps it, within the machine's field.
uint16_t prompt_capacity() {
    uint16_t field = path_buffer_bytes();
    return field < PATTERN_BYTES ? field : PATTERN_BYTES;
}

}  // namespace

int search_forward(view_rec* view, const char* pattern) {
    view_rec copy = *view;
    saved_map mapping;
    ems_save_map(&mapping);
    view_walk walk = walk_from_bottom(&copy);
    // The lines are taken a run at a time: the lines that lie one after the
    // other in a block, read on from the input as far as it has them at hand.
    // Lines still to come from a slow input are waited for, as a jump waits,
    // until they come or ESC or ^G ends the scan.
    for (;;) {
        if (abort_key_pressed()) break;
        line_run run;
        if (!run_after(view->file, walk.line, &run)) {
            if (!input_goes_on(view->file)) break;
            if (input_would_wait(view->file)) wait_for_interrupt();
            continue;
        }
        line_number index = 0;
        const bool found = match_in_run(pattern, run, &walk.line, &index);
        walk.steps += index;
        if (found) {
            walk_end(walk);
            return end_scan(view, copy, true, mapping, pattern);
        }
    }
    return end_scan(view, copy, false, mapping, pattern);
}

int search_backward(view_rec* view, const char* pattern) {
    view_rec copy = *view;
    saved_map mapping;
    ems_save_map(&mapping);
    for (;;) {
        if (abort_key_pressed()) break;
        int at_first = step_up(&copy);
        if (match_line(pattern, copy.top)) return end_scan(view, copy, true, mapping, pattern);
        if (at_first != 0) break;
    }
    return end_scan(view, copy, false, mapping, pattern);
}

uint16_t show_matches(view_rec* view, const char* pattern) {
    if (program_mode >= 0 && get_video_mode().mode != static_cast<uint8_t>(program_mode)) {
        set_video_mode(static_cast<uint8_t>(program_mode));
    }
    uint16_t count = 0;
    text_pos line = view->top;
    if (!pos_is_none(line)) ems_map(line.page);
    for (int16_t row = 0; row < text_window.win_rows && !pos_is_none(line); row++) {
        auto screen_row = static_cast<uint16_t>(text_window.win_top + row);
        if (match_line(pattern, line)) {
            draw_line_highlighted(screen_row, line);
            count++;
        } else {
            draw_line(screen_row, line);
        }
        // A line that a slow input has not sent yet is not waited for.
        line = next_line_at_hand(view->file, line);
    }
    show_status(view);
    return count;
}

void search_command(view_rec* view, const char* prompt, search_scan scan) {
    char answer[PATTERN_BYTES];
    std::memset(answer, 0, sizeof answer);
    input_idle_hook previous = set_input_idle_hook(load_while_idle, view->file);
    int16_t length = line_input(static_cast<int16_t>(last_text_row()), prompt, answer, last_pattern,
                                prompt_capacity(), follow_resize_in_view);
    // Lines that came while the pattern was typed are searched too.
    if (view->file->text_grew != 0) show_input_change(view, idle_end::grown);
    if (length > 0) {
        if (show_matches(view, answer) == 0) {
            show_message(english_text(SEARCHING_MESSAGE));
            scan(view, answer);
        }
        std::memcpy(last_pattern, answer, sizeof last_pattern);
        last_search = scan;
    }
    show_status(view);
    set_input_idle_hook(previous.function, previous.argument);
}

void search_again(view_rec* view, search_direction direction) {
    if (last_search == nullptr) return;
    show_message(english_text(SEARCHING_MESSAGE));
    search_scan scan = last_search;
    if (direction == search_direction::reverse) {
        scan = scan == search_forward ? search_backward : search_forward;
    }
    scan(view, last_pattern);
    show_status(view);
}

loop_step search_forward_command(view_rec* view, uint16_t) {
    search_command(view, english_text("Search Forward :"), search_forward);
    return loop_step::go_on;
}

loop_step search_backward_command(view_rec* view, uint16_t) {
    search_command(view, english_text("Search Backward :"), search_backward);
    return loop_step::go_on;
}

loop_step search_next_command(view_rec* view, uint16_t) {
    search_again(view, search_direction::same);
    return loop_step::go_on;
}

loop_step search_reverse_command(view_rec* view, uint16_t) {
    search_again(view, search_direction::reverse);
    return loop_step::go_on;
}

void search_start() {
    std::memset(last_pattern, 0, sizeof last_pattern);
    last_search = nullptr;
}
