// The emulated PC's own state, shared by the files that implement its
// services. Tests never include this; they use pc_machine.h.
//
// Memory map of the 1 MiB address space (segments):
//   0000  interrupt vector table          0040  BIOS data area
//   0070  DOS data (the lead-byte table)  0300  EMS driver's device header
//   1000  DOS/V's shadow buffer (64 KB)   2000  DOS memory arena (functions 48h/49h)
//   B000  monochrome text memory          B800  colour text memory (32 KB)
//   D000  EMS page frame (4 slots)        F000  BIOS ROM
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/keyboard.h"
#include "platform/pc/pc_machine.h"

namespace pc {

// ---- Address space ------------------------------------------------------------
inline constexpr uint32_t MEMORY_BYTES = 0x110000;  // 1 MiB and the area just above it
inline constexpr uint16_t SEG_BDA = 0x0040;
inline constexpr uint16_t SEG_DOS_DATA = 0x0070;
inline constexpr uint16_t SEG_EMS_DRIVER = 0x0300;
inline constexpr uint16_t SEG_PROGRAM_CODE = 0x0800;  // where the IVT shows the program's handlers
inline constexpr uint16_t SEG_SHADOW = 0x1000;
inline constexpr uint16_t SEG_ARENA = 0x2000;
inline constexpr uint16_t SEG_ARENA_TOP = 0xA000;
inline constexpr uint16_t SEG_MONO_TEXT = 0xB000;
inline constexpr uint16_t SEG_COLOUR_TEXT = 0xB800;
inline constexpr uint16_t SEG_BIOS = 0xF000;
inline constexpr uint32_t TEXT_MEMORY_BYTES = 0x8000;
inline constexpr uint32_t SHADOW_BYTES = 0x10000;
inline constexpr uint16_t PROGRAM_PSP = 0x0900;  // owner word of the program's memory blocks
inline constexpr uint16_t BIOS_INT15_OFFSET = 0xF859;
inline constexpr uint16_t BIOS_IRET_OFFSET = 0xFF53;

inline constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
    return (static_cast<uint32_t>(segment) << 4) + offset;
}

// ---- Virtual time ---------------------------------------------------------------
// Nanoseconds; the costs of services are in time.cpp.
using nanoseconds = uint64_t;
inline constexpr nanoseconds US = 1000;
inline constexpr nanoseconds MS = 1000 * US;
inline constexpr nanoseconds NEVER = ~nanoseconds{0};

// One code the keyboard sends, at its moment.
struct key_code {
    nanoseconds at;
    uint8_t code;     // as the keyboard sends it: E0h prefix, make, or make | 80h
    uint16_t word;    // for a make code: the key word the BIOS buffers
    bool word_given;  // the script named the word itself (buffered as it is)
    bool extended;    // part of an extended key (sent after E0h)
    bool stuffed;     // not a code at all: `word` goes straight into the buffer
};

// The key the keyboard repeats while it is held: the last one pressed.
struct held_key {
    bool active = false;
    key_code make{};  // the make code it repeats
    nanoseconds next_repeat = NEVER;
};

struct keyboard_state {
    std::vector<key_code> script;  // every code of the key script, in order
    size_t next = 0;               // first code not yet delivered
    held_key held;
    bool prefix_e0 = false;  // the BIOS has just seen E0h
    int15_handler vector15 = nullptr;
    bool intercept_supported = true;
    nanoseconds typematic_delay = 0;
    nanoseconds typematic_rate = 0;
    uint8_t pending_scan = 0;  // console_read_char: the scan code owed after a 0
    bool scan_owed = false;
};

struct event_wait_state {
    bool running = false;
    nanoseconds ends_at = 0;
    volatile uint8_t* flag = nullptr;
};

