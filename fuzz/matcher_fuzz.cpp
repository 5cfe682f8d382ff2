// The matcher: random patterns against stored text.
//
// The text is built into the store from the input's bytes as loading builds
// it (any width, raw controls or not, either display mode, expanded or
// conventional memory), and match_line is asked about every stored line,
// with some other page mapped before each question. Its answers must be
// those of a plain matcher written for this target from the pattern
// language, which works on copies of the lines.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/settings.h"
#include "common/text_window.h"
#include "fuzz_input.h"
#include "fuzz_machine.h"
#include "matcher_format.h"
#include "platform/dos.h"
#include "screen/output.h"
#include "text/file_record.h"
#include "text/loading.h"
#include "text/matcher.h"
#include "text/page_pool.h"
#include "text/text_store.h"

namespace {

// ---- The plain matcher -------------------------------------------------------------
//
// The pattern language on a list of lines, each the text of one stored line:
// a place is a line and a byte offset in it, and the byte at the end of a
// line's text is its zero. The anchored match runs on from a line's end (its
// zero, or the continuation mark) into the next line; the search for where a
// match starts, and the run that a star passes over, stay in one line. The
// anchored match remembers its answers, which changes nothing but the time.

constexpr uint8_t ESCAPE = '\\';
constexpr uint8_t STAR = '*';
constexpr uint8_t ANY = '?';

class plain_matcher {
  public:
    plain_matcher(const std::vector<std::string>& lines, const std::string& pattern)
        : lines_(lines), pattern_(pattern) {}

    bool match_begins_in(size_t line) { return scan(place{line, 0}, 0); }

  private:
    struct place {
        size_t line;
        size_t offset;
    };

    uint8_t byte_at(place at) const {
        const std::string& text = lines_[at.line];
        return at.offset < text.size() ? static_cast<uint8_t>(text[at.offset]) : 0;
    }
    uint8_t pattern_at(size_t p) const {
        return p < pattern_.size() ? static_cast<uint8_t>(pattern_[p]) : 0;
    }
    // A lead byte and the byte after it, unless that is the line's zero.
    size_t character_bytes(place at) const {
        return is_lead_byte(byte_at(at)) && byte_at(place{at.line, at.offset + 1}) != 0 ? 2 : 1;
    }
    bool only_stars(size_t p) const {
        while (pattern_at(p) == STAR) p++;
        return pattern_at(p) == 0;
    }
    static bool is_line_end(uint8_t c) { return c == CODE_LF || c == CODE_CRLF; }

    // At a line's end, the start of the next line; false when there is none.
    bool advance(place& at) const {
        const uint8_t c = byte_at(at);
        if (c != 0 && c != CODE_CONTINUED) return true;
        if (at.line + 1 >= lines_.size()) return false;
        at = place{at.line + 1, 0};
        return true;
    }

    bool here(place at, size_t p) {
        const uint64_t key =
            (static_cast<uint64_t>(at.line) << 40) | (static_cast<uint64_t>(at.offset) << 16) | p;
        if (const auto known = remembered_.find(key); known != remembered_.end())
            return known->second;
        const bool result = here_afresh(at, p);
        remembered_[key] = result;
        return result;
    }

    bool here_afresh(place at, size_t p) {
        for (;;) {
            if (only_stars(p)) return true;
            if (!advance(at)) return false;
            const uint8_t c = byte_at(at);
            if (pattern_at(p) == ESCAPE) {
                if (pattern_at(p + 1) == 'n') {
                    if (!is_line_end(c)) return false;
                    at.offset++;
                    p += 2;
                    continue;
                }
                if (pattern_at(p + 1) == 0) return false;
                p++;
                if (c != pattern_at(p)) return false;
            } else if (pattern_at(p) == STAR) {
                return scan(at, p + 1);
            } else if (pattern_at(p) != ANY && c != pattern_at(p)) {
                return false;
            }
            if (character_bytes(at) == 2) {
                at.offset++;
                if (pattern_at(p) != ANY) {
                    p++;
                    if (pattern_at(p) != byte_at(at)) return false;
                }
            }
            at.offset++;
            p++;
        }
    }

    bool scan(place at, size_t p) {
        for (;;) {
            while (pattern_at(p) == STAR) p++;
            if (pattern_at(p) == 0) return true;
            if (pattern_at(p) != ANY) break;
            if (byte_at(at) == 0) return false;
            at.offset += character_bytes(at);
            p++;
        }
        // A match can begin only where its first element can match: the
        // line-end escape at a line-end code, anything else at its own byte.
        const bool line_end_first = pattern_at(p) == ESCAPE && pattern_at(p + 1) == 'n';
        const uint8_t first = pattern_at(p) == ESCAPE ? pattern_at(p + 1) : pattern_at(p);
        for (place try_at = at; byte_at(try_at) != 0; try_at.offset += character_bytes(try_at)) {
            const uint8_t c = byte_at(try_at);
            const bool candidate = line_end_first ? is_line_end(c) : c == first;
            if (candidate && here(try_at, p)) return true;
        }
        return false;
    }

