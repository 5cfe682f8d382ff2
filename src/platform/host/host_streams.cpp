// The host's streams: a regular file read as it is (a big one read ahead on
// a thread of its own), a pipe spooled into an unlinked temporary file so
// that it can be read again from its start, the judgement of the input's
// encoding and its conversion into UTF-8, a file that grows or is replaced,
// and the copies of an input to standard output.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/host/host_copy_form.h"
#include "platform/host/host_jis.h"
#include "platform/host/host_machine.h"
#include "platform/host/host_readahead.h"
#include "platform/host/host_spool.h"

namespace {

// ---- The stream record ---------------------------------------------------------

constexpr int CRITICAL_RETRIES_MOST = 3;  // a failed read is tried again at most this often
constexpr size_t STREAM_BUFFER_BYTES = 262144;
constexpr int PIPE_BYTES_WANTED = 1 << 20;  // as an unprivileged process may ask by default
static_assert(STREAM_BUFFER_BYTES >= UTF8_JUDGED_BYTES);
// Once a byte beyond ASCII has come through a pipe still undecided, the
// rest of what is judged is waited for this long at most.
constexpr uint64_t JUDGE_WAIT_MOST_US = 250000;
constexpr ssize_t PIPE_PAUSED = -2;  // read_pipe: nothing came before the deadline
// A file read to its end is looked at this often for what was added or
// whether it was replaced: four looks a second cost nothing measurable.
constexpr uint64_t CHANGE_LOOK_US = 250000;

// How a stream's bytes reach the program.
enum class stream_reading : uint8_t {
    undecided,  // ASCII so far: delivered as read, judged at the first byte beyond
    as_read,    // as read: ASCII or UTF-8, which the program's text is
    converted,  // converted into UTF-8 (host_jis.h)
};

struct host_stream {
    dos_stream stream;  // what the program reads; stream.machine points here
    int fd = -1;
    bool is_stdin = false;
    bool regular = false;     // a regular file: read as it is, rewound by seeking
    bool spooled = false;     // a pipe: what it gives is kept in the spool and read from there
    std::unique_ptr<spool_file> spool;  // in an unlinked temporary file
    uint64_t replay_at = 0;   // the next spool byte to deliver
    bool pipe_ended = false;
    bool spool_full = false;  // the pipe ended because the spool's disk took no more
    stream_reading reading = stream_reading::as_read;
    // While undecided, bytes read but not delivered yet: those from the first
    // byte that may begin a character beyond ASCII on (judge_from), at
    // buffer + held_at, to be judged by the next fill.
    size_t held_at = 0;
    size_t held_length = 0;
    std::unique_ptr<input_converter> converter;  // while converting
    // What the input was judged or chosen to be, once it is decided: a
    // copy of it is written to the terminal in UTF-8 from that.
    input_verdict read_as = input_verdict::utf8;
    std::unique_ptr<uint8_t[]> converted;        // what is delivered then: UTF-8
    uint8_t buffer[STREAM_BUFFER_BYTES];         // the input's bytes as read by the program
    file_readahead ahead;  // a big regular file's bytes, read on a thread of their own

