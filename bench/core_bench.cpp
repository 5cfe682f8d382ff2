// The core's hot paths on the emulated PC, in wall-clock time: building
// stored lines (bytes per second), walking the store (lines per second),
// matching stored lines (bytes per second) and drawing the window (cells
// per second).
//
// The PC charges virtual time for every service it gives; that clock is of no
// concern here, but its bookkeeping runs on the same CPU. Each benchmark that
// leans on a service says in its counters how often it asked for one, so that
// the machine's share can be told from the core's (`perf record` on this
// program shows the split by function; see bench/README.md).
//
// Run: build/<dir>/bench/core_bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/text_window.h"
#include "harness/machine_start.h"
#include "platform/dos.h"
#include "platform/pc/pc_machine.h"
#include "screen/draw.h"
#include "screen/output.h"
#include "screen/scroll.h"
#include "screen/video_setup.h"
#include "start/search.h"
#include "text/file_record.h"
#include "start/idle_loader.h"
#include "text/marks.h"
#include "text/page_pool.h"
#include "text/text_store.h"

namespace {

// ---- Inputs --------------------------------------------------------------------------

// Inputs are about this size: large enough that a run is mostly the steady
// state, small enough that the PC's EMS holds the store many times over.
constexpr size_t INPUT_BYTES = 1 << 20;
constexpr uint16_t EMS_PAGES = 2048;  // 32 MiB of expanded memory

// A small, fixed generator, so that every run measures the same text.
struct pseudo_random {
    uint32_t state;
    uint32_t next() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

constexpr const char* WORDS[] = {"the",  "of",     "request", "done", "GET",  "user",
                                 "id=",  "status", "200",     "in",   "ms",   "cache",
                                 "miss", "worker", "path",    "/api", "item", "ok"};

// Log lines of 60 to 79 characters and an LF: all fit one stored line of 80.
std::string ascii_log() {
    pseudo_random random{1};
    std::string text;
    while (text.size() < INPUT_BYTES) {
        size_t length = 60 + random.below(20);
        std::string line = "2024-05-17 12:34:56.789 INFO w07 ";
        while (line.size() < length) {
            line += WORDS[random.below(std::size(WORDS))];
            line += ' ';
        }
        line.resize(length);
        text += line + '\n';
    }
    return text;
}

// Shift-JIS prose: kanji and kana (two bytes each), half-width katakana and
// ASCII words, in lines of 20 to 60 characters with CR LF, some of them wider
// than the window.
std::string shift_jis_text() {
    pseudo_random random{2};
    std::string text;
    while (text.size() < INPUT_BYTES) {
        size_t characters = 20 + random.below(41);
        for (size_t i = 0; i < characters; ++i) {
            uint32_t kind = random.below(10);
            if (kind < 6) {  // kanji, first level: lead 88h-9Fh, trail 40h-7Eh or 80h-FCh
                text += static_cast<char>(0x88 + random.below(0x18));
                uint32_t trail = 0x40 + random.below(0xBC);
                text += static_cast<char>(trail >= 0x7F ? trail + 1 : trail);
            } else if (kind < 8) {  // hiragana: 82h 9Fh-F1h
                text += '\x82';
                text += static_cast<char>(0x9F + random.below(0x53));
            } else if (kind < 9) {  // half-width katakana
                text += static_cast<char>(0xA6 + random.below(0x3A));
            } else {
                text += WORDS[random.below(std::size(WORDS))];
            }
        }
        text += "\r\n";
    }
    return text;
}

// Source-like text full of tabs, escape sequences and other control
// characters, with CR LF line ends and lone CRs.
std::string control_text() {
    pseudo_random random{3};
    std::string text;
    while (text.size() < INPUT_BYTES) {
        size_t fields = 2 + random.below(6);
        for (size_t i = 0; i < fields; ++i) {
            text += '\t';
            if (random.below(3) == 0) text += "\x1b[1m";
            text += WORDS[random.below(std::size(WORDS))];
            if (random.below(4) == 0) text += static_cast<char>(1 + random.below(8));
        }
        text += random.below(8) == 0 ? "\r" : "\r\n";
    }
    return text;
}

// UTF-8 prose of the same kind: kanji and kana (three bytes each),
// half-width katakana (three bytes, one cell) and ASCII words, LF line ends.
std::string utf8_japanese_text() {
    pseudo_random random{4};
    std::string text;
    auto put = [&text](uint32_t code_point) {
        text += static_cast<char>(0xE0 | code_point >> 12);
        text += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    };
    while (text.size() < INPUT_BYTES) {
        size_t characters = 20 + random.below(41);
        for (size_t i = 0; i < characters; ++i) {
            uint32_t kind = random.below(10);
            if (kind < 6) {
                put(0x4E00 + random.below(0x5000));  // CJK ideographs
            } else if (kind < 8) {
                put(0x3041 + random.below(0x53));  // hiragana
            } else if (kind < 9) {
                put(0xFF66 + random.below(0x3A));  // half-width katakana
            } else {
                text += WORDS[random.below(std::size(WORDS))];
            }
        }
        text += '\n';
    }
    return text;
}

// The log as git's coloured output shows a diff: every other line in a
// colour of its own, from ESC [ 3x m to ESC [ m.
std::string coloured_log() {
    constexpr const char* COLOURS[] = {"\x1b[32m", "\x1b[31m", "\x1b[33m", "\x1b[1m"};
    pseudo_random random{5};
    const std::string& plain = ascii_log();
    std::string text;
    for (size_t at = 0; at < plain.size();) {
        const size_t end = plain.find('\n', at);
        const std::string line = plain.substr(at, end - at);
        at = end + 1;
        if (random.below(2) == 0) {
            text += COLOURS[random.below(std::size(COLOURS))] + line + "\x1b[m\n";
        } else {
            text += line + '\n';
        }
    }
    return text;
}

const std::string& input_named(const char* name) {
    static const std::string ascii = ascii_log();
    static const std::string sjis = shift_jis_text();
    static const std::string controls = control_text();
    static const std::string utf8 = utf8_japanese_text();
    static const std::string coloured = coloured_log();
    if (std::strcmp(name, "ASCII.TXT") == 0) return ascii;
    if (std::strcmp(name, "COLOUR.TXT") == 0) return coloured;
    if (std::strcmp(name, "SJIS.TXT") == 0) return sjis;
    if (std::strcmp(name, "UTF8.TXT") == 0) return utf8;
    return controls;
}

// ---- The machine -----------------------------------------------------------------------

enum class charset { us, japanese, utf8 };

// A PC with the three inputs on C:, the screen taken over as the entry
// does, and an 80-column text window; under DOS/V for Japanese text, whose
// DOS gives the Shift-JIS lead bytes; with a UTF-8 display for UTF-8 text.
void start_pc(charset set) {
    pc_config config;
    config.ems_pages = EMS_PAGES;
    config.settle_us = UINT32_MAX;
    config.runaway_us = UINT32_MAX;
    for (const char* name : {"ASCII.TXT", "SJIS.TXT", "CTRL.TXT", "COLOUR.TXT"}) {
        config.files.push_back({std::string("C:\\") + name, input_named(name)});
    }
    if (set == charset::utf8) config.files.push_back({"C:\\UTF8.TXT", input_named("UTF8.TXT")});
    config.dosv = set == charset::japanese;
    config.utf8_text = set == charset::utf8;
    start_machine(config);
}

// The virtual clock runs on with every service; far past an hour of it the
// machine is built afresh between two measurements.
constexpr uint64_t VIRTUAL_US_MOST = 3600ull * 1000 * 1000;

struct open_file {
    file_rec file{};
    view_rec view{};
};

void open_input(open_file& open, const char* name) {
    open.file = file_rec{};
    open.file.name = name;
    open.file.title = name;
    open.file.stream = stream_open(name);
    open.file.tab_size = 8;
    open.view = view_rec{};
    open.view.file = &open.file;
    plan_ems_pages(open.file.stream);
}

// Builds every stored line of the input; the number of lines.
uint64_t build_all(file_rec& file) {
    uint64_t lines = 0;
    while (!pos_is_none(read_line(&file))) lines++;
    return lines;
}

// ---- Building stored lines ---------------------------------------------------------------

// With `colours`, as -A shows them (set again after each start, which
// takes the settings afresh).
void build_lines(benchmark::State& state, const char* name, charset set, bool colours = false) {
    start_pc(set);
    settings.show_colours = colours ? 1 : 0;
    open_file open;
    open_input(open, name);
    uint64_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store_release();
        stream_rewind(open.file.stream);
        open.file.pushback_count = 0;
        if (pc_now_us() > VIRTUAL_US_MOST) {
            start_pc(set);
            settings.show_colours = colours ? 1 : 0;
            open_input(open, name);
        }
        state.ResumeTiming();
        lines += build_all(open.file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input_named(name).size()));
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    store_release();
    settings.show_colours = 0;
}

void BM_build_ascii(benchmark::State& state) {
    build_lines(state, "ASCII.TXT", charset::us);
}
void BM_build_ascii_japanese_mode(benchmark::State& state) {
    build_lines(state, "ASCII.TXT", charset::japanese);
}
void BM_build_shift_jis(benchmark::State& state) {
    build_lines(state, "SJIS.TXT", charset::japanese);
}
void BM_build_controls(benchmark::State& state) {
    build_lines(state, "CTRL.TXT", charset::us);
}
void BM_build_utf8_japanese(benchmark::State& state) {
    build_lines(state, "UTF8.TXT", charset::utf8);
}
void BM_build_ascii_utf8(benchmark::State& state) {
    build_lines(state, "ASCII.TXT", charset::utf8);
}
// The coloured log with colours shown (-A), on each code page.
void BM_build_coloured(benchmark::State& state) {
    build_lines(state, "COLOUR.TXT", charset::us, true);
}
void BM_build_coloured_utf8(benchmark::State& state) {
    build_lines(state, "COLOUR.TXT", charset::utf8, true);
}
// The machine's own part of building: the same input drained buffer by
// buffer, as the builder takes it, with nothing built. What building costs
// beyond this is the core's.
void BM_machine_stream_only(benchmark::State& state) {
    start_pc(charset::us);
    open_file open;
    open_input(open, "ASCII.TXT");
    dos_stream* stream = open.file.stream;
    for (auto _ : state) {
        state.PauseTiming();
        stream_rewind(stream);
        if (pc_now_us() > VIRTUAL_US_MOST) {
            start_pc(charset::us);
            open_input(open, "ASCII.TXT");
            stream = open.file.stream;
        }
        state.ResumeTiming();
        while (stream_getc(stream) >= 0) stream->next = stream->end;
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * input_named("ASCII.TXT").size()));
}

