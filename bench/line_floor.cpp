// The least this machine needs to hold a file's lines as a pager holds them:
// the file read in pieces of 256 KiB, and every display line written into
// memory never touched before, as a header of four bytes (width, flags, the
// distance back to the line before), the line's bytes and a zero byte. A
// row holds at most COLUMNS bytes, its LF among them (a pager shows the line
// end in a cell of its own); a longer line goes on in the next row, as a
// pager wraps it at the screen's width. The input's end takes a byte too, in
// the last row or, when that is full or the file ends with LF, in a row of
// its own. No display, no character set, no tabs or control characters, one
// thread: what is left is the reading, the finding of the line ends, the
// copying and the memory's first touch.
//
//     line_floor FILE [COLUMNS]   stores the rows; prints how many
//     line_floor --copy FILE      the same bytes copied from the read buffer
//                                 into fresh memory in one run, no rows
//     line_floor --bytes FILE     read() straight into fresh memory, 256 KiB
//                                 at a time, no buffer and no rows
//
// FILE "-" is standard input; a pipe there is given the 1 MiB a pager asks
// for, so that `cat FILE | line_floor --bytes -` is the floor of reading a
// file through a pipe.
//
// The two plain modes print the bytes stored. Between them and the rows,
// the cost of the lines themselves shows apart from the cost of the bytes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t READ_BYTES = 256 * 1024;
constexpr int PIPE_BYTES = 1 << 20;
// Fresh memory is mapped in pieces of this size, as it is wanted. A line's
// record never straddles two pieces: the tail of a piece too short for the
// next record stays unused.
constexpr size_t PIECE_BYTES = 64u << 20;
constexpr size_t HEADER_BYTES = 4;
constexpr uint8_t FLAG_LF = 1;         // the row's last byte is the line's LF
constexpr uint8_t FLAG_CONTINUED = 2;  // the file's line goes on in the next row
constexpr uint8_t FLAG_END = 4;        // the row's last byte marks the input's end
constexpr uint8_t END_MARK = 0x0D;

[[noreturn]] void fail(const char* what, const char* name) {
    std::fprintf(stderr, "line_floor: %s%s%s\n", what, name ? ": " : "", name ? name : "");
    std::exit(2);
}

