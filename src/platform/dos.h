// DOS (INT 21h) and the C run time's services on top of it: streams, drives
// and directories, find first/next, the removable test, the lead-byte table,
// the switch character, memory blocks and the heap, console input and output,
// the command interpreter, the environment, exit handlers and the critical-
// error handler.
//
// Return conventions follow the services: 0 for success and a DOS error
// number otherwise, unless a call says something else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/far_memory.h"

// ---- Buffer sizes ---------------------------------------------------------
// Buffers whose size exists only because of DOS's limits. The emulated PC
// answers DOS's own values, the host POSIX-sized ones. Callers declare such a
// buffer with the *_STORAGE size and use it up to the machine's limit.
inline constexpr uint16_t PATH_STORAGE = 4096;
inline constexpr uint16_t NAME_STORAGE = 256;
uint16_t path_buffer_bytes();     // a full path and its NUL: DOS_PATH_BYTES on DOS
uint16_t name_buffer_bytes();     // a directory entry's name and its NUL: DOS_NAME_BYTES
uint16_t command_line_bytes();    // a command tail and its NUL: DOS_COMMAND_LINE_BYTES
// DOS's own limits, which the emulated PC and the DOS machine both answer.
inline constexpr uint16_t DOS_PATH_BYTES = 65;
inline constexpr uint16_t DOS_NAME_BYTES = 13;
inline constexpr uint16_t DOS_COMMAND_LINE_BYTES = 128;
// The characters of a program's command tail: its length byte and the CR
// that ends it take the rest of the PSP's 128 bytes.
inline constexpr uint16_t DOS_TAIL_MOST = DOS_COMMAND_LINE_BYTES - 2;
// Function 47h's buffer: a current directory of 63 characters and its NUL.
inline constexpr uint16_t DOS_DIRECTORY_BYTES = 64;

// ---- Error numbers ------------------------------------------------------------
// DOS's error numbers (AX of a call that returns with carry set), as every
// machine returns them where a call below says it returns a DOS error.
inline constexpr int DOS_ERROR_FILE_NOT_FOUND = 2;
inline constexpr int DOS_ERROR_PATH_NOT_FOUND = 3;
inline constexpr int DOS_ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr int DOS_ERROR_ACCESS_DENIED = 5;
inline constexpr int DOS_ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr int DOS_ERROR_BAD_ENVIRONMENT = 10;
inline constexpr int DOS_ERROR_BAD_FORMAT = 11;
inline constexpr int DOS_ERROR_INVALID_DRIVE = 15;
inline constexpr int DOS_ERROR_NO_MORE_FILES = 18;
inline constexpr int DOS_ERROR_FAIL_ON_INT24 = 83;