// ---- Video ------------------------------------------------------------------------
// What a cell of the UTF-8 display (pc_config.utf8_text) shows. Its
// attribute stays in the cell's second byte in video memory, and the first
// byte holds the character's first byte, so that what knows only the bytes
// (the BIOS's scroll and clear) still moves whole cells.
enum class character_kind : uint8_t {
    text,        // a character of the text and the joining characters after it
    glyph,       // a DOS glyph byte, shown as its code page 437 picture
    right_half,  // the right half of the wide character in the cell before
};
// The bytes a cell keeps: a character of up to four and the joining ones
// after it; a display has room for so many, and joining characters beyond
// it are not kept, as a terminal keeps only so many in a cell.
inline constexpr uint8_t CHARACTER_CELL_BYTES = 16;
struct character_cell {
    character_kind kind = character_kind::text;
    uint8_t length = 1;                           // bytes used, 1 or more
    uint8_t bytes[CHARACTER_CELL_BYTES] = {' '};  // the text, or the glyph byte
};

struct video_state {
    bool dosv_installed = true;       // CHEV can switch Japanese mode on and off
    bool dosv_on = false;             // DOS/V's Japanese display is active
    uint16_t dosv_rows = 25;          // rows after AX=1118h
    uint16_t window_columns = 0;      // a text mode set takes this size when nonzero (a
    uint16_t window_rows = 0;         // screen resized as a terminal window is)
    std::vector<uint8_t> real_cells;  // DOS/V's real screen: character, attribute, ...
    // The UTF-8 display: what each cell of the program's plane (the shadow
    // buffer or page 0 of the text memory) and of DOS/V's real screen shows,
    // by cell index; empty on the DOS code page. Saved cells name an entry
    // of saved_characters.
    bool utf8_display = false;
    std::vector<character_cell> program_characters;
    std::vector<character_cell> real_characters;
    std::vector<character_cell> saved_characters;
    uint8_t console_bytes[4] = {};  // a UTF-8 sequence the console has begun to write
    uint8_t console_length = 0;     // its bytes so far; 0: none
    std::array<std::array<uint8_t, 3>, 256> dac{};
    uint8_t dac_address = 0;    // the DAC's index register
    uint8_t dac_component = 0;  // 0, 1, 2: red, green, blue of the current entry
    bool dac_reading = false;   // the index was last written through 3C7h
    uint32_t bells = 0;         // BEL characters written to the console
    uint32_t scrolls = 0;       // BIOS window scrolls by one or more rows (AH=06h/07h)
    uint32_t clears = 0;        // BIOS window clears (AH=06h/07h with AL=0)
    uint32_t refreshes = 0;     // requests to bring the real screen up to date (AH=FFh)
    uint32_t guard_first = 0;   // linear address of the guarded bytes past the screen
    uint32_t guard_bytes = 0;   // how many; 0: nothing guarded
};

// ---- DOS: files -----------------------------------------------------------------
struct fs_node {
    std::string name;  // 8.3 name as DOS stores it, upper case ("README.TXT"), "." or ".."
    uint8_t attribute = ATTR_ARCHIVE;
    uint16_t time = 0, date = 0;
    std::string data;
    fs_node* parent = nullptr;                      // the directory that holds it
    std::vector<std::unique_ptr<fs_node>> entries;  // a directory's entries in insertion order
    fs_node* target = nullptr;                      // "." and "..": the directory they name
    uint16_t directory_id = 0;  // a directory's number in dos_state::directories
    uint32_t rewrites = 0;      // times another program wrote the file anew
    int open_error = 0;         // nonzero: every open fails with this DOS error number
    bool double_cells = false;  // converted double-byte text (stream_double_cells)
    bool is_directory() const { return (attribute & ATTR_DIRECTORY) != 0; }
};

struct drive_state {
    bool exists = false;
    bool removable = false;
    bool ready = true;
    std::unique_ptr<fs_node> root;
    std::string current;  // current directory, upper case, no leading backslash
};

struct stream_state {
    dos_stream stream{};  // what the core holds
    const std::string* data = nullptr;
    const fs_node* file = nullptr;  // the named file read; null for standard input
    uint32_t rewrites_seen = 0;     // the file's rewrites when it was opened or rewound
    uint32_t position = 0;          // next byte of data to read
    bool text_mode = false;         // CR dropped, 1Ah ends the input
    bool console = false;           // standard input from the keyboard
    bool ended_by_eof_mark = false;
    bool open = true;
    std::array<uint8_t, 512> buffer{};
};

