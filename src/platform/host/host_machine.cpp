// The host machine as a whole: its one start, which builds every part
// afresh from the event loop up in the order they use each other, and the
// stop of every thread of its own on the way out.
#include <cstdint>

#include "platform/host/host_machine.h"

#include "platform/host/host_ambiguous.h"
#include "platform/host/host_thread.h"

namespace {

void screen_resized(terminal_size size) {
    video_terminal_resized(size.columns, size.rows);
    keyboard_put_key(KEY_SCREEN_RESIZED);
}

constexpr event_parts MACHINE_PARTS{
    enable_interrupts_for_service,
    end_service,
    keyboard_keys_arrived,
    keyboard_timer_due,
    keyboard_window_scrolled,
    keyboard_keys_down,
    screen_resized,
    video_take_touched,
    video_touched_above_bottom,
    video_real_screen,
    video_palette,
};

// Every part afresh, from the event loop up, on the terminal given.
void start_parts(terminal_backend& terminal, display_charset charset, uint64_t memory_cap,
                 uint64_t disk_limit) {
    events_start(terminal, MACHINE_PARTS, charset);
    ambiguous_start();
    memory_start(memory_cap);
    terminal_size terminal_is = events_terminal_size();
    screen_size size = screen_size_for_terminal(terminal_is.columns, terminal_is.rows);
    bios_data_start(size.columns, size.rows);
    video_start(charset, size);
    keyboard_start();
    streams_start();
    dos_start();
    // Counted afresh once what the parts kept before is gone.
    disk_start(disk_limit);
}

}  // namespace

void host_machine_start_real(display_charset charset) {
    terminal_backend& terminal = start_real_terminal();
    events_watch_signals();
    start_parts(terminal, charset, memory_cap_from_environment(), disk_limit_from_environment());
}

capture_terminal& host_machine_start_capture(display_charset charset, uint16_t columns,
                                             uint16_t rows) {
    constexpr uint64_t TEST_MEMORY_CAP = 256ull * 1024 * 1024;
    capture_terminal& terminal = start_capture_terminal(columns, rows);
    start_parts(terminal, charset, TEST_MEMORY_CAP, UINT64_MAX);
    return terminal;
}

void stop_host_threads() {
    streams_stop_threads();
    memory_stop_threads();
}