BENCHMARK(BM_machine_stream_only);
BENCHMARK(BM_build_ascii);
BENCHMARK(BM_build_ascii_japanese_mode);
BENCHMARK(BM_build_shift_jis);
BENCHMARK(BM_build_controls);
BENCHMARK(BM_build_utf8_japanese);
BENCHMARK(BM_build_ascii_utf8);
BENCHMARK(BM_build_coloured);
BENCHMARK(BM_build_coloured_utf8);

// ---- Walking the store ------------------------------------------------------------------

// The whole input stored, the view at its top (every line read once, so that
// the walk measures moving and not reading).
struct stored_input {
    open_file open;
    uint64_t lines = 0;
    explicit stored_input(const char* name, charset set = charset::us) {
        start_pc(set);
        open_input(open, name);
        open_view(&open.view, open_kind::newly_opened);
        while (step_down(&open.view) == 0) lines++;
        while (step_up(&open.view) == 0) {
        }
    }
    ~stored_input() { store_release(); }
};

void BM_walk_down_up(benchmark::State& state) {
    stored_input input("ASCII.TXT");
    uint64_t steps = 0;
    for (auto _ : state) {
        while (step_down(&input.open.view) == 0) steps++;
        while (step_up(&input.open.view) == 0) steps++;
    }
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_walk_down_up);

