// The host machine's parts as they use each other, and the hooks that main()
// and the host's tests use. Nothing outside src/platform/host/, main() and
// the host's tests includes this.
//
// The parts: memory (segments, blocks, expanded memory), the BIOS data area
// and the interrupt flag, the video (cells, shadow buffer, palette, pace),
// the keyboard (the decoder's keys into the BIOS buffer and the intercept),
// the streams (files and pipes as the program reads them) and DOS (drives,
// directories, programs, the end of the program). Below them the event loop
// (host_events.h), the only place that waits, and below it the terminal's
// byte I/O (host_terminal.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/dos.h"
#include "platform/far_memory.h"
#include "platform/host/host_charset.h"
#include "platform/host/host_events.h"
#include "platform/host/host_readahead.h"
#include "platform/host/host_render.h"
#include "platform/host/host_terminal.h"
#include "platform/keyboard.h"

// ---- Memory (host_memory.cpp) -------------------------------------------------

// A new file in TMPDIR (else /tmp), already unlinked, for reading and
// writing; -1 when none can be made. `prefix` begins its short-lived name.
int open_temporary_file(const char* prefix);

// What the pager keeps in the temporary directory, a pipe's spool and the
// spilled store together, stays within a limit: each takes its bytes
// before it writes them and gives them back once they are gone. Threads
// of their own take and give back too.
void disk_start(uint64_t limit_bytes);
// TAVODISK in MiB, else a quarter of the free space in TMPDIR (else /tmp).
uint64_t disk_limit_from_environment();
// Takes as many bytes as are left, up to `most`, but only where at least
// `least` are: how many were taken (0 when fewer than `least` are left).
uint64_t disk_take(uint64_t least, uint64_t most);
void disk_give_back(uint64_t bytes);
uint64_t disk_left();
uint64_t disk_in_use();

inline constexpr uint16_t SEGMENT_EMM_DRIVER = 0x00C0;   // the driver's device header
inline constexpr uint16_t SEGMENT_FIRST_BLOCK = 0x0100;  // memory blocks from here on
inline constexpr uint16_t SEGMENT_SHADOW = 0xA000;       // DOS/V's shadow buffer
inline constexpr uint16_t SEGMENT_TEXT = 0xB800;         // the colour text memory
inline constexpr uint16_t SEGMENT_EMS_FRAME = 0xE000;    // the page frame's four slots

// Builds the address space afresh: low memory (the interrupt table at 0, the
// BIOS data area at 400h, the driver's header), no blocks, no EMS handles.
// Blocks, EMS pages and the heap together stay within cap_bytes of memory;
// EMS pages beyond it live in temporary files (open_temporary_file), of
// which no more than SPILL_RESIDENT_BYTES, and the stripes placed ahead of
// the program, stay in the process's memory.
void memory_start(uint64_t cap_bytes);
inline constexpr uint64_t SPILL_RESIDENT_BYTES = 32 * 1024 * 1024;
// TAVOMEM in MiB, else a quarter of physical memory.
uint64_t memory_cap_from_environment();
// Linear memory from address 0: segments below SEGMENT_FIRST_BLOCK lie here.
uint8_t* low_memory();
// Makes `segment` name `bytes` bytes at `base` (64 KB of them are
// addressable); a null base makes it name scratch memory.
void map_segment(uint16_t segment, uint8_t* base, uint32_t bytes);
// Bytes of blocks, EMS pages and heap handed out now.
uint64_t memory_in_use();
// Stops and joins the page committers' workers (stop_host_threads): the
// store's pages are committed and placed by the program alone from then on.
void memory_stop_threads();
// True once the store is past the memory cap: a page of the spill files has
// been shown to the program. False again once the spill holds nothing.
bool memory_past_cap();

// ---- BIOS data area and interrupts (host_bios.cpp) ---------------------------------

// Lays out the data area: columns, rows - 1, cursor shape, an empty keyboard ring.
void bios_data_start(uint16_t columns, uint16_t rows);
uint8_t* bios_data_area();
bool interrupts_are_enabled();
// The BIOS's and DOS's services run with interrupts enabled, so that keys
// arrive while they look at the terminal: each such service starts with
// this and ends with end_service, which disables interrupts again if the
// program had.
bool enable_interrupts_for_service();
void end_service(bool were_enabled);