struct dos_state {
    std::array<drive_state, 26> drives;
    uint8_t current_drive = 2;
    std::vector<fs_node*> directories;  // by directory_id
    find_data* dta = nullptr;
    std::vector<std::unique_ptr<stream_state>> streams;
    const char* open_error = "";  // why the last open failed, in DOS's words
    std::unique_ptr<stream_state> stdin_stream;
    std::string stdin_data;
    bool stdin_is_file = false;
    bool stdout_is_console = true;
    char switch_char = '/';
    bool posix_shell_interpreter = false;  // names in command lines are quoted for a shell
    bool utf8_text = false;                // the text code page is UTF-8, not DOS's
    uint8_t ambiguous_cells = 1;           // the UTF-8 display's cells of an ambiguous character
    critical_error_handler critical_handler = nullptr;
    std::vector<std::string> environment;  // "NAME=value"
    std::vector<void (*)()> exit_handlers;
    bool exiting = false;
    std::string stdout_text, stderr_text;
    std::vector<std::string> commands_run;
    std::vector<pc_command_effect> command_effects;
    size_t commands_started = 0;
    pc_command_effect default_effect;
    uint32_t child_memory_bytes = 0;
    // The heap: host blocks handed out and their charge against the limit.
    std::map<void*, size_t> heap_blocks;
    size_t heap_used = 0;
    size_t heap_limit = 0;
    uint16_t arena_top = SEG_ARENA_TOP;  // first segment past the arena
};

// ---- EMS ------------------------------------------------------------------------
struct ems_handle_state {
    bool open = false;
    std::vector<uint16_t> pages;  // physical page numbers in the machine's pool
    std::array<char, 8> name{};
};

struct ems_state {
    bool present = false;
    uint16_t frame = 0xD000;
    std::vector<std::array<uint8_t, EMS_PAGE_BYTES>> pages;
    std::vector<bool> page_used;
    std::vector<ems_handle_state> handles;   // handle 0 belongs to the system
    std::array<uint8_t*, EMS_SLOTS> slot{};  // what each slot shows; null: nothing mapped
    int fail_function = -1;
    uint32_t fail_after = 0;  // successful calls of that function before it fails
    uint32_t fail_calls = 0;
};

// ---- The machine -----------------------------------------------------------------
struct machine_state {
    std::vector<uint8_t> memory;
    std::vector<uint8_t> scratch;  // what an address nobody handed out shows
    nanoseconds now = 0;
    nanoseconds settle_deadline = 0;  // a keyboard look after this ends the run as waiting
    nanoseconds runaway_deadline = 0;
    bool interrupts_enabled = true;
    int delivering = 0;               // > 0 while the machine delivers interrupts
    nanoseconds next_timer_tick = 0;  // the next 18.2 Hz tick of the system timer
    uint32_t timer_ticks = 0;
    keyboard_state keyboard;
    event_wait_state event_wait;
    video_state video;
    dos_state dos;
    ems_state ems;
    std::vector<pc_other_program> others;  // the configuration's, by time
    size_t next_other = 0;                 // the first not done yet
    std::vector<std::string> faults;
    bool ended = false;
    // Own texts: marked copies, by the address of the text (own_text.cpp).
    bool mark_own_texts = false;
    std::map<const char*, std::string> own_text_copies;
};

extern machine_state machine;

// ---- Shared operations (time.cpp) ------------------------------------------------
// A BIOS, DOS or driver service: interrupts are taken during it whatever the
// interrupt flag says, as those services enable them inside.
void service(nanoseconds cost);
// A plain instruction or memory access: interrupts are taken only when enabled.
void instruction(nanoseconds cost);
// Delivers every interrupt that is due now.
void deliver_due_interrupts();
// The moment of the next interrupt (key code, repeat, event wait, timer tick).
nanoseconds next_interrupt();
// Idles until the next interrupt and delivers it (ends the run when none can come).
void halt_until_next_interrupt(bool interrupts_on);
// True when no key code can come any more (script done, no key repeating).
bool keyboard_silent();
// A keyboard look with nothing in the buffer: ends the run once settled.
void check_settled();
// When an event wait of `microseconds` started at `start` posts its flag.
nanoseconds event_wait_deadline(nanoseconds start, uint32_t microseconds);
void start_time(const pc_config& config);
[[noreturn]] void end_run(pc_end why, int exit_code);
void fault(const std::string& what);