// Walking down while the lines are read: what G does on a file not yet
// loaded, without the keyboard poll of each step.
void BM_walk_down_reading(benchmark::State& state) {
    start_pc(charset::us);
    open_file open;
    uint64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store_release();
        if (pc_now_us() > VIRTUAL_US_MOST) start_pc(charset::us);
        open_input(open, "ASCII.TXT");
        open_view(&open.view, open_kind::newly_opened);
        state.ResumeTiming();
        while (step_down(&open.view) == 0) steps++;
        state.PauseTiming();
        stream_close(open.file.stream);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * input_named("ASCII.TXT").size()));
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    store_release();
}
BENCHMARK(BM_walk_down_reading);

// ---- Matching -----------------------------------------------------------------------------

// Patterns that match nowhere in the log, so that every line is scanned to its
// end: a literal, one star and ten stars, each beginning with a common byte.
void match_every_line(benchmark::State& state, const char* pattern,
                      const char* name = "ASCII.TXT", charset set = charset::us) {
    stored_input input(name, set);
    std::vector<text_pos> lines;
    uint64_t text_bytes = 0;
    for (text_pos at = input.open.file.first_line; !pos_is_none(at); at = line_next(at)) {
        ems_map(at.page);
        lines.push_back(at);
        text_bytes += line_length(at);
    }
    uint64_t found = 0;
    for (auto _ : state) {
        for (text_pos at : lines) found += match_line(pattern, at) ? 1 : 0;
    }
    if (found != 0) state.SkipWithError("the pattern was meant to match nowhere");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text_bytes));
}