    // A regular file whose size reads 0 while it gives bytes (one of procfs or
    // sysfs, made as it is read) has no size to be judged by: it is read to
    // its end as a stream is, and never taken for a file that shrank or grew.
    bool size_looked_at = false;  // its size was looked at after its first bytes
    bool sizeless = false;
    // A regular file read to its end is looked at for a change (stream_changed).
    std::string path;           // a named file's real path, to find a file put in its place
    uint64_t next_look_us = 0;  // the next look is not before then
};

struct streams_rec {
    std::unique_ptr<host_stream> standard_input;
    const char* open_error = "";  // why the last stream_open failed, strerror's text
    int waiting_input_fd = -1;    // a pipe found with nothing to give, for the next halt
    readahead_pacing read_ahead;  // which regular files are read ahead, and how
    std::vector<host_stream*> named_streams;  // opened and not closed yet
};
streams_rec streams;

host_stream* machine_of(dos_stream* stream) {
    return static_cast<host_stream*>(stream->machine);
}

// What the critical-error handler says about a failed read: true to try again.
bool retry_after_error(int* attempts) {
    const int answer = dos_critical_answer();
    if (answer == CRITICAL_ABORT) program_abort();
    return answer == CRITICAL_RETRY && ++*attempts <= CRITICAL_RETRIES_MOST;
}

// A read of the program's own; `attempts` is how many the critical-error
// handler has already been asked to retry.
ssize_t read_file(int fd, uint8_t* buffer, size_t room, int attempts = 0) {
    for (;;) {
        ssize_t n = read(fd, buffer, room);
        if (n >= 0) return n;
        if (errno == EINTR || errno == EAGAIN) continue;
        if (!retry_after_error(&attempts)) return -1;
    }
}

// ---- A big file, read ahead ------------------------------------------------------

// Where the program stands in a regular file: the end of what it was given.
off_t read_position(host_stream* h) {
    if (h->ahead.running()) return static_cast<off_t>(h->ahead.taken_to());
    return lseek(h->fd, 0, SEEK_CUR);
}

// The read-ahead ends, and the descriptor's offset is where the program
// stands, for the reads it makes by itself from there.
void stop_reading_ahead(host_stream* h) {
    if (!h->ahead.running()) return;
    h->ahead.stop();
    lseek(h->fd, static_cast<off_t>(h->ahead.taken_to()), SEEK_SET);
}

// True when the file is read ahead: it runs, or it is started now, where
// enough of the file is still to come for a thread to be worth its start.
bool reading_ahead(host_stream* h) {
    if (h->ahead.running()) return true;
    struct stat status {};
    const off_t at = lseek(h->fd, 0, SEEK_CUR);
    if (at < 0 || static_cast<uint64_t>(at) < streams.read_ahead.program_reads_first ||
        fstat(h->fd, &status) != 0) {
        return false;
    }
    const uint64_t rest = status.st_size > at ? static_cast<uint64_t>(status.st_size - at) : 0;
    if (rest < streams.read_ahead.least_bytes) return false;
    // A converted input is converted on the thread too, beside the program's
    // building of lines.
    input_converter* converter = nullptr;
    if (h->reading == stream_reading::converted) {
        converter = h->converter.get();
        converter->fill_tables();
    }
    return h->ahead.start(h->fd, static_cast<uint64_t>(at), streams.read_ahead, converter);
}

// Looked at once the file has given bytes: a file being written that was
// empty when opened has a size by then.
void note_sizeless(host_stream* h) {
    h->size_looked_at = true;
    struct stat status {};
    h->sizeless = fstat(h->fd, &status) == 0 && status.st_size == 0;
}

// A regular file's next bytes, at most `room`: where the read-ahead left
// them, else read into `into`; *bytes says where they are, *converted
// whether the thread converted them already. A read of the
// thread's that failed is answered here, as one of the program's own: the
// critical-error handler is asked, and a retry is a read of the program's.
ssize_t read_regular(host_stream* h, uint8_t* into, size_t room, const uint8_t** bytes,
                     bool* converted) {
    *bytes = into;
    *converted = false;
    if (!reading_ahead(h)) {
        const ssize_t n = read_file(h->fd, into, room);
        if (n > 0 && !h->size_looked_at) note_sizeless(h);
        return n;
    }
    const ssize_t n = h->ahead.take(bytes, room);
    *converted = n > 0 && h->ahead.converts();
    if (n > 0) return n;
    const int error = errno;
    stop_reading_ahead(h);
    *bytes = into;
    if (n == 0) return 0;
    errno = error;
    int attempts = 0;
    if (!retry_after_error(&attempts)) return -1;
    return read_file(h->fd, into, room, attempts);
}

// ---- Filling from the spool, the pipe or the file -----------------------------------

// A spooled pipe's next bytes from the spool, as its thread keeps them;
// PIPE_PAUSED when none came by deadline_us (0: no limit). Meanwhile the
// terminal is served. When the spool's disk is full, the pipe ends with
// what the spool holds, so that a reload reads the same text as the first
// reading did.
ssize_t read_spool(host_stream* h, uint8_t* into, size_t room, uint64_t deadline_us) {
    spool_file& spool = *h->spool;
    for (;;) {
        spool.take_wake();
        const bool ended = spool.ended();  // looked at first: the size is then whole
        const uint64_t kept = spool.size();
        if (h->replay_at < kept) {
            room = static_cast<size_t>(std::min<uint64_t>(room, kept - h->replay_at));
            ssize_t n = pread(spool.readable_fd(), into, room, static_cast<off_t>(h->replay_at));
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) h->replay_at += static_cast<uint64_t>(n);
            spool.read_to(h->replay_at);
            return n;
        }
        if (ended) {
            h->pipe_ended = true;
            h->spool_full = spool.cut_short();
            return 0;
        }
        if (deadline_us != 0 && host_now_us() >= deadline_us) return PIPE_PAUSED;
        events_wait(wait_reason::file, deadline_us, spool.wake_fd());
    }
}