    const std::vector<std::string>& lines_;
    const std::string& pattern_;
    std::unordered_map<uint64_t, bool> remembered_;
};

// ---- The run -----------------------------------------------------------------------

pc_config machine_for(const matcher_run& run, const std::string& data) {
    pc_config config = fuzz_machine_config();
    config.dosv = run.dosv;
    config.ems_present = !run.conventional_memory;
    config.ems_pages = 32;
    config.memory_block_limit = 0x90000;
    config.files.push_back({"C:\\INPUT.TXT", data});
    return config;
}

// Stores the whole input; the positions of the stored lines.
std::vector<text_pos> store_input(const matcher_run& run, file_rec& file) {
    text_window.win_cols = static_cast<int16_t>(run.columns);
    settings.raw_controls = run.raw ? 1 : 0;
    file = file_rec{};
    file.stream = stream_open("INPUT.TXT");
    file.tab_size = static_cast<uint16_t>(run.tab_size);
    std::vector<text_pos> chain;
    text_pos line = read_line(&file);
    if (pos_is_none(line)) return chain;
    set_line_prev(line, POS_NONE);
    set_line_next(line, POS_NONE);
    for (; !pos_is_none(line); line = next_line_at_hand(&file, line)) {
        chain.push_back(line);
        ems_map(line.page);
    }
    return chain;
}

std::string describe(const matcher_run& run, const std::string& pattern,
                     const std::vector<std::string>& lines, size_t index) {
    std::string text = "pattern " + fuzz_shown(pattern) + ", columns " +
                       std::to_string(run.columns) + (run.dosv ? ", DOS/V" : "") + "\nline " +
                       std::to_string(index) + " of " + std::to_string(lines.size()) + ":";
    for (size_t i = index; i < lines.size() && i < index + 4; ++i)
        text += "\n  " + fuzz_shown(lines[i]);
    return text;
}

// The matches a run of lines at a time, as the forward search takes them
// after the first line: the lines where one begins, in order, must be those
// the pattern gives.
void check_runs(file_rec& file, const std::vector<text_pos>& chain, const std::string& pattern,
                plain_matcher& plain, const matcher_run& run, const std::vector<std::string>& lines) {
    std::vector<size_t> expected;
    for (size_t i = 1; i < chain.size(); ++i) {
        if (plain.match_begins_in(i)) expected.push_back(i);
    }
    std::vector<size_t> found;
    size_t at = 0;
    ems_map(chain[0].page);
    line_run taken;
    while (run_after(&file, chain[at], &taken)) {
        line_run rest = taken;
        size_t first = at + 1;
        for (;;) {
            text_pos hit;
            line_number index = 0;
            if (!match_in_run(pattern.c_str(), rest, &hit, &index)) break;
            found.push_back(first + index - 1);
            if (index == rest.count) break;
            ems_map(hit.page);
            rest.first = line_next(hit);
            rest.count -= index;
            first += index;
        }
        at += taken.count;
        if (at >= chain.size()) fuzz_failure("the runs go past the last line", describe(run, pattern, lines, 0));
        ems_map(chain[at].page);
    }
    if (at + 1 != chain.size())
        fuzz_failure("the runs end before the last line", describe(run, pattern, lines, at));
    if (found != expected) {
        size_t differs = 0;
        while (differs < found.size() && differs < expected.size() && found[differs] == expected[differs])
            differs++;
        const size_t line = differs < expected.size() ? expected[differs] : found[differs];
        fuzz_failure("a run at a time finds other lines than line by line",
                     describe(run, pattern, lines, line));
    }
}

void run_matcher(const matcher_run& run, const std::string& pattern, const std::string& data) {
    start_machine(machine_for(run, data));
    static file_rec file;
    const std::vector<text_pos> chain = store_input(run, file);
    std::vector<std::string> lines;
    for (const text_pos line : chain) {
        ems_map(line.page);
        lines.emplace_back(reinterpret_cast<const char*>(line_text(line)));
    }
    plain_matcher plain(lines, pattern);
    uint32_t mix = run.mapping_seed;
    for (size_t i = 0; i < chain.size(); ++i) {
        // Some other page is mapped: the matcher maps what it reads itself.
        mix = mix * 1103515245u + 12345u;
        ems_map(chain[(mix >> 8) % chain.size()].page);
        const bool found = match_line(pattern.c_str(), chain[i]);
        if (found != plain.match_begins_in(i))
            fuzz_failure(found ? "match_line finds a match the pattern does not give"
                               : "match_line misses a match",
                         describe(run, pattern, lines, i));
    }
    if (!chain.empty()) check_runs(file, chain, pattern, plain, run, lines);
    if (!pc_faults().empty()) fuzz_failure("the machine noticed a fault", pc_faults().front());
    store_release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_reader input(data, size);
    const matcher_run run = read_matcher_run(input);
    std::string pattern = input.counted();
    pattern = pattern.substr(0, pattern.find('\0'));
    const std::string contents = input.rest();
    try {
        run_matcher(run, pattern, contents);
    } catch (const pc_run_end& end) {
        fuzz_failure("the machine ended the run", pc_end_name(end.why));
    }
    return 0;
}
