// What the host machine costs a terminal: the bytes the real pager writes
// for a one-line scroll and for a full repaint of an 80x25 screen, its CPU
// while idle, and the renderer's time for those two updates.
//
// The pager runs in a pseudo-terminal of 80x25; after each key the bytes it
// writes are counted until it has been quiet for a while.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/host_render.h"

namespace {

constexpr int QUIET_MS = 60;

// A line of text of 40 to 79 letters and blanks that no other line repeats,
// so that a repaint has to write nearly every cell afresh.
std::string sample_line(unsigned seed) {
    unsigned state = seed * 2654435761u + 12345u;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    std::string text;
    size_t length = 40 + next() % 40;
    while (text.size() < length) {
        unsigned r = next() % 32;
        text += r < 5 ? ' ' : static_cast<char>('a' + r % 26);
    }
    return text;
}

// The file the pager shows, made once and removed at the end.
struct sample_file_rec {
    std::string path = "/tmp/tavo-bench-" + std::to_string(getpid()) + ".txt";
    sample_file_rec() {
        std::ofstream out(path);
        for (unsigned i = 1; i <= 5000; ++i) out << sample_line(i) << '\n';
    }
    ~sample_file_rec() { unlink(path.c_str()); }
};

const std::string& sample_file() {
    static const sample_file_rec file;
    return file.path;
}

// The pager in a pseudo-terminal.
class pty_pager {
  public:
    explicit pty_pager(const std::string& file) {
        winsize size{25, 80, 0, 0};
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            setenv("TERM", "xterm-256color", 1);
            setenv("TAVOMODE", "us", 1);
            unsetenv("TAVO");
            execl(TAVO_BINARY, TAVO_BINARY, file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        drain();
    }
    ~pty_pager() {
        send("q");
        drain();
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, &status, 0);
        }
        close(master_);
    }
    pty_pager(const pty_pager&) = delete;
    pty_pager& operator=(const pty_pager&) = delete;

    void send(const char* keys) {
        ssize_t ignored = write(master_, keys, std::strlen(keys));
        (void)ignored;
    }
    // Reads what the pager writes until it has been quiet for QUIET_MS.
    size_t drain() {
        size_t total = 0;
        char buffer[65536];
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, QUIET_MS) <= 0) return total;
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) return total;
            total += static_cast<size_t>(n);
        }
    }
    // The pager's CPU time so far, in clock ticks.
    long cpu_ticks() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string field;
        long ticks = 0;
        for (int i = 1; i <= 15 && stat >> field; ++i) {
            if (i == 14 || i == 15) ticks += std::stol(field);
        }
        return ticks;
    }

  private:
    pid_t pid_ = -1;
    int master_ = -1;
};

// ---- The real pager ----------------------------------------------------------------

void BM_PagerBytesPerLineScroll(benchmark::State& state) {
    pty_pager pager(sample_file());
    size_t bytes = 0;
    int64_t steps = 0;
    for (auto _ : state) {
        pager.send("j");
        bytes += pager.drain();
        ++steps;
    }
    state.counters["bytes_per_scroll"] = static_cast<double>(bytes) / static_cast<double>(steps);
}
BENCHMARK(BM_PagerBytesPerLineScroll)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_PagerBytesPerFullRepaint(benchmark::State& state) {
    pty_pager pager(sample_file());
    size_t bytes = 0;
    int64_t repaints = 0;
    for (auto _ : state) {
        pager.send("\x16");  // ^V: a window on, drawn afresh
        bytes += pager.drain();
        ++repaints;
    }
    state.counters["bytes_per_repaint"] =
        static_cast<double>(bytes) / static_cast<double>(repaints);
}
BENCHMARK(BM_PagerBytesPerFullRepaint)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_PagerIdleCpuOverTenSeconds(benchmark::State& state) {
    pty_pager pager(sample_file());
    for (auto _ : state) {
        long before = pager.cpu_ticks();
        sleep(10);
        long after = pager.cpu_ticks();
        state.counters["idle_cpu_ms"] = static_cast<double>(after - before) * 1000.0 /
                                        static_cast<double>(sysconf(_SC_CLK_TCK));
    }
}
BENCHMARK(BM_PagerIdleCpuOverTenSeconds)->Iterations(1)->Unit(benchmark::kSecond);

// ---- The renderer alone ------------------------------------------------------------------

struct screen_cells {
    std::vector<video_cell> cells = std::vector<video_cell>(80 * 25);
    void put_row(int row, int seed) {
        std::string text = sample_line(static_cast<unsigned>(seed));
        for (int c = 0; c < 80; ++c) {
            const uint8_t byte =
                c < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[c]) : ' ';
            cells[row * 80 + c] = byte_cell(byte, row == 24 ? 0x70 : 0x0F, cell_kind::dos_text);
        }
    }
    screen_image image() const { return screen_image{cells.data(), 80, 25, false, 0, 0}; }
};

void BM_RenderOneLineScroll(benchmark::State& state) {
    terminal_renderer renderer;
    renderer.set_terminal_size(80, 25);
    screen_cells screen;
    for (int row = 0; row < 25; ++row) screen.put_row(row, row);
    std::string out;
    renderer.render(screen.image(), out);
    int next = 25;
    size_t bytes = 0;
    for (auto _ : state) {
        out.clear();
        std::copy(screen.cells.begin() + 80, screen.cells.begin() + 24 * 80, screen.cells.begin());
        renderer.scroll(0, 23, 1, true, out);
        screen.put_row(23, next++);
        renderer.render(screen.image(), out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_scroll"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenderOneLineScroll);

void BM_RenderFullRepaint(benchmark::State& state) {
    terminal_renderer renderer;
    renderer.set_terminal_size(80, 25);
    screen_cells screen;
    std::string out;
    int first = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        out.clear();
        for (int row = 0; row < 25; ++row) screen.put_row(row, first + row);
        first += 24;
        renderer.render(screen.image(), out);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_repaint"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenderFullRepaint);

}  // namespace

BENCHMARK_MAIN();
