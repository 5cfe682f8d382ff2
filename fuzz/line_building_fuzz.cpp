// Building stored lines from arbitrary bytes.
//
// The input is a file's contents and the settings it is read with: the
// window's width (2 to 255), the tab size, raw control characters, the
// display mode (DOS/V's lead-byte table or none), a named file or standard
// input in text mode, colours shown (-A) or not, and plenty of memory or too
// little. Every stored line must keep the store's promises (its width, its
// codes, whole double-byte characters and caret pairs, a well linked
// chain), and the lines must be exactly those that a plain builder written
// from the rules gives, with each cell in the style the rules give it.
#include <cstdint>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/text_window.h"
#include "fuzz_input.h"
#include "fuzz_machine.h"
#include "line_building_format.h"
#include "platform/dos.h"
#include "screen/output.h"
#include "text/file_record.h"
#include "text/line_builder.h"
#include "text/line_style.h"
#include "text/loading.h"
#include "text/page_pool.h"
#include "text/text_store.h"

namespace {

constexpr uint8_t CHAR_BACKSPACE = 0x08;
constexpr uint8_t CHAR_TAB = 0x09;
constexpr uint8_t CHAR_LF = 0x0A;
constexpr uint8_t CHAR_FORM_FEED = 0x0C;
constexpr uint8_t CHAR_CR = 0x0D;
constexpr uint8_t CHAR_CTRL_Z = 0x1A;
constexpr uint8_t CHAR_ESC = 0x1B;
constexpr size_t ESCAPE_PARAMETERS_MOST = 48;
constexpr uint8_t CARET_BASE = 0x40;

// ---- The plain builder -------------------------------------------------------------
//
// The rules of line building, one character at a time, on a copy of the
// input; nothing shared with the code under test but the lead-byte table
// and, with colours shown, what an SGR sequence's parameters make of a
// style (apply_sgr, tested by its own table). Each cell of a line gets its
// style as it is written.

struct built_line {
    std::string text;
    std::vector<text_style> styles;  // one for each byte of text
};

class plain_builder {
  public:
    plain_builder(std::string input, const line_building_run& run)
        : input_(std::move(input)), run_(run) {}

    // All lines, up to the one that holds the end mark.
    std::vector<built_line> all_lines() {
        std::vector<built_line> lines;
        while (!exhausted()) {
            styles_.clear();
            trail_.clear();
            std::string text = line();
            styles_.resize(text.size(), current_);
            lines.push_back(built_line{text, styles_});
        }
        return lines;
    }

  private:
    bool exhausted() const { return held_.empty() && met_end_; }

    int read() {
        if (!held_.empty()) {
            const int c = held_.back();
            held_.pop_back();
            return c;
        }
        if (at_ < input_.size()) return static_cast<uint8_t>(input_[at_++]);
        met_end_ = true;
        return -1;
    }
    void give_back(int c) { held_.push_back(c); }
    void give_back_unless_end(int c) {
        if (c != -1) give_back(c);
    }

    // After an ESC: an SGR sequence or an erase to the line's end is taken
    // whole and shows nothing; else what was read after the ESC goes back.
    bool escape() {
        std::string read_ahead;
        int c = read();
        if (c == '[') {
            std::string parameters;
            for (c = read(); c >= 0x30 && c <= 0x3F && parameters.size() < ESCAPE_PARAMETERS_MOST;
                 c = read()) {
                parameters += static_cast<char>(c);
            }
            const bool colour =
                parameters.find_first_not_of("0123456789;:") == std::string::npos;
            if (c == 'm' && colour) {
                apply_sgr(&current_, reinterpret_cast<const uint8_t*>(parameters.data()),
                          static_cast<uint16_t>(parameters.size()));
                return true;
            }
            if (c == 'K' && (parameters.empty() || parameters == "0")) return true;
            read_ahead = "[" + parameters;
        }
        give_back_unless_end(c);
        for (size_t i = read_ahead.size(); i > 0; --i) give_back(static_cast<uint8_t>(read_ahead[i - 1]));
        return false;
    }

