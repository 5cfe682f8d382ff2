// The host machine's parts as they use each other, and the hooks that main()
// and the host's tests use. Nothing outside src/platform/host/, main() and
// the host's tests includes this.
//
// The parts: memory (segments, blocks, expanded memory), the BIOS data area
// and the interrupt flag, the video (cells, shadow buffer, palette, pace),
// the keyboard (the decoder's keys into the BIOS buffer and the intercept),
// the terminal (raw mode, the screen, signals, waiting) and DOS (files,
// directories, programs, the end of the program).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/far_memory.h"
#include "platform/host/host_charset.h"
#include "platform/host/host_render.h"
#include "platform/keyboard.h"

// ---- Time and work -----------------------------------------------------------

// The monotonic clock in microseconds.
uint64_t host_now_us();

// A fingerprint of the work done since the last key poll: every far address
// reached and every read that brought bytes goes into it, and each key poll
// starts it afresh. A loop that polls and does exactly the same between two
// polls as between the two before (nothing at all, or the same look at the
// same memory) only waits, and the poll may sleep. A sum is enough to tell
// (real work reaches other addresses from one poll to the next) and keeps
// the far pointer, which the loader takes several times a line, cheap.
extern uint32_t host_work_print;
inline void note_work(uint32_t what) {
    host_work_print += what + 1;
}

// ---- Memory (host_memory.cpp) -------------------------------------------------

inline constexpr uint16_t SEGMENT_EMM_DRIVER = 0x00C0;   // the driver's device header
inline constexpr uint16_t SEGMENT_FIRST_BLOCK = 0x0100;  // memory blocks from here on
inline constexpr uint16_t SEGMENT_SHADOW = 0xA000;       // DOS/V's shadow buffer
inline constexpr uint16_t SEGMENT_TEXT = 0xB800;         // the colour text memory
inline constexpr uint16_t SEGMENT_EMS_FRAME = 0xE000;    // the page frame's four slots

// Builds the address space afresh: low memory (the interrupt table at 0, the
// BIOS data area at 400h, the driver's header), no blocks, no EMS handles.
// Blocks, EMS pages and the heap together stay within cap_bytes.
void memory_start(uint64_t cap_bytes);
// TAVOMEM in MiB, else a quarter of physical memory.
uint64_t memory_cap_from_environment();
// Linear memory from address 0: segments below SEGMENT_FIRST_BLOCK lie here.
uint8_t* low_memory();
// Makes `segment` name `bytes` bytes at `base` (64 KB of them are
// addressable); a null base makes it name scratch memory.
void map_segment(uint16_t segment, uint8_t* base, uint32_t bytes);
// Bytes of blocks, EMS pages and heap handed out now.
uint64_t memory_in_use();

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
inline constexpr uint32_t SCREEN_MOST_CELLS = 32768;  // the buffer is one 64 KB segment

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
// The palette of the 16 colours as the DAC holds it.
const palette_rec& video_palette();
// The terminal's size changed: a later mode set takes it over.
void video_terminal_resized(uint16_t columns, uint16_t rows);

// ---- Keyboard (host_keyboard.cpp) --------------------------------------------------------

void keyboard_start(display_charset charset);
// Bytes that arrived from the terminal at now_us.
void keyboard_input(const uint8_t* bytes, size_t count, uint64_t now_us);
// Keys that the machine itself puts into the buffer (the resize key).
void keyboard_put_key(uint16_t key_word);
// The time at which keyboard_expire has something to do; 0 for never.
uint64_t keyboard_deadline_us();
// Ends what has timed out: a lone ESC, inferred releases, the event wait.
void keyboard_expire(uint64_t now_us);
// Codes held back while interrupts were disabled reach the intercept now.
void keyboard_deliver_pending();
// A window scroll happened: a key pressed once, whose press the program has
// read, is taken to be let go (see host_keyboard.cpp).
void keyboard_after_scroll();
bool keyboard_kitty_active();
// The decoder holds the start of a sequence (a lone ESC, say) until more
// bytes or its timeout.
bool keyboard_sequence_pending();

// ---- Terminal (host_terminal.cpp) --------------------------------------------------------------

enum class terminal_kind : uint8_t {
    real,     // the controlling terminal
    capture,  // tests: output collected, input given by terminal_test_input
};

// Finds the terminal (standard input, else /dev/tty, for keys; standard
// output for the screen), its size and its settings; installs the signal
// handlers. Takes nothing over yet.
void terminal_start(terminal_kind kind, display_charset charset, uint16_t columns = 80,
                    uint16_t rows = 25);
// The display mode: TAVOMODE, else the locale.
display_charset terminal_charset_from_environment();
uint16_t terminal_columns();
uint16_t terminal_rows();

// Raw input (no echo, no line editing, no signals from keys).
void terminal_take_input();
// Brings the terminal up to the real screen. Takes the screen over (the
// alternate screen, the kitty protocol) the first time something is to be
// shown since the screen was given back.
void terminal_flush_screen();
// A window scroll that the terminal can make itself, already applied to the
// real screen: rows top..bottom by lines, the full width.
void terminal_scroll(uint16_t top, uint16_t bottom, uint16_t lines, bool up);
// Gives everything back: the main screen, cooked mode, the cursor, the
// keyboard protocol; then writes what standard error got meanwhile.
void terminal_give_back();
bool terminal_owns_screen();

// Looks at the terminal without waiting: reads and decodes what has arrived,
// answers signals, ends what has timed out.
void terminal_poll();
// Shows the screen, then sleeps until deadline_us (0: no limit), a key, a
// signal, or readable data on extra_fd (-1: none); then as terminal_poll.
void terminal_wait(uint64_t deadline_us, int extra_fd = -1);
// terminal_wait where the program waits for a key and nothing else.
void terminal_wait_for_key(uint64_t deadline_us);
// Standard output and error. While the screen is the program's, what goes to
// the terminal is kept until the screen is given back.
void terminal_write_stderr(const char* text, size_t length);
void terminal_write_stdout(const char* text, size_t length);
// The terminal to give a child program as its standard input.
int terminal_input_fd();

// Capture mode: the screen's bytes written so far and the text of standard
// output and error (each forgotten once taken), and input.
std::string terminal_test_take_output();
std::string terminal_test_take_text();
void terminal_test_input(const std::string& bytes);
void terminal_test_resize(uint16_t columns, uint16_t rows);
// Called, in capture mode, each time the program waits for a key with no
// input given: the screen has just been brought up to date, and the hook
// may look at it and give the next keys.
void terminal_test_on_key_wait(void (*hook)());

// ---- Names (host_names.cpp) -----------------------------------------------------------------

// Forgets the names remembered.
void names_start();
// The names of a directory's entries as the program is shown them (in the
// code page where they are UTF-8, at most most_bytes each, no two alike);
// each that differs from its real name is remembered, so that it leads
// back to the real one.
std::vector<std::string> names_for_listing(const std::string& directory,
                                           const std::vector<std::string>& real_names,
                                           size_t most_bytes);
// The real bytes of a path the program gives: its names remembered become
// the real ones, and code page text typed on the keyboard becomes UTF-8.
std::string real_path(const std::string& path);
// A command line for the shell: its words as real_path makes them.
std::string real_command_line(const std::string& command);

// ---- The machine as a whole (host_dos.cpp) -----------------------------------------------------

// Everything afresh, for main() and for tests.
void host_machine_start(terminal_kind kind, display_charset charset, uint16_t columns = 80,
                        uint16_t rows = 25);
// main()'s way out when standard output is not a terminal: copies the file
// named on the command line, or standard input, to standard output.
int host_copy_input(int argc, char** argv);
