/*
 * Resets the program's run-time state by calling each part's own start function in turn, keeping
 * none itself.
 */
#include "start/pager_start.h"

#include "common/keymap.h"
#include "platform/code_page.h"
#include "common/settings.h"
#include "common/text_window.h"
#include "dialogs/file_selector.h"
#include "dialogs/line_input.h"
#include "dialogs/outside_programs.h"
#include "screen/draw.h"
#include "screen/output.h"
#include "screen/video_setup.h"
#include "start/options.h"
#include "start/screen_resize.h"
#include "start/search.h"
#include "text/marks.h"
#include "text/matcher.h"
#include "text/page_pool.h"

// Lowest layer first, so that a part may rely on those below it being set.
void pager_start() {
    settings_start();
    text_window_start();
    code_page_start();
    keymap_start();

    page_pool_start();
    marks_start();
    matcher_start();

    video_state_start();
    output_start();
    draw_start();

    file_selector_start();
    line_input_start();
    outside_programs_start();

    // A title set by -N in TAVO lies in this module's buffer, so this must run before
    // read_options.
    options_start();
    screen_resize_start();
    // With last_search null, search_again returns at once until a prompt gets a non-empty answer.
    search_start();
}