    // After a backspace: the last character, a whole single-byte or
    // double-byte character that is no caret letter, is struck by the next
    // whole character, as long as that fits where the struck one stood.
    bool overstrike(std::string& text) {
        if (text.empty()) return false;
        const size_t start = trail_.back() ? text.size() - 2 : text.size() - 1;
        const std::string struck = text.substr(start);
        if (static_cast<uint8_t>(struck[0]) < 0x20 ||
            (start > 0 && static_cast<uint8_t>(text[start - 1]) == CODE_CARET)) {
            return false;
        }
        const int c = read();
        if (c < 0x20) {
            give_back_unless_end(c);
            return false;
        }
        std::string striking(1, static_cast<char>(c));
        if (is_lead_byte(static_cast<uint8_t>(c))) {
            const int trail = read();
            if (trail < 0x20) {
                give_back_unless_end(trail);
                give_back(c);
                return false;
            }
            striking += static_cast<char>(trail);
        }
        uint8_t emphasis = 0;
        if (striking == struck) {
            emphasis = EMPHASIS_BOLD;
        } else if (striking != "_") {
            if (start + striking.size() > run_.columns) {
                for (size_t i = striking.size(); i > 0; --i)
                    give_back(static_cast<uint8_t>(striking[i - 1]));
                return false;
            }
            if (struck == "_") emphasis = EMPHASIS_UNDERLINE;
            // The later character takes the earlier one's place and style.
            const text_style struck_style = styles_[start];
            text.replace(start, std::string::npos, striking);
            styles_.resize(start);
            styles_.resize(text.size(), struck_style);
            trail_.resize(start);
            trail_.resize(text.size(), false);
            if (striking.size() == 2) trail_.back() = true;
        } else {
            emphasis = EMPHASIS_UNDERLINE;
        }
        for (size_t i = start; i < text.size(); ++i) styles_[i].emphasis |= emphasis;
        return true;
    }

    // The bytes written since the last call take the style of now.
    void written(const std::string& text) {
        styles_.resize(text.size(), current_);
        trail_.resize(text.size(), false);
    }

    std::string line() {
        const unsigned cols = run_.columns;
        std::string text;
        auto full = [&] { return text.size() >= cols; };
        for (;;) {
            if (full()) {
                if (!overstrikes_at_end(text)) return text;
                // A narrower character took the last one's place: the line goes on.
                if (full()) return text;
            }
            written(text);
            const int c = read();
            if (run_.colours && c == CHAR_ESC && escape()) continue;
            if (run_.colours && c == CHAR_BACKSPACE && overstrike(text)) continue;
            if (c == -1) return text + static_cast<char>(CODE_EOF);
            if (c == CHAR_LF) return text + static_cast<char>(CODE_LF);
            if (c == CHAR_TAB) {
                do {
                    text += ' ';
                } while (!full() && text.size() % run_.tab_size != 0);
                continue;
            }
            if (c == CHAR_CR) {
                const int after = read();
                if (after == CHAR_LF) return text + static_cast<char>(CODE_CRLF);
                if (after != -1) give_back(after);
            }
            if (c < 0x20) {
                if (run_.raw && c != 0) {
                    text += static_cast<char>(c);
                } else if (cols - text.size() <= 1) {
                    give_back(c);
                    return text + static_cast<char>(CODE_CONTINUED);
                } else {
                    text += static_cast<char>(CODE_CARET);
                    text += static_cast<char>(CARET_BASE + c);
                }
                if (c == CHAR_FORM_FEED) return text;
                continue;
            }
            if (is_lead_byte(c)) {
                if (cols - text.size() <= 1) {
                    give_back(c);
                    return text + static_cast<char>(CODE_CONTINUED);
                }
                const int trail = read();
                if (trail == -1) return text + static_cast<char>(CODE_EOF);
                if (trail < 0x20) {  // no second byte: the lead shows as one '?'
                    give_back(trail);
                    text += '?';
                    continue;
                }
                text += static_cast<char>(c);
                text += static_cast<char>(trail);
                written(text);
                trail_.back() = true;
                continue;
            }
            text += static_cast<char>(c);
        }
    }

    // A full line's last character may still be struck: true when it was.
    bool overstrikes_at_end(std::string& text) {
        written(text);
        bool struck = false;
        while (run_.colours) {
            const int c = read();
            if (c != CHAR_BACKSPACE) {
                give_back_unless_end(c);
                break;
            }
            if (!overstrike(text)) {
                give_back(c);
                break;
            }
            struck = true;
        }
        return struck;
    }