uint8_t* fresh_piece() {
    void* piece = mmap(nullptr, PIECE_BYTES, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (piece == MAP_FAILED) fail("out of address space", nullptr);
    return static_cast<uint8_t*>(piece);
}

// Pieces are never given back: the process ends once the file is stored.
struct fresh_memory {
    uint8_t* at = fresh_piece();
    uint8_t* end = at + PIECE_BYTES;

    // Room for `bytes` in one run; true when it is in a new piece.
    bool room(size_t bytes) {
        if (static_cast<size_t>(end - at) >= bytes) return false;
        at = fresh_piece();
        end = at + PIECE_BYTES;
        return true;
    }
};

ssize_t read_some(int fd, uint8_t* into, size_t bytes, const char* name) {
    ssize_t n = read(fd, into, bytes);
    if (n < 0) fail("cannot read", name);
    return n;
}

uint64_t store_bytes_directly(int fd, const char* name) {
    fresh_memory memory;
    uint64_t stored = 0;
    for (;;) {
        memory.room(READ_BYTES);
        ssize_t n = read_some(fd, memory.at, READ_BYTES, name);
        if (n == 0) return stored;
        memory.at += n;
        stored += static_cast<uint64_t>(n);
    }
}

uint64_t store_bytes_copied(int fd, uint8_t* buffer, const char* name) {
    fresh_memory memory;
    uint64_t stored = 0;
    for (;;) {
        ssize_t n = read_some(fd, buffer, READ_BYTES, name);
        if (n == 0) return stored;
        const uint8_t* from = buffer;
        size_t left = static_cast<size_t>(n);
        while (left > 0) {
            memory.room(1);
            size_t part = static_cast<size_t>(memory.end - memory.at);
            if (part > left) part = left;
            std::memcpy(memory.at, from, part);
            memory.at += part;
            from += part;
            left -= part;
        }
        stored += static_cast<uint64_t>(n);
    }
}

// Copies a row's bytes: up to and including the first LF among the first
// `look` bytes, or all `look` of them when none is a LF; returns how many
// belong to the row and sets `ended` when a LF ended it. The C library's
// memchr and memcpy are vectorised: a loop that looks at the bytes and
// copies them in one pass, 16, 32 or 64 at a time, took no less time here.
inline size_t copy_row(uint8_t* to, const uint8_t* from, size_t look, bool& ended) {
    const auto* lf = static_cast<const uint8_t*>(std::memchr(from, '\n', look));
    ended = lf != nullptr;
    const size_t bytes = ended ? static_cast<size_t>(lf - from) + 1 : look;
    std::memcpy(to, from, bytes);
    return bytes;
}

// The store of rows. `line` is the record being filled: a row may begin in
// one read and end in the next.
struct line_store {
    fresh_memory memory;
    size_t columns;
    uint8_t* line = nullptr;
    uint8_t* before = nullptr;  // the record stored last, in the same piece
    size_t width = 0;
    uint64_t count = 0;

    explicit line_store(size_t cols) : columns(cols) { begin(); }

    void begin() {
        if (memory.room(HEADER_BYTES + columns + 1)) before = nullptr;
        line = memory.at;
        width = 0;
    }

    void finish(uint8_t flags) {
        const uint16_t back = before ? static_cast<uint16_t>(line - before) : 0;
        line[0] = static_cast<uint8_t>(width);
        line[1] = flags;
        std::memcpy(line + 2, &back, sizeof back);
        line[HEADER_BYTES + width] = 0;
        memory.at = line + HEADER_BYTES + width + 1;
        before = line;
        ++count;
        begin();
    }

    void store(const uint8_t* from, const uint8_t* to) {
        while (from < to) {
            const size_t room = columns - width;
            const size_t left = static_cast<size_t>(to - from);
            const size_t look = left < room ? left : room;
            bool ended;
            const size_t bytes = copy_row(line + HEADER_BYTES + width, from, look, ended);
            width += bytes;
            from += bytes;
            if (ended) {
                finish(FLAG_LF);
            } else if (look == room) {
                finish(FLAG_CONTINUED);
            } else {
                return;  // the row goes on in the next read
            }
        }
    }

    // A full row is finished at once, so that the mark always has room.
    void end() {
        line[HEADER_BYTES + width++] = END_MARK;
        finish(FLAG_END);
    }
};

uint64_t store_lines(int fd, uint8_t* buffer, size_t columns, const char* name) {
    line_store lines(columns);
    for (;;) {
        ssize_t n = read_some(fd, buffer, READ_BYTES, name);
        if (n == 0) break;
        lines.store(buffer, buffer + n);
    }
    lines.end();
    return lines.count;
}

}  // namespace

int main(int argc, char** argv) {
    enum { LINES, COPY, BYTES } mode = LINES;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--copy") == 0) mode = COPY, ++arg;
    else if (arg < argc && std::strcmp(argv[arg], "--bytes") == 0) mode = BYTES, ++arg;
    if (arg >= argc || argc - arg > (mode == LINES ? 2 : 1)) {
        std::fprintf(stderr, "usage: line_floor FILE [COLUMNS]\n"
                             "       line_floor --copy FILE\n"
                             "       line_floor --bytes FILE\n");
        return 2;
    }
    const char* name = argv[arg];
    size_t columns = 80;
    if (argc - arg == 2) {
        char* end = nullptr;
        long cols = std::strtol(argv[arg + 1], &end, 10);
        // The width is one byte of the header.
        if (*end != '\0' || cols < 1 || cols > 255) fail("COLUMNS is 1 to 255", argv[arg + 1]);
        columns = static_cast<size_t>(cols);
    }
    const bool standard_input = std::strcmp(name, "-") == 0;
    int fd = standard_input ? 0 : open(name, O_RDONLY);
    if (fd < 0) fail("cannot open", name);
    // Refused where the pipe cannot grow: it is read as it is.
    if (standard_input) (void)fcntl(fd, F_SETPIPE_SZ, PIPE_BYTES);
    static uint8_t buffer[READ_BYTES];
    uint64_t stored = mode == BYTES  ? store_bytes_directly(fd, name)
                      : mode == COPY ? store_bytes_copied(fd, buffer, name)
                                     : store_lines(fd, buffer, columns, name);
    std::printf("%llu\n", static_cast<unsigned long long>(stored));
    return 0;
}
