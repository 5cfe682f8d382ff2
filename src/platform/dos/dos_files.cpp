// DOS's files on a real PC: streams over file handles, drives and
// directories, find first/next, the lead-byte table and the switch character.
#include <cstdint>
#include <cstring>

#include "platform/code_page.h"
#include "platform/dos.h"
#include "platform/own_text.h"
#include "platform/dos/dos_machine.h"

namespace {

// Fits the 16-bit byte counts that DOS takes in CX, and sets the size of the static copy buffers
// below as well.
constexpr uint16_t STREAM_BUFFER = 2048;
constexpr int MAX_STREAMS = 8;

// One open stream: the part the core sees, plus the DOS handle and the buffer behind it. The core
// holds a pointer to the inner `stream`, so a state must stay at its address while it is open; all
// of them are static.
struct stream_state {
    dos_stream stream;
    uint16_t handle;
    bool open;
    bool text_mode;   // standard input: CR dropped, 1Ah ends the input
    bool ended;       // text mode met 1Ah
    uint8_t buffer[STREAM_BUFFER];
};
stream_state streams[MAX_STREAMS];
// Kept apart from `streams`, so standard input takes none of the 8 slots and stream_close can tell
// it by its address.
stream_state stdin_state;
// Text of the last failed open. A later successful open does not clear it, so it means something
// only right after a failure.
const char* open_error = "";

// The DOS data transfer area for find first/next: DOS's own layout.
struct dos_find_area {
    uint8_t reserved[21];
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    uint16_t size_low;
    uint16_t size_high;
    char name[DOS_NAME_BYTES];
} __attribute__((packed));
dos_find_area find_area;
// The area the core named last. It is borrowed, not owned, and must stay valid while searches run;
// when null, results are not passed on.
find_data* core_area = nullptr;

stream_state* state_of(dos_stream* stream) {
    return static_cast<stream_state*>(stream->machine);
}

void start_stream(stream_state& s, uint16_t handle, bool text_mode) {
    // next == end means that nothing is buffered, so the first byte has to come through
    // stream_fill.
    s.stream.next = s.stream.end = s.buffer;
    s.stream.at_end = false;
    // The way back from the core's pointer to this state; state_of relies on it.
    s.stream.machine = &s;
    s.handle = handle;
    s.open = true;
    s.text_mode = text_mode;
    s.ended = false;
}

dos_registers dos_call(uint32_t eax) {
    return dos::real_int(0x21, dos::registers(eax));
}

dos_registers with_name(uint32_t eax, const char* name) {
    dos_registers r = dos::registers(eax);
    dos::point_ds_dx(r, name);
    return dos::real_int(0x21, r);
}

// INT 21h/42h. `how` is 0 from the start, 1 from the current position, 2 from the end. The offset
// is split over CX:DX and the new position comes back in DX:AX: position 12345h goes in as CX=1,
// DX=2345h. An error gives 0, which cannot be told from position 0.
uint32_t seek(uint16_t handle, uint8_t how, uint32_t position) {
    dos_registers r = dos::registers(0x4200u | how);
    r.ebx = handle;
    r.ecx = position >> 16;
    r.edx = position & 0xFFFF;
    r = dos::real_int(0x21, r);
    if (dos::carry(r)) return 0;
    return (r.edx << 16) | (r.eax & 0xFFFF);
}

// Reads up to `count` bytes into the buffer; 0 at the end or on an error.
uint16_t read_handle(uint16_t handle, uint8_t* buffer, uint16_t count) {
    dos_registers r = dos::registers(0x3F00);
    r.ebx = handle;
    r.ecx = count;
    dos::point_ds_dx(r, buffer);
    r = dos::real_int(0x21, r);
    return dos::carry(r) ? 0 : dos::ax(r);
}

// The caller must not pass a count of 0: DOS takes a write of no bytes as an order to cut the file
// off at the current position, which matters when output is redirected to a file.
void write_handle(uint16_t handle, const char* text, uint16_t count) {
    dos_registers r = dos::registers(0x4000);
    r.ebx = handle;
    r.ecx = count;
    dos::point_ds_dx(r, text);
    dos::real_int(0x21, r);
}

// A text stream: each LF goes out as CR LF.
void write_text(uint16_t handle, const char* text, size_t length) {
    // `start` marks the first byte not yet written. "a\nb" goes out as three writes: "a", CR LF,
    // "b".
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '\n') continue;
        // Skips the empty piece before a leading LF or between two LFs, which would otherwise
        // become a write of 0 bytes.
        if (i > start) write_handle(handle, text + start, static_cast<uint16_t>(i - start));
        write_handle(handle, "\r\n", 2);
        start = i + 1;
    }
    if (length > start) write_handle(handle, text + start, static_cast<uint16_t>(length - start));
}

