#include "start/pager_start.h"

#include "dialogs/line_input.h"
#include "screen/draw.h"
#include "screen/video_setup.h"
#include "start/search.h"
#include "text/loading.h"
#include "text/page_pool.h"

void pager_start() {
    ems_pool_reset_for_start();
    video_state_reset_for_start();
    search_reset_for_start();
    line_input_reset_for_start();
    loading_shown = loading_display{repaint_window, show_line_count};
}