// The spool's thread starts at the first read, or at the first look whether
// one would wait, so that a copy of the input made before
// (copy_input_to_output) reads the pipe alone.
void start_spooling(host_stream* h) {
    if (h->spooled && !h->spool->filling() && !h->spool->ended() && !h->spool->fill_from(h->fd)) {
        h->spooled = false;  // no thread: the pipe is read as it comes, and kept nowhere
        h->spool.reset();
    }
}

// A pipe gives what it has when it has it; meanwhile the terminal is served.
// PIPE_PAUSED when nothing came by deadline_us (0: no limit).
ssize_t read_pipe(host_stream* h, uint8_t* into, size_t room, uint64_t deadline_us) {
    for (;;) {
        pollfd p{h->fd, POLLIN, 0};
        int ready = poll(&p, 1, 0);
        if (ready > 0) break;
        if (ready < 0 && errno != EINTR) break;
        if (deadline_us != 0 && host_now_us() >= deadline_us) return PIPE_PAUSED;
        events_wait(wait_reason::file, deadline_us, h->fd);
    }
    ssize_t n = read_file(h->fd, into, room);
    if (n <= 0) h->pipe_ended = true;
    return n;
}

// The input's next bytes, at most `room`; for a pipe, PIPE_PAUSED when none
// came by deadline_us.
ssize_t fill_into(host_stream* h, uint8_t* into, size_t room, uint64_t deadline_us) {
    start_spooling(h);
    if (h->spooled) return read_spool(h, into, room, deadline_us);
    if (h->pipe_ended) return 0;
    if (!h->regular) return read_pipe(h, into, room, deadline_us);
    // Undecided, the stream has no converter: a thread's bytes are as read.
    const uint8_t* bytes = into;
    bool converted;
    const ssize_t n = read_regular(h, into, room, &bytes, &converted);
    if (n > 0 && bytes != into) std::memcpy(into, bytes, static_cast<size_t>(n));
    return n;
}

// The input's next bytes, as many as come at once, where they lie (*bytes):
// a file read ahead hands out the thread's, every other input is read into
// the stream's buffer. *converted: the thread converted them already.
ssize_t fill_buffer(host_stream* h, const uint8_t** bytes, bool* converted) {
    *converted = false;
    if (h->regular) return read_regular(h, h->buffer, sizeof h->buffer, bytes, converted);
    *bytes = h->buffer;
    return fill_into(h, h->buffer, sizeof h->buffer, 0);
}

// ---- How a stream is read ------------------------------------------------------------

// On the UTF-8 code page what is no UTF-8 is converted; on the DOS code
// page the program's text is the code page's, and the input is read as it
// is.
void start_reading(host_stream* h, input_verdict verdict) {
    h->read_as = verdict;
    h->converter = host_text_is_utf8() ? converter_for(verdict, video_charset()) : nullptr;
    if (!h->converter) {
        h->reading = stream_reading::as_read;
        return;
    }
    h->reading = stream_reading::converted;
    h->converted =
        std::make_unique<uint8_t[]>(CONVERT_GROWTH * sizeof h->buffer + UTF8_CONVERT_SLACK);
    // A read-ahead begun while the input was still ASCII starts again where
    // the program stands (the bytes judged lie in the stream's buffer), so
    // that the rest is converted on its thread.
    stop_reading_ahead(h);
}

// ASCII that only began like a designation stays undecided: what comes
// later is judged when it comes.
void read_as_judged(host_stream* h, const uint8_t* start, size_t length, judged_part part) {
    input_verdict verdict = judge_input(start, length, part);
    if (verdict != input_verdict::ascii) start_reading(h, verdict);
}

// Files and pipes alike are judged where their first byte beyond ASCII
// comes: all ASCII before it reads the same either way.
void choose_reading(host_stream* h) {
    switch (input_code_from_environment()) {
        case input_code::raw:
            return start_reading(h, input_verdict::other);
        case input_code::utf8:
            return start_reading(h, input_verdict::utf8);
        case input_code::eucjp:
            return start_reading(h, input_verdict::eucjp);
        case input_code::iso2022jp:
            return start_reading(h, input_verdict::iso2022jp);
        case input_code::automatic:
            h->reading = stream_reading::undecided;
            return;
    }
}

