// The settings that the options control, and the command codes that keys are
// turned into.
#pragma once

#include <cstdint>

// One record for everything the options set. Written by the options while
// they are read (and window_width by run_pager just before, and again when
// a dialog before the first file follows a change of the screen's size:
// follow_resize_without_view); afterwards only the command loop clears
// start_line once it has used it. A colour is a PC text attribute:
// foreground in the low nibble, background in the high one.
struct settings_rec {
    uint16_t text_attr;    // the file's text; clearing inside the text window
    uint16_t prompt_attr;  // messages and prompt texts
    uint16_t status_attr;  // the status row, typed text of prompts, fill of a forward scroll
    uint16_t title_attr;   // the title at the left of the status row
    uint16_t caret_attr;   // the caret of a control character shown as ^X
    uint16_t mark_attr;    // line-end, end-of-file and continuation marks
    uint16_t frame_attr;   // the file selector's frame
    uint16_t entry_attr;   // the file selector's entries
    uint16_t drive_attr;   // the file selector's drive label
    uint16_t select_attr;  // the file selector's highlighted entry
    uint16_t tab_size;     // tab size for every file; 0 lets loading choose 8 or 4
    int32_t scroll_wait;   // per smooth step: < 0 retrace, 0 none, > 0 microseconds of event wait
    uint16_t no_file_mode; // without file and redirected input: 0 ask, 1 selector, 2 usage
    uint32_t start_line;   // the line to show first; 0 none; cleared once used
    uint16_t raw_controls; // nonzero: control characters stored as they are, not as ^X
    uint16_t window_width; // width of the text window in columns
    uint16_t one_screen_quits; // nonzero: a text that fits on one screen is printed, not shown
    uint16_t show_colours; // nonzero: colour escape sequences and overstrikes show as colours
};

inline constexpr settings_rec DEFAULT_SETTINGS{
    0x0F, 0x0A, 0x0F, 0x70, 0x0D, 0x0E, 0x0B, 0x0F, 0x3F, 0x4F, 0, 0, 1, 0, 0, 80, 0, 0,
};

extern settings_rec settings;

// Puts every setting back to DEFAULT_SETTINGS.
void settings_start();

// The tab size of a file that has none of its own.
inline constexpr uint16_t TAB_SIZE_DEFAULT = 8;
// The tab size for the file of this name (null for standard input): the one
// set for every file, else 4 when TAVO4TAB lists the name's suffix (after
// its last dot, in any case), else TAB_SIZE_DEFAULT.
uint16_t file_tab_size(const char* name);

// Command codes: what read_command turns a key into.
enum command_code : uint8_t {
    CMD_QUIT = 0,
    CMD_LINE_DOWN = 1,
    CMD_LINE_UP = 2,
    CMD_PAGE_UP = 3,
    CMD_PAGE_DOWN = 4,
    CMD_HALF_UP = 5,
    CMD_HALF_DOWN = 6,
    CMD_TOP = 7,
    CMD_BOTTOM = 8,
    CMD_EDIT = 9,
    CMD_TAB = 10,
    CMD_WIDTH = 11,
    CMD_UNUSED = 12,  // no key gives it
    CMD_SEARCH_FORWARD = 13,
    CMD_SEARCH_BACKWARD = 14,
    CMD_SMOOTH_DOWN = 15,
    CMD_SMOOTH_UP = 16,
    CMD_DOS = 17,
    CMD_NEW_FILE = 18,
    CMD_SEARCH_NEXT = 19,
    CMD_SEARCH_REVERSE = 20,
    CMD_HELP = 21,
    CMD_ENTER = 22,
    CMD_BACKSPACE = 23,
    CMD_SET_MARK = 24,
    CMD_GOTO_MARK = 25,
    CMD_GOTO_LINE = 26,
    CMD_REDRAW = 27,  // the whole screen drawn again
    CMD_FOLLOW = 28,  // the window follows the end of a growing file
    CMD_NONE = 29,    // the key has no command
};
