// The program's entry and end, and the choice of what to show.
#include "start/pager.h"

#include <cstring>

#include "common/keymap.h"
#include "common/settings.h"
#include "dialogs/file_selector.h"
#include "dialogs/line_input.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "screen/video_setup.h"
#include "start/options.h"
#include "start/pager_start.h"
#include "start/screen_resize.h"
#include "start/usage.h"
#include "text/file_record.h"
#include "text/page_pool.h"

namespace {

void write_error_text(const char* text) { write_stderr(text, std::strlen(text)); }

// "tavo: NAME: reason", the system's reason, left on the screen at the end.
void report_not_opened(const char* name) {
    write_error_text(english_text("tavo: "));
    write_error_text(name);
    write_error_text(english_text(": "));
    write_error_text(stream_open_error());
    write_error_text(english_text("\n"));
    restore_screen = 0;
}

}  // namespace

int critical_error_answer() { return CRITICAL_FAIL; }

int tavo_main(int argc, char** argv) {
    pager_start();
    if (scankey_init() != 0) {
        write_error_text(
            english_text("Assertion failed: scankey_init() == 0, file tavo1st, line 434\n"));
        program_abort();
    }
    ems_set_name("TavO.ExE");
    set_critical_error_handler(critical_error_answer);

    // The drive and directory of the start come back at the end: the file
    // selector changes them while the user browses.
    char saved_directory[PATH_STORAGE];
    bool directory_saved = get_working_directory(saved_directory, path_buffer_bytes()) == 0;
    uint8_t saved_drive = get_current_drive();

    video_enter();
    int result = run_pager(argc, argv);
    video_leave();

    set_current_drive(saved_drive);
    if (directory_saved) change_directory(saved_directory);
    return result;
}

int run_pager(int argc, char** argv) {
    file_rec file{};
    file.title = nullptr;
    file.pushback_count = 0;
    settings.window_width = bios_columns();

    const char* file_name = nullptr;
    int options = read_options(argc, argv, &file, &file_name);
    if (options == OPTIONS_ERROR) return EXIT_OPTION_ERROR;
    if (options != OPTIONS_GO_ON) return 0;
    // "-" asks for standard input, which is what no name at all shows.
    if (file_name != nullptr && std::strcmp(file_name, STANDARD_INPUT_NAME) == 0) {
        file_name = nullptr;
    }

    // Into a file or a pipe, as pagers do, the input goes unchanged.
    if (output_takes_a_copy()) {
        if (copy_input_to_output(file_name) == 0) return 0;
        report_not_opened(file_name);
        return EXIT_NOT_OPENED;
    }
    int16_t right = static_cast<int16_t>(settings.window_width - 1);
    if (file_name != nullptr) {
        // A name the user gave that neither opens nor leads the selector to
        // anything ends the run with its reason, as a command-line tool does.
        int16_t shown = view_file(0, 0, right, bios_last_row(), &file, file_name);
        if (shown != SELECT_NOTHING_LISTED && shown != SELECT_BAD_DRIVE) return 0;
        report_not_opened(file_name);
        return EXIT_NOT_OPENED;
    }
    if (stdin_is_file()) {
        file.stream = stream_stdin();
        file.name = nullptr;
        if (file.title == nullptr) file.title = english_text("<STDIN>");
        command_loop(0, 0, right, bios_last_row(), &file);
        return 0;
    }
    // Neither a name nor redirected input: as the no-file setting says.
    switch (settings.no_file_mode) {
        case 1:  // the empty name cannot be opened, so the file selector opens at once
            view_file(0, 0, right, bios_last_row(), &file, "");
            break;
        case 0: {  // ask for a name; a cancelled question shows how to start the pager
            char answer[PATH_STORAGE];
            if (line_input(-1, english_text("FileName:"), answer, nullptr,
                           follow_resize_without_view) < 0) {
                print_usage();
                break;
            }
            // The screen may have changed its size while the question was up.
            right = static_cast<int16_t>(settings.window_width - 1);
            view_file(0, 0, right, bios_last_row(), &file, answer);
            break;
        }
        case 2:
            print_usage();
            break;
        default:
            break;
    }
    return 0;
}

int16_t view_file(int16_t left, int16_t top, int16_t right, int16_t bottom, file_rec* file,
                  const char* name) {
    // A name that cannot be opened leads to the file selector, started from
    // that name, where a chosen file that does not open either is told and
    // the choice goes on, until one opens or nothing is chosen.
    char chosen[PATH_STORAGE];
    file->stream = stream_open(name);
    if (file->stream == nullptr) {
        int16_t selected = select_file(name, chosen, &file->stream, follow_resize_without_view);
        if (selected != SELECT_CHOSEN) return selected;
        name = chosen;
        // The screen may have changed its size while the selector was up.
        right = static_cast<int16_t>(settings.window_width - 1);
        bottom = bios_last_row();
    }
    file->name = name;
    if (file->title == nullptr) file->title = name;
    command_loop(left, top, right, bottom, file);
    stream_close(file->stream);
    return SELECT_CHOSEN;
}