void BM_match_literal(benchmark::State& state) {
    match_every_line(state, "status zq");
}
void BM_match_one_star(benchmark::State& state) {
    match_every_line(state, "s*zq");
}
void BM_match_ten_stars(benchmark::State& state) {
    match_every_line(state, "s*t*a*t*u*s*z*q*x*j*v");
}
void BM_match_question_marks(benchmark::State& state) {
    match_every_line(state, "s??tus zq");
}
// A Japanese word that begins with a common kanji's lead byte (E4h) in
// UTF-8 Japanese text, and one with a question mark over whole characters.
void BM_match_utf8_japanese(benchmark::State& state) {
    match_every_line(state, "一二三zq", "UTF8.TXT", charset::utf8);
}
void BM_match_utf8_question_marks(benchmark::State& state) {
    match_every_line(state, "一??zq", "UTF8.TXT", charset::utf8);
}
BENCHMARK(BM_match_literal);
BENCHMARK(BM_match_one_star);
BENCHMARK(BM_match_ten_stars);
BENCHMARK(BM_match_question_marks);
BENCHMARK(BM_match_utf8_japanese);
BENCHMARK(BM_match_utf8_question_marks);

// ---- Drawing --------------------------------------------------------------------------------

uint64_t window_cells() {
    return static_cast<uint64_t>(text_window.win_cols) * static_cast<uint64_t>(screen_rows);
}

void BM_repaint_window(benchmark::State& state) {
    stored_input input("ASCII.TXT");
    for (auto _ : state) repaint_window(&input.open.view);
    state.counters["cells/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * window_cells()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_repaint_window);

// One line forward and one back: each scrolls the window, draws the line
// that came in and the status row.
void BM_scroll_one_line(benchmark::State& state) {
    stored_input input("ASCII.TXT");
    repaint_window(&input.open.view);
    uint64_t scrolls = 0;
    for (auto _ : state) {
        if (scroll_line_forward(&input.open.view) == 0) scrolls++;
        if (scroll_line_back(&input.open.view) == 0) scrolls++;
    }
    uint64_t cells_per_scroll = static_cast<uint64_t>(text_window.win_cols) + screen_cols;
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(scrolls * cells_per_scroll),
                                                   benchmark::Counter::kIsRate);
    state.counters["scrolls/s"] =
        benchmark::Counter(static_cast<double>(scrolls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_scroll_one_line);

}  // namespace

BENCHMARK_MAIN();
