// Running a program on the machine in a child process: the child builds the
// machine, runs the entry and, however the run ends, writes the machine's
// state into a pipe and leaves with _exit. The parent reads it back, and
// reports a child that dies or runs too long.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/dos.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_machine.h"

namespace {

// ---- The report's format: one list of fields, walked by a writer and a reader ----------
struct writer {
    std::string out;
    template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
    void operator()(const T& value) {
        // Values go out as raw bytes in the host's own size and order. The reader is the same
        // program on the other side of fork, so nothing needs converting.
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // A string is a 64-bit byte count followed by its bytes, so "AB" takes ten bytes.
    void operator()(const std::string& text) {
        (*this)(static_cast<uint64_t>(text.size()));
        out += text;
    }
    // No count is written, since N is part of the type on both sides.
    template <class T, size_t N>
    void operator()(const std::array<T, N>& items) {
        for (const T& item : items) (*this)(item);
    }
    template <class T>
    void operator()(const std::vector<T>& items) {
        (*this)(static_cast<uint64_t>(items.size()));
        for (const T& item : items) (*this)(item);
    }
};

// Takes values in the order the writer put them. Once a read fails, ok stays false and later reads
// change nothing, so one check after the last field is enough.
struct reader {
    const std::string& in;
    // Never passes in.size(), which keeps in.size() - at from wrapping below zero.
    size_t at = 0;
    bool ok = true;
    template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
    void operator()(T& value) {
        if (!ok || in.size() - at < sizeof value) {
            ok = false;
            return;
        }
        std::memcpy(&value, in.data() + at, sizeof value);
        at += sizeof value;
    }
    void operator()(std::string& text) {
        uint64_t size = 0;
        (*this)(size);
        // The size comes out of the pipe, so it is compared with the bytes left; at + size could
        // overflow for a huge value.
        if (!ok || size > in.size() - at) {
            ok = false;
            return;
        }
        text.assign(in, at, size);
        at += size;
    }
    template <class T, size_t N>
    void operator()(std::array<T, N>& items) {
        for (T& item : items) (*this)(item);
    }
    template <class T>
    void operator()(std::vector<T>& items) {
        uint64_t size = 0;
        (*this)(size);
        // An element takes at least one byte, so a count above the bytes left must be wrong. It is
        // refused before resize can ask for that much memory.
        if (!ok || size > in.size() - at) {
            ok = false;
            return;
        }
        items.resize(size);
        for (T& item : items) (*this)(item);
    }
};

// The order here is the format, and writer and reader both go through it, so a field added here is
// sent and read alike. The crash and child_stderr fields are absent because the parent fills them
// in.
template <class Archive, class Result>
void fields(Archive& a, Result& r) {
    a(r.end), a(r.waiting), a(r.exit_code), a(r.now_us);
    a(r.video_mode), a(r.dosv), a(r.columns), a(r.rows), a(r.real_rows), a(r.attrs);
    a(r.real_attrs), a(r.cursor_shape), a(r.cursor_row), a(r.cursor_column), a(r.palette);
    a(r.bells), a(r.video_scrolls), a(r.video_clears), a(r.video_refreshes);
    a(r.stderr_text), a(r.stdout_text);
    a(r.current_drive), a(r.current_directory_a), a(r.current_directory_c), a(r.commands_run);
    a(r.dos_blocks_allocated), a(r.dos_bytes_allocated), a(r.heap_blocks_allocated);
    a(r.heap_bytes_allocated), a(r.streams_open);
    a(r.int15_restored), a(r.keys_buffered), a(r.event_wait_running);
    a(r.ems_handles_open), a(r.ems_handle_names), a(r.faults), a(r.cells);
}

// ---- The child ----------------------------------------------------------------------------
int report_fd = -1;

// A pipe may take only part of the bytes, so the loop goes on from where write stopped. An error
// ends it silently, and the parent then finds the report cut short.
void write_all(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = write(fd, p, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        p += written;
        left -= static_cast<size_t>(written);
    }
}

// _exit runs no exit handlers and flushes no stdio buffers. Status 0 says nothing about the
// program's own result, which travels in the report as exit_code.
void report_and_leave(pc_end why, int exit_code) {
    const pc_run_result state = pc_snapshot(why, exit_code);
    writer w;
    fields(w, state);
    write_all(report_fd, w.out);
    _exit(0);
}

// DOS hands a program at most 126 characters of command tail, split at blanks.
void check_command_line(const std::vector<std::string>& argv) {
    size_t tail = 0;
    for (size_t i = 1; i < argv.size(); ++i) {
        // Each word counts with the blank before it: "/P" and "A.TXT" make 3 + 6 = 9.
        tail += 1 + argv[i].size();
        if (argv[i].find_first_of(" \t") != std::string::npos)
            pc::fault("argv word with a blank, which DOS cannot pass: " + argv[i]);
    }
    if (tail > 126) pc::fault("the command tail is longer than the 126 characters DOS passes");
}

[[noreturn]] void run_child(const pc_config& config, const std::vector<std::string>& argv,
                            pc_entry entry) {
    // Set before pc_start, so that an end during start-up is reported too.
    pc_set_end_handler(report_and_leave);
    pc_start(config);
    check_command_line(argv);
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    // The pointers are taken once words is complete; growing the vector afterwards could leave
    // them dangling.
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    const int result = entry(static_cast<int>(words.size()), pointers.data());
    // The run time calls exit with main's result: the exit handlers run.
    program_exit(result);
}

// ---- The parent ----------------------------------------------------------------------------
// Reads the report until the child closes the pipe; false when time ran out.
bool read_report(int fd, uint32_t timeout_ms, std::string& report) {
    using clock = std::chrono::steady_clock;
    // Fixed once on a clock that never steps back, so a child that keeps sending small pieces
    // cannot stretch its time.
    const clock::time_point deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    char buffer[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) return false;
        pollfd watch{fd, POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return false;
        // A hang-up wakes poll as well; read then drains what is left in the pipe and at last
        // returns 0.
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            report.append(buffer, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // End of file and a read error both count as finished. pc_run tells a whole report
            // from a partial one by parsing it.
            return true;
        }
    }
}

std::string read_whole_file(FILE* file) {
    std::string text;
    if (file == nullptr) return text;
    std::fflush(file);
    // The child wrote through the same open file and so moved the shared offset to the end of its
    // text.
    lseek(fileno(file), 0, SEEK_SET);
    char buffer[8192];
    ssize_t got;
    while ((got = read(fileno(file), buffer, sizeof buffer)) > 0) text.append(buffer, got);
    constexpr size_t KEEP = 64 * 1024;
    // Keeps the end, where the last messages stand: 100000 bytes become the last 65536 with "..."
    // and a newline in front.
    if (text.size() > KEEP) text = "...\n" + text.substr(text.size() - KEEP);
    return text;
}

std::string last_part(const std::string& text, size_t count) {
    return text.size() <= count ? text : "..." + text.substr(text.size() - count);
}

}  // namespace

pc_run_result pc_run(const pc_config& config, const std::vector<std::string>& argv, pc_entry entry,
                     uint32_t timeout_ms) {
    // Text still buffered at fork would be copied into the child and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        pc_run_result failed;
        failed.end = pc_end::crashed;
        failed.crash = std::string("pipe: ") + std::strerror(errno);
        return failed;
    }
    // Opened before fork so that both processes hold it. Unlike a pipe, a file never fills up and
    // blocks a child that writes much while the parent reads only the report.
    FILE* child_errors = std::tmpfile();
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        if (child_errors != nullptr) dup2(fileno(child_errors), 2);
        report_fd = pipe_fds[1];
        run_child(config, argv, entry);
    }
    // While the parent held this end open, read would never see the end of file.
    close(pipe_fds[1]);
    pc_run_result result;
    std::string report;
    const bool finished = child > 0 && read_report(pipe_fds[0], timeout_ms, report);
    close(pipe_fds[0]);
    // Must come before waitpid, which would otherwise wait for as long as the child runs.
    if (child > 0 && !finished) kill(child, SIGKILL);
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const std::string child_stderr = read_whole_file(child_errors);
    if (child_errors != nullptr) std::fclose(child_errors);

    reader r{report};
    // A short report leaves result half filled; the branches below replace it with a fresh one
    // before they describe the crash.
    if (finished && !report.empty()) fields(r, result);
    if (child < 0) {
        result = pc_run_result{};
        result.end = pc_end::crashed;
        result.crash = std::string("fork: ") + std::strerror(errno);
    } else if (!finished) {
        result = pc_run_result{};
        result.end = pc_end::timed_out;
        result.crash = "no end after " + std::to_string(timeout_ms) + " ms of real time; killed";
    } else if (report.empty() || !r.ok || r.at != report.size()) {
        result = pc_run_result{};
        result.end = pc_end::crashed;
        if (WIFSIGNALED(status)) {
            result.crash = "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                           strsignal(WTERMSIG(status)) + ")";
        } else {
            result.crash = "exited with status " + std::to_string(WEXITSTATUS(status)) +
                           " without reporting the machine's state";
        }
        if (!child_stderr.empty()) result.crash += "\n" + last_part(child_stderr, 4000);
    }
    // Set last, because the branches above may have reset the whole result.
    result.child_stderr = child_stderr;
    return result;
}
