// DOS and its run time on the host: streams over POSIX files, one drive C:
// that is the root of the file system, find first/next over long names, the
// shell as command interpreter, the environment and the program's end.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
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
#include "platform/host/host_thread.h"
#include "platform/host/host_utf8.h"

extern char** environ;

namespace {

// ---- Sizes -------------------------------------------------------------------

constexpr uint16_t HOST_PATH_BYTES = PATH_STORAGE;
constexpr uint16_t HOST_NAME_BYTES = NAME_STORAGE;
constexpr uint16_t HOST_COMMAND_LINE_BYTES = PATH_STORAGE;

constexpr uint8_t DRIVE_C = 2;
constexpr uint8_t DRIVE_COUNT = 3;  // A: and B: exist in name only
constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_PATH_NOT_FOUND = 3;
constexpr int ERROR_TOO_LONG = 7;
constexpr int ERROR_BAD_FORMAT = 8;
constexpr int ERROR_NO_MEMORY = 12;
constexpr int ERROR_INVALID_DRIVE = 15;
constexpr int ERROR_NO_MORE_FILES = 18;
constexpr int CRITICAL_RETRY = 1;
constexpr int CRITICAL_ABORT = 2;
constexpr int CRITICAL_RETRIES_MOST = 3;

// The lead bytes of Shift-JIS in Japanese mode; none in US mode.
constexpr uint8_t SHIFT_JIS_RANGES[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
constexpr uint8_t NO_RANGES[] = {0, 0};

// ---- Streams -------------------------------------------------------------------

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
    raw,        // as read
    converted,  // converted from UTF-8, EUC-JP or ISO-2022-JP into the code page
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
    stream_reading reading = stream_reading::raw;
    // While undecided, bytes read but not delivered yet: those from the first
    // byte that may begin a character beyond ASCII on (judge_from), at
    // buffer + held_at, to be judged by the next fill.
    size_t held_at = 0;
    size_t held_length = 0;
    std::unique_ptr<input_converter> converter;  // while converting
    input_verdict converted_from = input_verdict::other;  // while converting: what from
    std::unique_ptr<uint8_t[]> converted;        // what is delivered then: the code page's bytes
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

struct search_rec {
    uint32_t id;
    std::vector<find_data> entries;
};

struct dos_rec {
    std::unique_ptr<host_stream> standard_input;
    std::array<void (*)(), 32> exit_handlers{};
    uint8_t exit_handler_count = 0;
    critical_error_handler critical = nullptr;
    find_data* find_area = nullptr;
    std::vector<search_rec> searches;  // the last few searches, newest last
    uint32_t next_search_id = 1;
    const char* open_error = "";  // why the last stream_open failed, strerror's text
    int waiting_input_fd = -1;    // a pipe found with nothing to give, for the next halt
    readahead_pacing read_ahead;  // which regular files are read ahead, and how
    std::vector<host_stream*> named_streams;  // opened and not closed yet
};
dos_rec dos;

host_stream* machine_of(dos_stream* stream) {
    return static_cast<host_stream*>(stream->machine);
}

// What the critical-error handler says about a failed read: true to try again.
bool retry_after_error(int* attempts) {
    int answer = dos.critical != nullptr ? dos.critical() : 3;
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
    if (at < 0 || static_cast<uint64_t>(at) < dos.read_ahead.program_reads_first ||
        fstat(h->fd, &status) != 0) {
        return false;
    }
    const uint64_t rest = status.st_size > at ? static_cast<uint64_t>(status.st_size - at) : 0;
    if (rest < dos.read_ahead.least_bytes) return false;
    return h->ahead.start(h->fd, static_cast<uint64_t>(at), dos.read_ahead);
}

// Looked at once the file has given bytes: a file being written that was
// empty when opened has a size by then.
void note_sizeless(host_stream* h) {
    h->size_looked_at = true;
    struct stat status {};
    h->sizeless = fstat(h->fd, &status) == 0 && status.st_size == 0;
}

// A regular file's next bytes, at most `room`: where the read-ahead left
// them, else read into `into`; *bytes says where they are. A read of the
// thread's that failed is answered here, as one of the program's own: the
// critical-error handler is asked, and a retry is a read of the program's.
ssize_t read_regular(host_stream* h, uint8_t* into, size_t room, const uint8_t** bytes) {
    *bytes = into;
    if (!reading_ahead(h)) {
        const ssize_t n = read_file(h->fd, into, room);
        if (n > 0 && !h->size_looked_at) note_sizeless(h);
        return n;
    }
    const ssize_t n = h->ahead.take(bytes, room);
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

// ---- Reading ---------------------------------------------------------------------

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
    const uint8_t* bytes = into;
    const ssize_t n = read_regular(h, into, room, &bytes);
    if (n > 0 && bytes != into) std::memcpy(into, bytes, static_cast<size_t>(n));
    return n;
}

// The input's next bytes, as many as come at once, where they lie (*bytes):
// a file read ahead hands out the thread's, every other input is read into
// the stream's buffer.
ssize_t fill_buffer(host_stream* h, const uint8_t** bytes) {
    if (h->regular) return read_regular(h, h->buffer, sizeof h->buffer, bytes);
    *bytes = h->buffer;
    return fill_into(h, h->buffer, sizeof h->buffer, 0);
}

// ---- How a stream is read ------------------------------------------------------------

void start_reading(host_stream* h, input_verdict verdict) {
    h->converter = converter_for(verdict, video_charset());
    if (!h->converter) {
        h->reading = stream_reading::raw;
        return;
    }
    h->reading = stream_reading::converted;
    h->converted_from = verdict;
    h->converted = std::make_unique<uint8_t[]>(2 * sizeof h->buffer + UTF8_CONVERT_SLACK);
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
            return;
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
        ssize_t got = fill_buffer(h, &start);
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

// ---- Find first / next -------------------------------------------------------------

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The bytes of the character at p: in Japanese mode a lead byte and a trail
// byte after it are one. A name whose bytes are no Shift-JIS (one read raw)
// is taken byte by byte where they pair off into nothing.
size_t character_bytes(const char* p) {
    auto trail = static_cast<uint8_t>(p[1]);
    bool pair = video_charset() == display_charset::japanese &&
                is_shift_jis_lead(static_cast<uint8_t>(p[0])) && trail >= 0x40 && trail != 0x7F &&
                trail <= 0xFC;
    return pair ? 2 : 1;
}

bool same_character(const char* a, const char* b, size_t length) {
    if (length == 1) return lower(*a) == lower(*b);
    return a[0] == b[0] && a[1] == b[1];
}

// * and ? over the whole name, character by character, without regard to
// case; ? is one character, a double-byte one too.
bool wild_match(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != 0) {
        size_t length = character_bytes(name);
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?') {
            ++pattern;
            name += length;
        } else if (character_bytes(pattern) == length && same_character(pattern, name, length)) {
            pattern += length;
            name += length;
        } else if (star != nullptr) {
            pattern = star + 1;
            resume += character_bytes(resume);
            name = resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

// As DOS: a pattern ending in ".*" also takes names without an extension.
bool name_matches(const std::string& pattern, const std::string& name) {
    if (wild_match(pattern.c_str(), name.c_str())) return true;
    size_t length = pattern.size();
    if (length >= 2 && pattern.compare(length - 2, 2, ".*") == 0 &&
        name.find('.') == std::string::npos) {
        return wild_match(pattern.substr(0, length - 2).c_str(), name.c_str());
    }
    return false;
}

void dos_time(time_t when, uint16_t* time_field, uint16_t* date_field) {
    tm local{};
    localtime_r(&when, &local);
    int year = local.tm_year + 1900 - 1980;
    if (year < 0) year = 0;
    *time_field = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    *date_field = static_cast<uint16_t>(year << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

bool is_dot_entry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Compares two names character by character, the letters of single bytes
// without regard to case.
int folded_compare(const char* a, const char* b) {
    while (*a != 0 && *b != 0) {
        size_t length = character_bytes(a);
        if (length != character_bytes(b) || !same_character(a, b, length)) break;
        a += length;
        b += length;
    }
    return static_cast<uint8_t>(lower(*a)) - static_cast<uint8_t>(lower(*b));
}

bool entry_before(const find_data& a, const find_data& b) {
    bool a_dots = is_dot_entry(a.name), b_dots = is_dot_entry(b.name);
    if (a_dots != b_dots) return a_dots;
    int folded = folded_compare(a.name, b.name);
    return folded != 0 ? folded < 0 : std::strcmp(a.name, b.name) < 0;
}

// The entry's data; its name is the one shown.
bool describe_entry(int directory_fd, const char* name, const std::string& shown,
                    find_data* entry) {
    struct stat status {};
    if (fstatat(directory_fd, name, &status, 0) != 0 &&
        fstatat(directory_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    *entry = find_data{};
    uint8_t attribute = 0;
    if (S_ISDIR(status.st_mode)) {
        attribute |= ATTR_DIRECTORY;
    } else if (S_ISREG(status.st_mode)) {
        attribute |= ATTR_ARCHIVE;
    } else {
        attribute |= ATTR_SYSTEM;
    }
    if (name[0] == '.' && !is_dot_entry(name)) attribute |= ATTR_HIDDEN;
    if (faccessat(directory_fd, name, W_OK, AT_EACCESS) != 0) attribute |= ATTR_READ_ONLY;
    entry->attribute = attribute;
    entry->size = static_cast<uint32_t>(std::min<off_t>(status.st_size, 0xFFFFFFFF));
    dos_time(status.st_mtime, &entry->time, &entry->date);
    size_t length = std::min<size_t>(shown.size(), HOST_NAME_BYTES - 1);
    std::memcpy(entry->name, shown.data(), length);
    entry->name[length] = 0;
    return true;
}

// The search number and the next entry's index live in the find data area,
// as DOS keeps its own state there.
void record_position(find_data* area, uint32_t id, uint32_t index) {
    std::memcpy(area->reserved, &id, 4);
    std::memcpy(area->reserved + 4, &index, 4);
}

int deliver_next(find_data* area) {
    uint32_t id, index;
    std::memcpy(&id, area->reserved, 4);
    std::memcpy(&index, area->reserved + 4, 4);
    for (const search_rec& search : dos.searches) {
        if (search.id != id) continue;
        if (index >= search.entries.size()) return ERROR_NO_MORE_FILES;
        *area = search.entries[index];
        record_position(area, id, index + 1);
        return 0;
    }
    return ERROR_NO_MORE_FILES;
}

// ---- The command interpreter -----------------------------------------------------------

// The command in a tail "/C command" (the switch character, C, the command);
// a tail without that is the command itself.
std::string command_of_tail(const char* tail) {
    while (*tail == ' ') ++tail;
    if (tail[0] == get_switch_char() && (tail[1] == 'C' || tail[1] == 'c') &&
        (tail[2] == ' ' || tail[2] == 0)) {
        tail += tail[2] == ' ' ? 3 : 2;
    }
    return tail;
}

int spawn_error(int error) {
    switch (error) {
        case ENOEXEC:
            return ERROR_BAD_FORMAT;
        case ENOMEM:
            return ERROR_NO_MEMORY;
        case E2BIG:
            return ERROR_TOO_LONG;
        default:
            return ERROR_FILE_NOT_FOUND;
    }
}

int run_child(const char* shell, const std::string& command) {
    std::vector<char*> arguments{const_cast<char*>(shell)};
    if (!command.empty()) {
        arguments.push_back(const_cast<char*>("-c"));
        arguments.push_back(const_cast<char*>(command.c_str()));
    }
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child reads the keyboard even when the pager reads a pipe.
    if (!isatty(0) && events_child_input_fd() >= 0)
        posix_spawn_file_actions_adddup2(&files, events_child_input_fd(), 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // As system() does: the keyboard's interrupt and quit are the child's.
    struct sigaction ignore {
    }, old_interrupt{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &old_interrupt);
    sigaction(SIGQUIT, &ignore, &old_quit);
    pid_t child = 0;
    int error = posix_spawn(&child, shell, &files, &attributes, arguments.data(), environ);
    if (error == 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return error == 0 ? 0 : spawn_error(error);
}

}  // namespace

// ---- Buffer sizes -------------------------------------------------------------------------

uint16_t path_buffer_bytes() {
    return HOST_PATH_BYTES;
}
uint16_t name_buffer_bytes() {
    return HOST_NAME_BYTES;
}
uint16_t command_line_bytes() {
    return HOST_COMMAND_LINE_BYTES;
}

// ---- Streams ----------------------------------------------------------------------------------

int stream_fill(dos_stream* stream) {
    host_stream* h = machine_of(stream);
    for (;;) {
        const uint8_t* read = h->buffer;
        ssize_t n = h->reading == stream_reading::undecided ? fill_undecided(h, &read)
                                                            : fill_buffer(h, &read);
        const uint8_t* bytes = read;
        size_t length = n > 0 ? static_cast<size_t>(n) : 0;
        if (h->reading == stream_reading::converted) {
            bytes = h->converted.get();
            length = n > 0 ? h->converter->convert(read, length, h->converted.get())
                           : h->converter->finish(h->converted.get());
            // Only the start of a character, or marks without a cell: read on.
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

namespace {

// The open failed for this errno; stream_open_error gives its text.
int open_failed(int error) {
    dos.open_error = std::strerror(error);
    return -1;
}

// A named file opened for reading by its real bytes; -1 when it cannot be
// opened or is a directory.
int open_named(const char* name) {
    if (name == nullptr || *name == 0) return open_failed(ENOENT);
    int fd = open(real_path(name).c_str(), O_RDONLY | O_CLOEXEC);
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

}  // namespace

dos_stream* stream_open(const char* name) {
    int fd = open_named(name);
    if (fd < 0) return nullptr;
    host_stream* h = make_stream(fd, false).release();
    dos.named_streams.push_back(h);
    // Made absolute now: the current directory may change while it is shown.
    h->path = real_path(name);
    char directory[PATH_MAX];
    if (h->path[0] != '/' && getcwd(directory, sizeof directory) != nullptr) {
        h->path = std::string(directory) + "/" + h->path;
    }
    return &h->stream;
}

const char* stream_open_error() {
    return dos.open_error;
}

dos_stream* stream_stdin() {
    if (!dos.standard_input) dos.standard_input = make_stream(0, true);
    return &dos.standard_input->stream;
}

bool stdin_is_file() {
    struct stat status {};
    if (fstat(0, &status) != 0) return false;
    return S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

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
        dos.waiting_input_fd = h->spool->wake_fd();
        return true;
    }
    pollfd p{h->fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 0) return false;  // readable, hung up or failed: a read answers now
    dos.waiting_input_fd = h->fd;
    return true;
}

// A regular file is read to its end while the user is idle; any other
// input only until the store is past the memory cap.
bool stream_idle_reading_ends(dos_stream* stream) {
    return !machine_of(stream)->regular && memory_past_cap();
}

void dos_set_read_ahead(readahead_pacing pacing) {
    dos.read_ahead = pacing;
}

int dos_take_waiting_input_fd() {
    return std::exchange(dos.waiting_input_fd, -1);
}

bool stream_cut_short(const dos_stream* stream) {
    return static_cast<const host_stream*>(stream->machine)->spool_full;
}

void stream_close(dos_stream* stream) {
    host_stream* h = machine_of(stream);
    if (h->is_stdin) return;
    std::erase(dos.named_streams, h);
    h->ahead.stop();
    if (h->spool) h->spool->stop();  // no thread reads the descriptor once it is closed
    close(h->fd);
    delete h;
}

namespace {

// The program's messages are in a code page, mostly the display's; the
// terminal, like the screen, shows UTF-8. Bytes that are no text of the
// code page (a name's own UTF-8, say) go out as they are.
// A message that is a word the user wrote (a name of the command line, say)
// goes out as it was written.
void write_message(int stream, display_charset charset, const char* text, size_t length) {
    std::string bytes(text, length);
    std::string utf8;
    if (const std::string* written = written_form(bytes)) {
        bytes = *written;
    } else if (code_page_to_utf8(charset, bytes, &utf8)) {
        bytes = std::move(utf8);
    }
    events_write_text(stream, bytes.data(), bytes.size());
}

}  // namespace

void write_stdout(const char* text, size_t length) {
    write_message(1, video_charset(), text, length);
}
void write_stderr(const char* text, size_t length) {
    write_message(2, video_charset(), text, length);
}
void write_stderr_japanese(const char* text, size_t length) {
    write_message(2, display_charset::japanese, text, length);
}

// ---- Drives and directories ---------------------------------------------------------------------

uint8_t get_current_drive() {
    return DRIVE_C;
}

uint8_t set_current_drive(uint8_t) {
    return DRIVE_COUNT;
}

int get_current_directory(uint8_t dos_drive, char* buffer) {
    if (dos_drive != 0 && dos_drive != DRIVE_C + 1) return ERROR_INVALID_DRIVE;
    char path[HOST_PATH_BYTES];
    if (getcwd(path, sizeof path) == nullptr) return ERROR_INVALID_DRIVE;
    const char* relative = path[0] == '/' ? path + 1 : path;
    if (std::strlen(relative) + 1 > static_cast<size_t>(HOST_PATH_BYTES - 3))
        return ERROR_INVALID_DRIVE;
    std::strcpy(buffer, relative);
    return 0;
}

int get_working_directory(char* buffer, uint16_t size) {
    return getcwd(buffer, size) != nullptr ? 0 : 1;
}

int change_directory(const char* path) {
    return chdir(real_path(path).c_str()) == 0 ? 0 : ERROR_PATH_NOT_FOUND;
}

int drive_is_fixed(uint8_t dos_drive) {
    return dos_drive == 0 || dos_drive == DRIVE_C + 1 ? 1 : -1;
}

// ---- Find first / next --------------------------------------------------------------------------

void set_find_data_area(find_data* area) {
    dos.find_area = area;
}

int find_first(const char* pattern, uint8_t attributes) {
    std::string text = pattern;
    size_t slash = text.rfind('/');
    std::string directory = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : text.substr(0, slash);
    std::string name_pattern = slash == std::string::npos ? text : text.substr(slash + 1);
    directory = real_path(directory);
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return ERROR_PATH_NOT_FOUND;
    bool root = directory == "/";
    std::vector<std::string> real_names;
    while (const dirent* entry = readdir(listing)) {
        if (!(root && is_dot_entry(entry->d_name))) real_names.emplace_back(entry->d_name);
    }
    // The pattern is matched with the names as the program is shown them.
    std::vector<std::string> shown = names_for_listing(directory, real_names, HOST_NAME_BYTES - 1);
    search_rec search{dos.next_search_id++, {}};
    uint8_t unwanted =
        static_cast<uint8_t>((ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY) & ~attributes);
    for (size_t i = 0; i < real_names.size(); ++i) {
        if (!name_matches(name_pattern, shown[i])) continue;
        find_data found;
        if (!describe_entry(dirfd(listing), real_names[i].c_str(), shown[i], &found)) continue;
        if ((found.attribute & unwanted) != 0) continue;
        search.entries.push_back(found);
    }
    closedir(listing);
    if (search.entries.empty()) return ERROR_FILE_NOT_FOUND;
    std::sort(search.entries.begin(), search.entries.end(), entry_before);
    if (dos.searches.size() >= 4) dos.searches.erase(dos.searches.begin());
    dos.searches.push_back(std::move(search));
    if (dos.find_area == nullptr) return ERROR_NO_MORE_FILES;
    record_position(dos.find_area, dos.searches.back().id, 0);
    return deliver_next(dos.find_area);
}

int find_next() {
    if (dos.find_area == nullptr) return ERROR_NO_MORE_FILES;
    return deliver_next(dos.find_area);
}

// ---- Path and command conventions ---------------------------------------------------------------

// POSIX paths with no drive letters, and a POSIX shell as the interpreter.
char path_separator() {
    return '/';
}
bool paths_have_drive_letters() {
    return false;
}
bool interpreter_is_posix_shell() {
    return true;
}
bool output_takes_a_copy() {
    return !events_shows_screen();
}

namespace {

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
    const input_verdict read_as =
        h->reading == stream_reading::converted ? h->converted_from : input_verdict::other;
    copy_rec copy{copy_form(read_as, video_charset()), filter, state};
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

// ---- Character set, switch character, options
// ----------------------------------------------------

const uint8_t* get_dbcs_ranges() {
    return video_charset() == display_charset::japanese ? SHIFT_JIS_RANGES : NO_RANGES;
}

char get_switch_char() {
    return '/';
}

// '/' begins an absolute path on the host, never an option.
bool begins_option(char c) {
    return c == '-';
}

// ---- The command interpreter
// ----------------------------------------------------------------------

int load_and_execute(const char*, const char* tail) {
    const char* shell = std::getenv("SHELL");
    if (shell == nullptr || *shell == 0) shell = "/bin/sh";
    std::string command = real_command_line(command_of_tail(tail));
    events_give_back();
    return run_child(shell, command);
}

// ---- Environment
// ----------------------------------------------------------------------------------

const char* get_env(const char* name) {
    return environment_for_program(name);
}

// ---- Program end
// ----------------------------------------------------------------------------------

int register_exit_handler(void (*handler)()) {
    if (dos.exit_handler_count == dos.exit_handlers.size()) return 1;
    dos.exit_handlers[dos.exit_handler_count++] = handler;
    return 0;
}

namespace {

// No thread reads an input on while the program ends.
void stop_reading_on(host_stream* h) {
    h->ahead.stop();
    if (h->spool) h->spool->stop();
}

void stop_every_read_ahead() {
    for (host_stream* h : dos.named_streams) stop_reading_on(h);
    if (dos.standard_input) stop_reading_on(dos.standard_input.get());
}

}  // namespace

void stop_host_threads() {
    stop_every_read_ahead();
    memory_stop_threads();
}

void program_exit(int code) {
    while (dos.exit_handler_count > 0) dos.exit_handlers[--dos.exit_handler_count]();
    stop_host_threads();
    events_give_back();
    std::exit(code);
}

void program_abort() {
    constexpr char MESSAGE[] = "\nAbnormal program termination\n";
    write_stderr(MESSAGE, sizeof MESSAGE - 1);
    stop_host_threads();
    events_give_back();
    std::exit(3);
}

void set_critical_error_handler(critical_error_handler handler) {
    dos.critical = handler;
}

// ---- The machine as a whole
// -----------------------------------------------------------------------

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
    memory_start(memory_cap);
    terminal_size terminal_is = events_terminal_size();
    screen_size size = screen_size_for_terminal(terminal_is.columns, terminal_is.rows);
    bios_data_start(size.columns, size.rows);
    video_start(charset, size);
    keyboard_start();
    names_start();
    dos.standard_input.reset();
    dos.exit_handler_count = 0;
    dos.critical = nullptr;
    dos.find_area = nullptr;
    dos.searches.clear();
    dos.waiting_input_fd = -1;
    dos.read_ahead = readahead_pacing{};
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