// ---- Memory (memory.cpp) -----------------------------------------------------------
uint8_t* bytes_at(uint32_t address, uint32_t count);
uint8_t read_byte(uint32_t address);
uint16_t read_word(uint32_t address);
void write_byte(uint32_t address, uint8_t value);
void write_word(uint32_t address, uint16_t value);
inline uint16_t bda_word(uint16_t offset) {
    return read_word(linear(SEG_BDA, offset));
}
inline uint8_t bda_byte(uint16_t offset) {
    return read_byte(linear(SEG_BDA, offset));
}
inline void set_bda_word(uint16_t offset, uint16_t v) {
    write_word(linear(SEG_BDA, offset), v);
}
inline void set_bda_byte(uint16_t offset, uint8_t v) {
    write_byte(linear(SEG_BDA, offset), v);
}
void set_vector(uint8_t n, uint16_t segment, uint16_t offset);
void fill_with_leftovers(uint8_t* bytes, size_t count, size_t phase);
void start_memory(const pc_config& config);

// ---- Keyboard (keyboard.cpp) -------------------------------------------------------
void start_keyboard(const pc_config& config);
void keyboard_interrupt(const key_code& code);
bool buffer_key(uint16_t word);
// INT 16h AH=00h without its cost: waits for a key (interrupts on) and takes it.
uint16_t wait_and_take_key();
uint16_t keys_buffered();
void bios_int15(int15_regs& regs);

// ---- Video (video.cpp) -------------------------------------------------------------
void start_video(const pc_config& config);
void bios_set_mode(uint8_t mode);
void bios_set_text_rows(uint16_t rows);
void switch_dosv(bool on);
bool shadow_active();
uint16_t columns();
uint16_t rows();
uint16_t video_cell(int row, int column);
uint16_t real_cell(int row, int column);
// What the cell shows as text: on the DOS code page its byte; on the UTF-8
// display the character in UTF-8 (nothing for the right half of a wide one,
// U+FFFD for a byte of no character and for what a terminal would obey, a
// glyph as its picture).
std::string shown_cell(int row, int column, bool real);
// The text a UTF-8 display's cell shows, and a DOS glyph's picture there
// (utf8_display.cpp); `japanese`: DOS/V's Japanese display is on.
std::string shown_character(const character_cell& cell, bool japanese);
std::string glyph_picture(uint8_t glyph, bool japanese);
// The bytes a UTF-8 sequence takes by its first byte; 1 for a byte that
// begins none.
uint16_t utf8_sequence_length(uint8_t first);
// The cells the display gives a whole character of `length` bytes (a byte
// of no character when 1 and above 7Fh): its own widths, as a terminal's
// are its own.
uint16_t display_cells(const uint8_t* bytes, uint16_t length);
// The joining character's bytes go into the cell of the text character
// before it; where the cell is full (or holds no text) they are not kept.
void join_character(character_cell& cell, const uint8_t* bytes, uint16_t count);
void console_write(const char* text, size_t length);
// Another program writes the text into the video buffer and the real screen.
void other_program_writes_screen(uint8_t row, uint8_t column, const std::string& text);
void screen_resized(uint16_t columns, uint16_t rows);
// Notes a fault when a cell of the video buffer's segment past the screen's
// last cell was written since the screen got its size.
void check_outside_screen();

// ---- DOS (dos_files.cpp, dos_services.cpp) -----------------------------------------
void start_files(const pc_config& config);
void start_dos(const pc_config& config);
// Writes text to the console as DOS does for its own messages, and to the
// captured standard error.
void dos_message(const std::string& text);
void write_dbcs_table();
// Another program appends to a file or writes it anew; a file that is not
// there is a fault of the test.
void other_program_writes_file(const std::string& path, const std::string& text, bool append);
size_t dos_blocks_allocated(uint32_t* bytes);
uint32_t streams_open();
void release_heap();

// ---- EMS (ems.cpp) -----------------------------------------------------------------
void start_ems(const pc_config& config);
uint16_t ems_handles_open();

}  // namespace pc