// Copies bytes unchanged from the handle's current position until a read gives 0. The buffer is
// static, so it costs no stack but is shared by all calls.
void copy_handle_to_output(uint16_t handle) {
    static uint8_t buffer[STREAM_BUFFER];
    for (;;) {
        const uint16_t n = read_handle(handle, buffer, sizeof buffer);
        if (n == 0) return;
        write_handle(1, reinterpret_cast<const char*>(buffer), n);
    }
}

void take_find_area() {
    if (core_area == nullptr) return;
    std::memcpy(core_area->reserved, find_area.reserved, sizeof find_area.reserved);
    core_area->attribute = find_area.attribute;
    core_area->time = find_area.time;
    core_area->date = find_area.date;
    core_area->size = (static_cast<uint32_t>(find_area.size_high) << 16) | find_area.size_low;
    std::memcpy(core_area->name, find_area.name, sizeof find_area.name);
    core_area->name[DOS_NAME_BYTES - 1] = 0;
}

}  // namespace

namespace dos {

// Must run before the core reads standard input: until then stdin_state has no buffer pointers and
// no way back from its stream. It is the one stream in text mode.
void start_files() {
    start_stream(stdin_state, 0, true);
}

// Unlike write_text it leaves LF alone, so callers put CR LF in the text themselves. The length is
// cut to 16 bits, so one call can carry at most 65535 bytes.
void write_raw(uint16_t handle, const char* text, size_t length) {
    write_handle(handle, text, static_cast<uint16_t>(length));
}

}  // namespace dos

// ---- Buffer sizes ----------------------------------------------------------------
uint16_t path_buffer_bytes() {
    return DOS_PATH_BYTES;
}
uint16_t name_buffer_bytes() {
    return DOS_NAME_BYTES;
}
uint16_t command_line_bytes() {
    return DOS_COMMAND_LINE_BYTES;
}

// ---- Streams ---------------------------------------------------------------------
int stream_fill(dos_stream* stream) {
    stream_state* s = state_of(stream);
    uint16_t n = 0;
    // After a 1Ah no more is read, so the following call returns -1 even if the handle still has
    // bytes.
    if (!s->ended) {
        n = read_handle(s->handle, s->buffer, STREAM_BUFFER);
        if (s->text_mode) {
            uint16_t kept = 0;
            for (uint16_t i = 0; i < n; ++i) {
                const uint8_t c = s->buffer[i];
                if (c == 0x1A) {
                    // Bytes before the 1Ah are still delivered: "AB", CR, LF, 1Ah, "C" leaves "AB"
                    // and LF, and the end shows at the next fill. "C" is dropped.
                    s->ended = true;
                    break;
                }
                if (c != '\r') s->buffer[kept++] = c;
            }
            // A piece of only CRs is no end of the input.
            if (kept == 0 && n != 0 && !s->ended) return stream_fill(stream);
            // From here n counts the kept bytes, and 0 can only mean a real end: nothing read, or
            // a 1Ah with nothing before it.
            n = kept;
        }
    }
    s->stream.next = s->buffer;
    s->stream.end = s->buffer + n;
    if (n == 0) {
        s->stream.at_end = true;
        return -1;
    }
    return *s->stream.next++;
}

bool stream_cut_short(const dos_stream*) {
    return false;
}

// DOS reads every text as it is, in its own code page.
bool stream_double_cells(const dos_stream*) {
    return false;
}