// ---- Video (host_video.cpp) ---------------------------------------------------------

inline constexpr uint16_t SCREEN_MOST_COLUMNS = 255;  // a column is a byte in the BIOS calls
inline constexpr uint16_t SCREEN_MOST_ROWS = 255;     // the data area keeps rows - 1 in a byte
// The core names a cell for update_real_screen and show_cell_style by a
// 16-bit offset of two bytes a cell: no screen has more cells than that.
inline constexpr uint32_t SCREEN_MOST_CELLS = 32768;

// The screen for a terminal of the given size: as much as the BIOS can
// describe, at least 1 x 1.
struct screen_size {
    uint16_t columns;
    uint16_t rows;
};
screen_size screen_size_for_terminal(uint16_t columns, uint16_t rows);

// Builds the video afresh: mode 3, a blank screen of the given size, the
// default palette. Japanese mode has DOS/V's shadow buffer.
void video_start(display_charset charset, screen_size size);
display_charset video_charset();
// The real screen, as the terminal is to show it.
screen_image video_real_screen();
// True when cells of the real screen were written, scrolled, cleared or
// refreshed since the last call: something is to be shown. The cursor and
// the palette alone are not (they are shown with the cells).
bool video_take_touched();
// True when, of the cells touched since video_take_touched, some lie above
// the bottom row (a window scroll step aside, which is paced by itself).
// Leaves them to be taken.
bool video_touched_above_bottom();
// The palette of the 16 colours as the DAC holds it.
const palette_rec& video_palette();
// The terminal's size changed: a later mode set takes it over.
void video_terminal_resized(uint16_t columns, uint16_t rows);

// ---- Keyboard (host_keyboard.cpp) --------------------------------------------------------

void keyboard_start();
// The event loop's callbacks (event_parts): keys from the terminal, a timer
// of the keyboard's come due, a window scroll step made.
void keyboard_keys_arrived(const key_event* keys, size_t count, uint64_t now_us);
void keyboard_timer_due(event_timer timer, uint64_t now_us);
void keyboard_window_scrolled();
bool keyboard_keys_down();
// Keys that the machine itself puts into the buffer (the resize key).
void keyboard_put_key(uint16_t key_word);
// Codes held back while interrupts were disabled reach the intercept now.
void keyboard_deliver_pending();

// ---- Streams (host_streams.cpp) -------------------------------------------------------------

// Forgets standard input (its spool and read-ahead end with it) and the
// pipe found waiting; the read-ahead's pacing is the default again.
void streams_start();
// Stops and joins every input's spool and read-ahead (stop_host_threads).
void streams_stop_threads();

// The pipe that stream_would_wait last found with nothing to give, for the
// halt that follows to wake when its bytes come; -1 when none. Taking it
// forgets it.
int dos_take_waiting_input_fd();

// Which regular files are read ahead on a thread, and in what chunks: for
// tests, which read small files ahead in tiny chunks. Every start of the
// machine sets the defaults again.
void dos_set_read_ahead(readahead_pacing pacing);

// ---- DOS (host_dos.cpp) -----------------------------------------------------------------------

// The text code page that machine_text_code_page gives: the DOS code page
// of the mode, or UTF-8, in which the pager's own texts are given
// (own_text) and its messages are written. Kept as it is by every start of
// the machine; tests choose it before they start one.
void host_set_text_encoding(text_encoding encoding);
// True when the text code page is UTF-8.
bool host_text_is_utf8();
// A text code page that machine_text_code_page answers from now on, in
// place of the host's own, until the machine starts again (the core takes
// it with load_code_page): for tests.
void host_choose_text_code_page(text_code_page_info code_page);

// No exit handlers, no critical-error handler, no find data area, no searches.
void dos_start();
// What the program's critical-error handler answers for a failed read
// (CRITICAL_*): fail while none is set.
int dos_critical_answer();

// ---- The machine as a whole (host_machine.cpp) ------------------------------------------------

// Everything afresh on the real terminal, for main().
void host_machine_start_real(display_charset charset);
// Everything afresh on a capture terminal of the given size, for tests.
capture_terminal& host_machine_start_capture(display_charset charset, uint16_t columns = 80,
                                             uint16_t rows = 25);