// DOS's own words for the errors an open gives (stream_open_error).
struct dos_error_text {
    int error;
    const char* text;
};
inline constexpr dos_error_text DOS_OPEN_ERROR_TEXTS[] = {
    {DOS_ERROR_FILE_NOT_FOUND, "File not found"},
    {DOS_ERROR_PATH_NOT_FOUND, "Path not found"},
    {DOS_ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
    {DOS_ERROR_ACCESS_DENIED, "Access denied"},
    {DOS_ERROR_FAIL_ON_INT24, "Fail on INT 24"},
};
inline const char* dos_open_error_text(int error) {
    for (const dos_error_text& row : DOS_OPEN_ERROR_TEXTS) {
        if (row.error == error) return row.text;
    }
    return "Unknown error";
}

// ---- Streams --------------------------------------------------------------
// A buffered input stream, as the run time's FILE. stream_getc reads from
// the buffer inline and asks the machine for more (stream_fill) only when it
// is empty, so reading a byte costs a compare and a load.
struct dos_stream {
    const uint8_t* next;  // next byte to deliver
    const uint8_t* end;   // end of the bytes in the buffer
    bool at_end;          // the end-of-file flag: set once a read found no more bytes
    void* machine;        // the machine's own state for this stream
};

// Refills the stream's buffer and returns its first byte (taking it), or -1
// when the input has ended (and sets at_end). Only stream_getc calls it.
int stream_fill(dos_stream* stream);

// The next byte (0..255), or -1 at the end of the input.
inline int stream_getc(dos_stream* stream) {
    return stream->next < stream->end ? *stream->next++ : stream_fill(stream);
}
// The end-of-file flag: true only after a read has met the end (as feof).
inline bool stream_at_end(const dos_stream* stream) { return stream->at_end; }

// True when the stream's next byte has not come yet, so that reading it
// would wait for its source (a pipe whose writer is slow or idle). The
// source then counts among what the next wait_for_interrupt wakes for, so
// that a halt ends when the bytes come. Never true where the whole input is
// at hand (a file, the emulated PC's streams).
bool stream_would_wait(dos_stream* stream);

// True when the idle loader is to read no more of the input for now: an
// input that is no regular file (a pipe, a device) is read ahead while the
// user is idle only until the store holds what the machine keeps in
// memory, so that an endless writer does not fill the disk unasked.
// Reading on demand (a movement past the text read, a jump, a search,
// following) goes on. Never true where the whole input is at hand.
bool stream_idle_reading_ends(dos_stream* stream);

// True once the input has ended before its source did, because the machine
// could not keep more of it (the disk under a pipe's spool is full). Asked
// after stream_at_end; never true on a machine that keeps nothing aside.
bool stream_cut_short(const dos_stream* stream);

// True when the stream's text was converted from a double-byte encoding
// (Shift-JIS, EUC-JP, ISO-2022-JP) into UTF-8: its characters keep the
// cells they had on DOS/V (double_cell_text, code_page.h). Never true on a
// machine that reads text as it is.
bool stream_double_cells(const dos_stream* stream);

// What became of the file behind a stream since its end was read: a log
// that is written goes on growing, and one that is rotated is cut short or
// put aside for a new file of its name.
enum class stream_change : uint8_t {
    none,      // nothing new, or nothing the machine can tell yet
    grown,     // bytes were added at its end: the end-of-file flag is cleared,
               // and the next reads give them
    replaced,  // it is shorter than what was read, or its name now names another
               // file: it is to be read again from its start (stream_rewind opens
               // the file of that name anew); until then it stays at its end and
               // the answer stays the same
};
// Asked while the stream is at its end (stream_at_end). Only a regular file
// changes: a pipe, a device or the console answers none, and so does a
// text-mode input that a 1Ah byte ended. A machine that must look at the
// file system looks at most a few times a second and answers none in
// between; it then sees to it that the program's next wait for an interrupt
// ends in time for the next look.
stream_change stream_changed(dos_stream* stream);

// Opens a file for reading in binary mode ("rb"): every byte as it is. Null
// when the name cannot be opened (no such file, a directory, a drive not
// ready: the critical-error handler answers "fail").
dos_stream* stream_open(const char* name);
// Why the last stream_open that gave null failed, in the system's own words
// ("File not found" on DOS, "No such file or directory" on a POSIX system);
// an empty text before any open has failed.
const char* stream_open_error();
// Standard input. On the emulated PC it is in text mode: CR bytes are dropped
// and a 1Ah byte ends the input. The host delivers it as it comes.
dos_stream* stream_stdin();
// True when standard input is redirected from a file or a pipe, false for
// the console or another device.
bool stdin_is_file();
// Back to the start of the input; clears the end-of-file flag. A named file
// whose name now names another file (stream_changed: replaced) is opened
// anew, so that the new file is read.
void stream_rewind(dos_stream* stream);
// The size in bytes of the file behind the stream (file status), or 0 when
// none can be had.
uint32_t stream_size(dos_stream* stream);
// Closes a stream from stream_open; standard input is never closed by this.
void stream_close(dos_stream* stream);

// Writes to standard output / standard error, which are text streams: each
// LF goes out as CR LF.
void write_stdout(const char* text, size_t length);
void write_stderr(const char* text, size_t length);
// Writes to standard error a text in Shift-JIS (code page 932) whatever the
// display's code page: a message that exists only in Japanese. The console
// gets its bytes; a machine whose console is no code page shows Japanese.
void write_stderr_japanese(const char* text, size_t length);

// ---- Drives and directories -------------------------------------------------
// Drive numbers here are 0 for A:, 1 for B:, 2 for C: (functions 19h, 0Eh).
uint8_t get_current_drive();
// Makes the drive current; returns the number of drives (as function 0Eh).
uint8_t set_current_drive(uint8_t drive);
// Function 47h, with the DOS numbering 0 = current drive, 1 = A:. Writes the
// current directory of that drive without drive letter and without leading
// backslash ("" for the root) into buffer: up to DOS_DIRECTORY_BYTES on DOS
// (63 characters and the NUL), more than path_buffer_bytes - 3, so a caller
// that puts "X:\\" in front checks the length. Returns 0, or
// DOS_ERROR_INVALID_DRIVE.
int get_current_directory(uint8_t dos_drive, char* buffer);
// The run time's getcwd: the full path of the current directory of the
// current drive, as the machine spells it ("C:\\DOCS" on DOS, "/home/user" on
// the host). Returns 0; DOS_ERROR_INVALID_DRIVE where the drive gives no
// current directory (function 47h's own answer); WORKING_DIRECTORY_TOO_LONG
// when it does not fit in `size` bytes.
inline constexpr int WORKING_DIRECTORY_TOO_LONG = 1;
int get_working_directory(char* buffer, uint16_t size);
// Function 3Bh: changes the current directory (of the drive the path names,
// on DOS). Returns 0, or DOS_ERROR_PATH_NOT_FOUND, or DOS_ERROR_FAIL_ON_INT24
// when the drive was not ready and the critical-error handler answered "fail".
int change_directory(const char* path);
// IOCTL 4408h, with 0 = current drive, 1 = A:. Returns 0 for a removable
// drive, 1 for a fixed one, -1 for an invalid drive.
int drive_is_fixed(uint8_t dos_drive);

// ---- Find first / find next ---------------------------------------------------
// The find data area (the DTA): DOS's layout, with a name field sized by the
// machine. DOS keeps its own search state in `reserved`.
inline constexpr uint8_t ATTR_READ_ONLY = 0x01;
inline constexpr uint8_t ATTR_HIDDEN = 0x02;
inline constexpr uint8_t ATTR_SYSTEM = 0x04;
inline constexpr uint8_t ATTR_VOLUME = 0x08;
inline constexpr uint8_t ATTR_DIRECTORY = 0x10;
inline constexpr uint8_t ATTR_ARCHIVE = 0x20;
struct find_data {
    uint8_t reserved[21];
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[NAME_STORAGE];  // NUL-terminated, at most name_buffer_bytes with the NUL
};
// Function 1Ah: the find data area that find_first and find_next fill.
void set_find_data_area(find_data* area);
// Functions 4Eh / 4Fh. Normal files always match; hidden, system and
// directory entries only when their bit is in `attributes`. DOS wildcards
// (? and *, the name and extension matched separately) on the emulated PC.
// Returns 0, or DOS_ERROR_FILE_NOT_FOUND (nothing matches) /
// DOS_ERROR_PATH_NOT_FOUND / DOS_ERROR_NO_MORE_FILES, or
// DOS_ERROR_FAIL_ON_INT24 when the drive was not ready and the
// critical-error handler answered "fail".
int find_first(const char* pattern, uint8_t attributes);
int find_next();

// ---- Path and command conventions ---------------------------------------------
// The separator between the parts of a path: '\\' on DOS, '/' on the host.
char path_separator();
// True where a path may begin with a drive letter and a colon (DOS); on the
// host ':' is an ordinary character of a name and there is one drive.
bool paths_have_drive_letters();
// True where the command interpreter is a POSIX shell (the host), so that a
// name put into a command line must be quoted to be taken as one word with no
// special characters; DOS's interpreter has no quoting.
bool interpreter_is_posix_shell();
// True where standard output is no terminal on a machine whose pagers then
// copy their input there unchanged (the host). On DOS the screen is video
// memory whatever standard output is: false.
bool output_takes_a_copy();
// Copies the file of that name, or standard input when the name is null, to
// standard output unchanged. Returns 0; -1 when the file cannot be opened or
// is a directory, and stream_open_error says why.
int copy_input_to_output(const char* name);
// The form the program gives bytes of its input in before they are written:
// called with each piece in turn, and once with none (null, 0) at the end;
// writes at most OUTPUT_FILTER_GROWTH * length + OUTPUT_FILTER_SLACK bytes
// to `out` and returns how many.
inline constexpr size_t OUTPUT_FILTER_GROWTH = 4;
inline constexpr size_t OUTPUT_FILTER_SLACK = 64;
using output_filter = size_t (*)(void* state, const uint8_t* in, size_t length, uint8_t* out);
// Copies the input behind an open stream to standard output from its start,
// what was read and what is still to come, in the form `filter` gives them:
// its bytes as they came (before any conversion the machine makes for the
// program), but where the machine's console would not show a character
// beyond ASCII, or DEL, as the screen does, or would obey it (a terminal
// taking UTF-8), as the screen shows it. ASCII's control codes reach the
// filter as they came.
void stream_copy_to_output(dos_stream* stream, output_filter filter, void* state);

// ---- Character set, switch character, options ---------------------------------
// Function 6300h: the lead-byte ranges as pairs (first, last), ended by 0, 0.
// Null when DOS has no such table (the call failed).
const uint8_t* get_dbcs_ranges();
// Function 3700h: the switch character, normally '/'.
char get_switch_char();
// True when a word beginning with c is an option: '-' on every machine, and
// the switch character where it begins options (on DOS, not on the host,
// where '/' begins an absolute path).
bool begins_option(char c);

// ---- Memory ----------------------------------------------------------------
// Function 48h: a block of `paragraphs` * 16 bytes; the address has offset 0.
// FAR_NONE when DOS refuses (not enough memory).
far_addr dos_alloc(uint16_t paragraphs);
// Function 49h: frees a block from dos_alloc (by its segment).
void dos_free(far_addr block);
// The run time's heap (malloc / free), with its own limit. Null when full.
void* heap_alloc(size_t bytes);
void heap_free(void* block);

// ---- Console input -----------------------------------------------------------
// Function 07h: one character from the keyboard, without echo; waits for it.
// A key without a character gives 0 (and the scan code on the next call).
uint8_t console_read_char();

// ---- The command interpreter ------------------------------------------------------
// Function 4B00h: loads and runs `program` with the command tail `tail` and
// waits for its end, as the run time's spawn does (a name without extension
// is tried as .COM, then .EXE). Returns 0 when it was started, or the run
// time's error number (SPAWN_ERROR_*). The program's own exit code is not
// reported.
inline constexpr int SPAWN_ERROR_NOT_FOUND = 2;
inline constexpr int SPAWN_ERROR_TOO_BIG = 7;     // command tail too long or bad environment
inline constexpr int SPAWN_ERROR_BAD_FORMAT = 8;  // not an executable format
inline constexpr int SPAWN_ERROR_NO_MEMORY = 12;
int load_and_execute(const char* program, const char* tail);

// ---- Environment -------------------------------------------------------------
// The value of an environment variable, or null when it is not set.
const char* get_env(const char* name);
// The user's own editor command where the machine has a convention for it
// beside TAVOEDIT (a POSIX system's VISUAL, else EDITOR), as the user wrote
// it; null where there is none (DOS) or it is not set.
const char* machine_editor();

// ---- Program end ---------------------------------------------------------
// The run time's exit list: up to 32 handlers, run last-registered first by
// program_exit. Returns 0, or nonzero when the list is full.
int register_exit_handler(void (*handler)());
// Runs the exit handlers and ends the program with `code`.
[[noreturn]] void program_exit(int code);
// The run time's abort: writes "\r\nAbnormal program termination\r\n" to
// standard error and ends the program with code 3, running no exit handlers.
[[noreturn]] void program_abort();

// INT 24h. The handler is called for every critical error (drive not ready,
// write protect, read error) met by a DOS call and answers 0 ignore, 1 retry,
// 2 abort or 3 fail; with 3 the DOS call returns an error to its caller.
inline constexpr int CRITICAL_IGNORE = 0;
inline constexpr int CRITICAL_RETRY = 1;
inline constexpr int CRITICAL_ABORT = 2;
inline constexpr int CRITICAL_FAIL = 3;
using critical_error_handler = int (*)();
void set_critical_error_handler(critical_error_handler handler);