dos_stream* stream_open(const char* name) {
    stream_state* free_state = nullptr;
    for (stream_state& s : streams) {
        if (!s.open) {
            free_state = &s;
            break;
        }
    }
    if (free_state == nullptr) {
        open_error = dos_open_error_text(DOS_ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    const dos_registers r = with_name(0x3D00, name);
    if (dos::carry(r)) {
        open_error = dos_open_error_text(dos::ax(r));
        return nullptr;
    }
    start_stream(*free_state, dos::ax(r), false);
    return &free_state->stream;
}

const char* stream_open_error() {
    return open_error;
}

dos_stream* stream_stdin() {
    return &stdin_state.stream;
}

// IOCTL 4400h: bit 7 of the device word is set for a device.
bool stdin_is_file() {
    // Asks about handle 0 directly, so a redirected input is seen as what it was redirected to. An
    // error counts as no file.
    dos_registers r = dos::registers(0x4400);
    r.ebx = 0;
    r = dos::real_int(0x21, r);
    return !dos::carry(r) && (r.edx & 0x80) == 0;
}

void stream_rewind(dos_stream* stream) {
    stream_state* s = state_of(stream);
    seek(s->handle, 0, 0);
    // Clears a 1Ah met earlier, or stream_fill would refuse to read again. The buffer is emptied
    // too, since its bytes belong to the old position.
    s->ended = false;
    s->stream.at_end = false;
    s->stream.next = s->stream.end = s->buffer;
}

// Finds the size by seeking to the end, then puts the position back. The buffer stays valid
// because the handle ends up where it was.
uint32_t stream_size(dos_stream* stream) {
    stream_state* s = state_of(stream);
    const uint32_t here = seek(s->handle, 1, 0);
    const uint32_t size = seek(s->handle, 2, 0);
    seek(s->handle, 0, here);
    return size;
}

// A file that another program wrote to since the stream met its end: its
// size against the read position (DOS tells no more: a file replaced by one
// at least as long reads as grown). A device has no size and never changes.
stream_change stream_changed(dos_stream* stream) {
    stream_state* s = state_of(stream);
    // Text mode ended at a 1Ah, so bytes added after it would not be read anyway.
    if (s->ended) return stream_change::none;
    // This is DOS's position, past everything already buffered. With 5000 bytes read, a size of
    // 6200 means grown, 3000 replaced and 5000 no change.
    const uint32_t here = seek(s->handle, 1, 0);
    const uint32_t size = seek(s->handle, 2, 0);
    seek(s->handle, 0, here);
    if (size < here) return stream_change::replaced;
    if (size == here) return stream_change::none;
    // Lets the reader go on; the next fill continues at the old end.
    s->stream.at_end = false;
    return stream_change::grown;
}

// DOS reads a file or a device at once: nothing waits for a writer.
bool stream_would_wait(dos_stream*) {
    return false;
}

// DOS keeps nothing on a disk of its own: idle reading goes to the end.
bool stream_idle_reading_ends(dos_stream*) {
    return false;
}

// Standard input is never closed, and a second close does nothing as long as the slot has not been
// given to a new stream.
void stream_close(dos_stream* stream) {
    stream_state* s = state_of(stream);
    if (s == &stdin_state || !s->open) return;
    dos_registers r = dos::registers(0x3E00);
    r.ebx = s->handle;
    dos::real_int(0x21, r);
    s->open = false;
}

void write_stdout(const char* text, size_t length) {
    write_text(1, text, length);
}
void write_stderr(const char* text, size_t length) {
    write_text(2, text, length);
}
void write_stderr_japanese(const char* text, size_t length) {
    write_text(2, text, length);
}

// The text code page is the DOS one, the one the texts are written in.
const char* own_text(const char* text, written_in) {
    return text;
}

// ---- Drives and directories ---------------------------------------------------------
uint8_t get_current_drive() {
    return static_cast<uint8_t>(dos_call(0x1900).eax);
}

uint8_t set_current_drive(uint8_t drive) {
    dos_registers r = dos::registers(0x0E00);
    r.edx = drive;
    return static_cast<uint8_t>(dos::real_int(0x21, r).eax);
}

// dos_drive is 0 for the current drive, 1 for A:. DOS writes the path without drive or leading
// backslash, empty for the root, so the buffer needs 64 bytes. Returns 0 or the DOS error.
int get_current_directory(uint8_t dos_drive, char* buffer) {
    dos_registers r = dos::registers(0x4700);
    r.edx = dos_drive;
    r.ds = dos::segment_of(buffer);
    r.esi = dos::offset_of(buffer);
    r = dos::real_int(0x21, r);
    return dos::carry(r) ? dos::ax(r) : 0;
}

int get_working_directory(char* buffer, uint16_t size) {
    char directory[DOS_DIRECTORY_BYTES];
    if (const int error = get_current_directory(0, directory); error != 0) return error;
    const size_t length = std::strlen(directory);
    if (length + 4 > size) return WORKING_DIRECTORY_TOO_LONG;
    buffer[0] = static_cast<char>('A' + get_current_drive());
    buffer[1] = ':';
    buffer[2] = '\\';
    std::memcpy(buffer + 3, directory, length + 1);
    return 0;
}

int change_directory(const char* path) {
    const dos_registers r = with_name(0x3B00, path);
    return dos::carry(r) ? dos::ax(r) : 0;
}

// Returns 1 for fixed, 0 for removable and -1 when DOS cannot tell, so the result must not be used
// as a plain truth value.
int drive_is_fixed(uint8_t dos_drive) {
    dos_registers r = dos::registers(0x4408);
    r.ebx = dos_drive;
    r = dos::real_int(0x21, r);
    if (dos::carry(r)) return -1;
    return dos::ax(r) == 0 ? 0 : 1;
}

// ---- Find first / next --------------------------------------------------------------
// DOS fills its own area, whose layout differs from find_data's (no padding);
// each call copies it over, the search state in `reserved` included, and a
// find_next gives DOS back the state of the area the core names.
void set_find_data_area(find_data* area) {
    core_area = area;
}

int find_first(const char* pattern, uint8_t attributes) {
    // Points DOS's transfer area at find_area before each search call, as the area is one setting
    // for the whole program and may have been moved in between.
    dos_registers r = dos::registers(0x1A00);
    dos::point_ds_dx(r, &find_area);
    dos::real_int(0x21, r);
    r = dos::registers(0x4E00);
    r.ecx = attributes;
    dos::point_ds_dx(r, pattern);
    r = dos::real_int(0x21, r);
    // Nonzero is the DOS error, which includes the plain case that nothing matched; the core's
    // area is then left as it was.
    if (dos::carry(r)) return dos::ax(r);
    take_find_area();
    return 0;
}

int find_next() {
    // Putting back the state of the named area lets searches be nested: the core can start a
    // second one in another area, then name the first again and go on.
    if (core_area != nullptr)
        std::memcpy(find_area.reserved, core_area->reserved, sizeof find_area.reserved);
    dos_registers r = dos::registers(0x1A00);
    dos::point_ds_dx(r, &find_area);
    dos::real_int(0x21, r);
    r = dos::real_int(0x21, dos::registers(0x4F00));
    if (dos::carry(r)) return dos::ax(r);
    take_find_area();
    return 0;
}

// ---- Conventions ----------------------------------------------------------------
char path_separator() {
    return '\\';
}
bool paths_have_drive_letters() {
    return true;
}
bool interpreter_is_posix_shell() {
    return false;
}
bool output_takes_a_copy() {
    return false;
}

int copy_input_to_output(const char* name) {
    if (name == nullptr) {
        copy_handle_to_output(0);
        return 0;
    }
    const dos_registers r = with_name(0x3D00, name);
    if (dos::carry(r)) {
        open_error = dos_open_error_text(dos::ax(r));
        return -1;
    }
    copy_handle_to_output(dos::ax(r));
    dos_registers c = dos::registers(0x3E00);
    c.ebx = dos::ax(r);
    dos::real_int(0x21, c);
    return 0;
}

void stream_copy_to_output(dos_stream* stream, output_filter filter, void* state) {
    static uint8_t out[OUTPUT_FILTER_GROWTH * STREAM_BUFFER + OUTPUT_FILTER_SLACK];
    stream_state* s = state_of(stream);
    const uint32_t here = seek(s->handle, 1, 0);
    seek(s->handle, 0, 0);
    for (;;) {
        const uint16_t n = read_handle(s->handle, s->buffer, STREAM_BUFFER);
        const size_t shown = filter(state, n == 0 ? nullptr : s->buffer, n, out);
        if (shown != 0) dos::write_raw(1, reinterpret_cast<const char*>(out), shown);
        if (n == 0) break;
    }
    seek(s->handle, 0, here);
    s->stream.next = s->stream.end = s->buffer;
}

// ---- Character set, switch character, options ----------------------------------------
text_code_page_info machine_text_code_page() {
    return text_code_page_info{text_encoding::dos, 1};
}

// ---- Character set, switch character, options ----------------------------------------
const uint8_t* get_dbcs_ranges() {
    dos_registers r = dos::registers(0x6300);
    r.esi = 0;
    r = dos::real_int(0x21, r);
    if (dos::carry(r) || (r.eax & 0xFF) != 0) return nullptr;
    return dos::pointer_at(r.ds, static_cast<uint16_t>(r.esi));
}

char get_switch_char() {
    const dos_registers r = dos_call(0x3700);
    // AL = FFh means that DOS does not know the call; DL holds the character otherwise.
    if ((r.eax & 0xFF) == 0xFF) return '/';
    return static_cast<char>(r.edx);
}

bool begins_option(char c) {
    return c == '-' || c == get_switch_char();
}