    std::string input_;
    line_building_run run_;
    size_t at_ = 0;
    std::vector<int> held_;  // given back; the last one is read first
    bool met_end_ = false;
    text_style current_ = STYLE_PLAIN;  // what the SGR sequences have set so far
    std::vector<text_style> styles_;    // the line's cells so far
    std::vector<bool> trail_;           // which of them are second bytes of a pair
};

// Standard input in text mode: every CR dropped, the input ends at ^Z.
std::string as_text_mode(const std::string& bytes) {
    std::string out;
    for (const char ch : bytes) {
        if (static_cast<uint8_t>(ch) == CHAR_CTRL_Z) break;
        if (static_cast<uint8_t>(ch) != CHAR_CR) out += ch;
    }
    return out;
}

// ---- The promises of a stored line -------------------------------------------------

std::string describe(const line_building_run& run, const std::string& line, size_t index) {
    return "columns " + std::to_string(run.columns) + ", tab " + std::to_string(run.tab_size) +
           (run.raw ? ", raw" : "") + (run.dosv ? ", DOS/V" : "") + (run.colours ? ", -A" : "") +
           (run.standard_input ? ", standard input" : "") + "\nstored line " +
           std::to_string(index) + ": " + fuzz_shown(line);
}

std::string describe_all(const line_building_run& run, const std::vector<std::string>& lines) {
    std::string text = describe(run, lines.empty() ? std::string() : lines[0], 0);
    for (size_t i = 1; i < lines.size(); ++i) text += "\n  " + fuzz_shown(lines[i]);
    return text;
}

bool is_line_end_code(uint8_t c) {
    return c == CODE_LF || c == CODE_CRLF || c == CODE_EOF;
}

// Checks one line's text (its width bytes and the zero after them) and
// returns whether it surely ends with the end-of-input mark (with raw
// controls, a CR in the last cell of a full line looks the same).
bool check_stored_line(const uint8_t* text, unsigned width, const line_building_run& run,
                       size_t index) {
    const std::string line(reinterpret_cast<const char*>(text), width);
    auto fail = [&](const char* what) { fuzz_failure(what, describe(run, line, index)); };
    if (width == 0 || width > run.columns) fail("a stored line's width is outside 1..cols");
    if (text[width] != 0) fail("a stored line's text is not followed by its zero byte");
    for (unsigned i = 0; i < width; ++i) {
        if (text[i] == 0)
            fail("a zero byte inside a stored line's text ends it early");
    }
    unsigned last_unit = 0;
    for (unsigned i = 0; i < width;) {
        const uint8_t c = text[i];
        last_unit = i;
        if (c >= 0x20) {
            if (is_lead_byte(c)) {
                if (i + 1 >= width) fail("a lead byte without its trail byte in the same line");
                i += 2;
            } else {
                i += 1;
            }
            continue;
        }
        const bool last = i + 1 == width;
        if (c == CODE_CARET && (!run.raw || (i + 1 < width && text[i + 1] == CARET_BASE))) {
            if (i + 1 >= width) fail("a caret pair cut by the line's end");
            if (text[i + 1] < CARET_BASE || text[i + 1] > CARET_BASE + 0x1F)
                fail("a caret pair whose letter is not 40h plus a control code");
            i += 2;
            continue;
        }
        if (run.raw) {
            if ((c == CODE_CONTINUED || c == CHAR_FORM_FEED) && !last)
                fail("a line end code before the last byte");
        } else {
            if (c != CODE_CONTINUED && !is_line_end_code(c))
                fail("a control code stored as it is without raw controls");
            if (!last) fail("a line end code before the last byte");
        }
        i += 1;
    }
    const uint8_t end = text[last_unit];
    const bool caret_form_feed =
        end == CODE_CARET && last_unit + 1 < width && text[last_unit + 1] == CARET_BASE + 0x0C;
    if (end == CODE_CONTINUED && width != run.columns)
        fail("a continuation mark in a line that is not full");
    if (width < run.columns && !is_line_end_code(end) && !caret_form_feed &&
        !(run.raw && end == CHAR_FORM_FEED))
        fail("a short line that ends with no line end");
    return end == CODE_EOF && (!run.raw || width < run.columns);
}

// The style of each of a stored line's cells, from its runs, which must
// begin in order within the line.
std::vector<text_style> cell_styles(text_pos line, unsigned width, const line_building_run& run,
                                    size_t index) {
    std::vector<text_style> styles(width, STYLE_PLAIN);
    if (!line_styled(line)) return styles;
    if (!run.colours) fuzz_failure("a line with runs without -A", "");
    style_run_reader reader = read_runs(line_runs(line));
    style_run current;
    bool more = next_run(&reader, &current);
    if (!more) fuzz_failure("a styled line without runs", describe(run, "", index));
    while (more) {
        style_run following;
        more = next_run(&reader, &following);
        if (current.column >= width || (more && following.column <= current.column))
            fuzz_failure("a line's runs are not in order within it", describe(run, "", index));
        const unsigned end = more ? following.column : width;
        for (unsigned cell = current.column; cell < end; ++cell) styles[cell] = current.style;
        current = following;
    }
    return styles;
}

// The configuration of the machine for a run.
pc_config machine_for(const line_building_run& run, const std::string& data) {
    pc_config config = fuzz_machine_config();
    config.dosv = run.dosv;
    if (run.standard_input) {
        config.stdin_is_file = true;
        config.stdin_data = data;
    } else {
        config.files.push_back({"C:\\INPUT.TXT", data});
    }
    if (run.scarce_memory) {
        config.ems_pages = static_cast<uint16_t>(1 + run.memory_blocks % 3);
        config.ems_present = run.memory_blocks % 2 == 0;
        config.memory_block_limit = 0x8000u + 0x4010u * (run.memory_blocks % 4);
    }
    return config;
}

void run_line_building(const line_building_run& run, const std::string& data) {
    start_machine(machine_for(run, data));
    text_window.win_cols = static_cast<int16_t>(run.columns);
    settings.raw_controls = run.raw ? 1 : 0;
    settings.show_colours = run.colours ? 1 : 0;

    dos_stream* stream = run.standard_input ? stream_stdin() : stream_open("INPUT.TXT");
    if (stream == nullptr) fuzz_failure("the input could not be opened", "");
    file_rec file{};
    file.stream = stream;
    file.tab_size = static_cast<uint16_t>(run.tab_size);

    // The chain as the store grows it: the first line, then
    // next_line_at_hand from the last one until nothing more is stored.
    std::vector<text_pos> chain;
    text_pos line = read_line(&file);
    if (!pos_is_none(line)) {
        set_line_prev(line, POS_NONE);
        set_line_next(line, POS_NONE);
        file.line_count = 0;
        chain.push_back(line);
        for (;;) {
            ems_map(line.page);
            line = next_line_at_hand(&file, line);
            if (pos_is_none(line)) break;
            chain.push_back(line);
        }
    }
    const bool out_of_memory = !input_exhausted(&file);
    if (out_of_memory && !pos_is_none(file.last_line))
        fuzz_failure("the store stopped with memory left and the input unread", "");

    std::vector<std::string> stored;
    std::vector<std::vector<text_style>> stored_styles;
    for (size_t i = 0; i < chain.size(); ++i) {
        ems_map(chain[i].page);
        const text_pos prev = line_prev(chain[i]);
        const text_pos next = line_next(chain[i]);
        const bool prev_right =
            i == 0 ? pos_is_none(prev) : far_equal(prev.line, chain[i - 1].line);
        const bool next_right =
            i + 1 == chain.size() ? pos_is_none(next) : far_equal(next.line, chain[i + 1].line);
        if (!prev_right || !next_right) fuzz_failure("the chain's links are wrong", "");
        const unsigned width = line_length(chain[i]);
        const uint8_t* text = line_text(chain[i]);
        if (check_stored_line(text, width, run, i) && i + 1 < chain.size())
            fuzz_failure("a line stored after the end-of-input mark", describe_all(run, stored));
        stored.emplace_back(reinterpret_cast<const char*>(text), width);
        stored_styles.push_back(cell_styles(chain[i], width, run, i));
    }
    if (!out_of_memory &&
        (stored.empty() || static_cast<uint8_t>(stored.back().back()) != CODE_EOF))
        fuzz_failure("the last stored line has no end-of-input mark", describe_all(run, stored));
    if (!chain.empty() && file.line_count != chain.size() - 1)
        fuzz_failure("line_count is not the stored lines minus one", "");

    plain_builder builder(run.standard_input ? as_text_mode(data) : data, run);
    const std::vector<built_line> expected = builder.all_lines();
    const size_t compared = out_of_memory ? stored.size() : expected.size();
    if (stored.size() < compared || expected.size() < compared)
        fuzz_failure("the store holds more or fewer lines than the rules give",
                     std::to_string(stored.size()) + " stored, " + std::to_string(expected.size()) +
                         " by the rules");
    for (size_t i = 0; i < compared; ++i) {
        if (stored[i] != expected[i].text)
            fuzz_failure(
                "a stored line differs from the rules",
                describe(run, stored[i], i) + "\nby the rules:  " + fuzz_shown(expected[i].text));
        // Where memory is scarce, a line with no room for its runs is stored without.
        ems_map(chain[i].page);
        if (run.scarce_memory && !line_styled(chain[i])) continue;
        for (size_t cell = 0; cell < stored[i].size(); ++cell) {
            if (!same_style(stored_styles[i][cell], expected[i].styles[cell]))
                fuzz_failure("a cell's style differs from the rules",
                             describe(run, stored[i], i) + "\ncell " + std::to_string(cell));
        }
    }
    if (!pc_faults().empty()) fuzz_failure("the machine noticed a fault", pc_faults().front());
    store_release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_reader input(data, size);
    const line_building_run run = read_line_building_run(input);
    const std::string contents = input.rest();
    try {
        run_line_building(run, contents);
    } catch (const pc_run_end& end) {
        fuzz_failure("the machine ended the run", pc_end_name(end.why));
    }
    return 0;
}