// Reads while the input is still ASCII, which every reading delivers alike,
// where the bytes lie (*bytes). A fill that meets a byte beyond ASCII
// delivers the ASCII before it and holds the rest in the buffer; the next
// moves that to the buffer's start, gathers what is judged there (as far as
// it comes soon from a pipe) and judges it.
ssize_t fill_undecided(host_stream* h, const uint8_t** bytes) {
    const uint8_t* start = h->buffer;
    size_t n = 0;
    if (h->held_length > 0) {
        std::memmove(h->buffer, h->buffer + h->held_at, h->held_length);
        n = h->held_length;
        h->held_length = 0;
    } else {
        bool converted;
        ssize_t got = fill_buffer(h, &start, &converted);
        if (got <= 0) {
            *bytes = h->buffer;
            return got;
        }
        n = static_cast<size_t>(got);
    }
    *bytes = start;
    size_t ascii = judge_from(start, n);
    if (ascii == n) return static_cast<ssize_t>(n);
    if (ascii > 0) {
        // Bytes of the read-ahead's are the thread's again at the next fill.
        h->held_at = start == h->buffer ? ascii : 0;
        h->held_length = n - ascii;
        if (start != h->buffer) std::memcpy(h->buffer, start + ascii, h->held_length);
        return static_cast<ssize_t>(ascii);
    }
    if (start != h->buffer) std::memcpy(h->buffer, start, n);
    *bytes = h->buffer;
    uint64_t deadline = host_now_us() + JUDGE_WAIT_MOST_US;
    bool ended = false;
    while (n < UTF8_JUDGED_BYTES) {
        ssize_t more = fill_into(h, h->buffer + n, UTF8_JUDGED_BYTES - n, deadline);
        if (more == PIPE_PAUSED) break;
        if (more <= 0) {
            ended = true;
            break;
        }
        n += static_cast<size_t>(more);
    }
    read_as_judged(h, h->buffer, n, ended ? judged_part::whole : judged_part::start);
    return static_cast<ssize_t>(n);
}

std::unique_ptr<host_stream> make_stream(int fd, bool is_stdin) {
    auto h = std::make_unique<host_stream>();
    h->fd = fd;
    h->is_stdin = is_stdin;
    h->stream = dos_stream{h->buffer, h->buffer, false, h.get()};
    struct stat status {};
    h->regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (!h->regular) {
        const int spool_fd = open_temporary_file("tavo-spool");
        h->spooled = spool_fd >= 0;
        if (h->spooled) h->spool = std::make_unique<spool_file>(spool_fd);
        // A roomier pipe lets the writer run on while the store is built:
        // fewer wake-ups on both sides. Where it is refused, it stays as it is.
        if (S_ISFIFO(status.st_mode)) (void)fcntl(fd, F_SETPIPE_SZ, PIPE_BYTES_WANTED);
    }
    choose_reading(h.get());
    return h;
}

}  // namespace

// ---- Opening and closing -----------------------------------------------------------

namespace {

// The open failed for this errno; stream_open_error gives its text.
int open_failed(int error) {
    streams.open_error = std::strerror(error);
    return -1;
}

// A named file opened for reading by its real bytes; -1 when it cannot be
// opened or is a directory.
int open_named(const char* name) {
    if (name == nullptr || *name == 0) return open_failed(ENOENT);
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    // A FIFO opens when its writer comes; a signal that ends the program
    // while it waits is answered now, not lost in the selector that follows.
    const int open_error = errno;
    if (fd < 0 && open_error == EINTR) events_poll();
    if (fd < 0) return open_failed(open_error);
    struct stat status {};
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        close(fd);
        return open_failed(error);
    }
    return fd;
}

}  // namespace

dos_stream* stream_open(const char* name) {
    int fd = open_named(name);
    if (fd < 0) return nullptr;
    host_stream* h = make_stream(fd, false).release();
    streams.named_streams.push_back(h);
    // Made absolute now: the current directory may change while it is shown.
    h->path = name;
    char directory[PATH_MAX];
    if (h->path[0] != '/' && getcwd(directory, sizeof directory) != nullptr) {
        h->path = std::string(directory) + "/" + h->path;
    }
    return &h->stream;
}

const char* stream_open_error() {
    return streams.open_error;
}

dos_stream* stream_stdin() {
    if (!streams.standard_input) streams.standard_input = make_stream(0, true);
    return &streams.standard_input->stream;
}

bool stdin_is_file() {
    struct stat status {};
    if (fstat(0, &status) != 0) return false;
    return S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

void stream_close(dos_stream* stream) {
    host_stream* h = machine_of(stream);
    if (h->is_stdin) return;
    std::erase(streams.named_streams, h);
    h->ahead.stop();
    if (h->spool) h->spool->stop();  // no thread reads the descriptor once it is closed
    close(h->fd);
    delete h;
}

// ---- Reading ---------------------------------------------------------------------------

int stream_fill(dos_stream* stream) {
    host_stream* h = machine_of(stream);
    for (;;) {
        const uint8_t* read = h->buffer;
        bool converted = false;
        ssize_t n = h->reading == stream_reading::undecided ? fill_undecided(h, &read)
                                                            : fill_buffer(h, &read, &converted);
        const uint8_t* bytes = read;
        size_t length = n > 0 ? static_cast<size_t>(n) : 0;
        if (h->reading == stream_reading::converted && !converted) {
            bytes = h->converted.get();
            length = n > 0 ? h->converter->convert(read, length, h->converted.get())
                           : h->converter->finish(h->converted.get());
            // Only the start of a character, or a designation: read on.
            if (length == 0 && n > 0) continue;
        }
        if (length == 0) {
            stream->at_end = true;
            stream->next = stream->end = h->buffer;
            return -1;
        }
        stream->next = bytes + 1;
        stream->end = bytes + length;
        return bytes[0];
    }
}

bool stream_would_wait(dos_stream* stream) {
    host_stream* h = machine_of(stream);
    if (stream->next < stream->end || stream->at_end || h->regular || h->pipe_ended) return false;
    // Bytes held to be judged are delivered after a short wait at most.
    if (h->held_length > 0) return false;
    start_spooling(h);
    if (h->spooled) {
        // Quiet first: what the thread keeps after the look wakes the halt.
        h->spool->take_wake();
        if (!h->spool->filling() || h->replay_at < h->spool->size()) return false;
        streams.waiting_input_fd = h->spool->wake_fd();
        return true;
    }
    pollfd p{h->fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 0) return false;  // readable, hung up or failed: a read answers now
    streams.waiting_input_fd = h->fd;
    return true;
}

// A regular file is read to its end while the user is idle; any other
// input only until the store is past the memory cap.
bool stream_idle_reading_ends(dos_stream* stream) {
    return !machine_of(stream)->regular && memory_past_cap();
}

void dos_set_read_ahead(readahead_pacing pacing) {
    streams.read_ahead = pacing;
}

int dos_take_waiting_input_fd() {
    return std::exchange(streams.waiting_input_fd, -1);
}

bool stream_double_cells(const dos_stream* stream) {
    const host_stream* h = static_cast<const host_stream*>(stream->machine);
    return h->reading == stream_reading::converted && h->converter->double_cells();
}

bool stream_cut_short(const dos_stream* stream) {
    return static_cast<const host_stream*>(stream->machine)->spool_full;
}

// ---- A file that grows or is replaced ---------------------------------------------------

namespace {

// True when the stream's name now names another regular file than the one
// read: a log put aside and begun anew under its name.
bool name_replaced(const host_stream* h) {
    if (h->path.empty()) return false;
    struct stat named {};
    struct stat read_now {};
    if (stat(h->path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
    if (fstat(h->fd, &read_now) != 0) return false;
    return named.st_dev != read_now.st_dev || named.st_ino != read_now.st_ino;
}

}  // namespace

stream_change stream_changed(dos_stream* stream) {
    host_stream* h = machine_of(stream);
    if (!h->regular || h->sizeless) return stream_change::none;
    const uint64_t now = host_now_us();
    if (now < h->next_look_us) {
        events_wake_by(h->next_look_us);
        return stream_change::none;
    }
    h->next_look_us = now + CHANGE_LOOK_US;
    events_wake_by(h->next_look_us);
    struct stat status {};
    const off_t read_to = read_position(h);
    if (fstat(h->fd, &status) != 0 || read_to < 0) return stream_change::none;
    if (status.st_size < read_to || name_replaced(h)) return stream_change::replaced;
    if (status.st_size == read_to) return stream_change::none;
    stream->at_end = false;
    return stream_change::grown;
}

void stream_rewind(dos_stream* stream) {
    host_stream* h = machine_of(stream);
    stop_reading_ahead(h);
    if (int fd = name_replaced(h) ? open(h->path.c_str(), O_RDONLY | O_CLOEXEC) : -1; fd >= 0) {
        close(h->fd);
        h->fd = fd;
        h->size_looked_at = false;
        h->sizeless = false;
        // The new file is judged afresh, as the first was.
        h->converter.reset();
        h->converted.reset();
        h->read_as = input_verdict::utf8;
        choose_reading(h);
    }
    if (h->spooled) {
        h->replay_at = 0;
    } else {
        lseek(h->fd, 0, SEEK_SET);
    }
    if (h->converter) h->converter->reset();
    h->held_length = 0;
    stream->next = stream->end = h->buffer;
    stream->at_end = false;
}

uint32_t stream_size(dos_stream* stream) {
    struct stat status {};
    if (fstat(machine_of(stream)->fd, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
    return static_cast<uint32_t>(std::min<off_t>(status.st_size, 0xFFFFFFFF));
}

// ---- Copies to standard output ----------------------------------------------------------

namespace {

// Everything the descriptor gives, to standard output, until its end or
// until the reader goes.
void copy_to_standard_output(int fd) {
    signal(SIGPIPE, SIG_IGN);
    static uint8_t buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        ssize_t done = 0;
        while (done < n) {
            ssize_t written = write(1, buffer + done, static_cast<size_t>(n - done));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;
            done += written;
        }
    }
}

// Bytes of fd from `at` (or, for -1, from where it stands) to its end, to
// standard output as the terminal takes text: first in the form that shows
// what the screen shows (copy_form), then in the program's.
constexpr size_t COPY_PIECE = 65536;
uint8_t formed[COPY_FORM_GROWTH * COPY_PIECE + COPY_FORM_SLACK];
uint8_t copy_out[OUTPUT_FILTER_GROWTH * COPY_PIECE + OUTPUT_FILTER_SLACK];

struct copy_rec {
    copy_form form;
    output_filter filter;
    void* state;
};

void write_in_program_form(copy_rec& copy, const uint8_t* in, size_t length) {
    const size_t n = copy.filter(copy.state, in, length, copy_out);
    events_write_text(1, reinterpret_cast<const char*>(copy_out), n);
}

// A piece of the input, or its end (null).
void write_filtered(copy_rec& copy, const uint8_t* in, size_t length) {
    const size_t n =
        in != nullptr ? copy.form.convert(in, length, formed) : copy.form.finish(formed);
    for (size_t at = 0; at < n; at += COPY_PIECE) {
        write_in_program_form(copy, formed + at, std::min(COPY_PIECE, n - at));
    }
    if (in == nullptr) write_in_program_form(copy, nullptr, 0);
}

void copy_as_text(int fd, int64_t at, copy_rec& copy) {
    static uint8_t buffer[COPY_PIECE];
    for (;;) {
        ssize_t n = at < 0 ? read(fd, buffer, sizeof buffer) : pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        write_filtered(copy, buffer, static_cast<size_t>(n));
        if (at >= 0) at += n;
    }
}

}  // namespace

void stream_copy_to_output(dos_stream* stream, output_filter filter, void* state) {
    host_stream* h = machine_of(stream);
    copy_rec copy{copy_form(h->read_as, video_charset()), filter, state};
    if (h->spooled) {
        // The thread leaves the pipe where it stands; the rest is read here.
        h->spool->stop();
        copy_as_text(h->spool->readable_fd(), 0, copy);
        if (!h->pipe_ended && !h->spool->cut_short()) copy_as_text(h->fd, -1, copy);
    } else {
        copy_as_text(h->fd, h->regular ? 0 : -1, copy);
    }
    write_filtered(copy, nullptr, 0);
}

int copy_input_to_output(const char* name) {
    int fd = name == nullptr ? 0 : open_named(name);
    if (fd < 0) return -1;
    copy_to_standard_output(fd);
    if (fd != 0) close(fd);
    return 0;
}

// ---- The machine's start and end ----------------------------------------------------------

namespace {

// No thread reads an input on while the program ends.
void stop_reading_on(host_stream* h) {
    h->ahead.stop();
    if (h->spool) h->spool->stop();
}

}  // namespace

void streams_start() {
    streams.standard_input.reset();
    streams.waiting_input_fd = -1;
    streams.read_ahead = readahead_pacing{};
}

void streams_stop_threads() {
    for (host_stream* h : streams.named_streams) stop_reading_on(h);
    if (streams.standard_input) stop_reading_on(streams.standard_input.get());
}
