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
#include "platform/code_page.h"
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

// ---- The plain builder on UTF-8 ---------------------------------------------------
//
// The same rules on the UTF-8 text code page, one character at a time: a
// character is a valid sequence (checked here by its own ranges) or a byte
// of its own; cells come from the width table (code_page.h), the table of
// this code page as the lead bytes are the DOS one's. Styles are kept a cell
// at a time, as the runs name cells.

struct utf8_line {
    std::string text;
    std::vector<text_style> styles;  // one for each cell
};

class utf8_builder {
  public:
    utf8_builder(std::string input, const line_building_run& run)
        : input_(std::move(input)), run_(run) {}

    std::vector<utf8_line> all_lines() {
        std::vector<utf8_line> lines;
        while (!exhausted()) {
            std::string text = line();
            lines.push_back(utf8_line{text, styles_});
        }
        return lines;
    }

  private:
    // One character of the line so far.
    struct unit {
        size_t start;     // its first byte
        size_t bytes;
        unsigned cell;    // its first cell
        unsigned cells;
        bool strikable;   // a character that an overstrike may strike
    };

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
    void give_back_all(const std::string& bytes) {
        for (size_t i = bytes.size(); i > 0; --i) give_back(static_cast<uint8_t>(bytes[i - 1]));
    }

    unsigned room() const {
        const unsigned room = run_.columns * 4 + 1;
        return room < 1023 ? room : 1023;
    }
    bool fits(size_t bytes, unsigned cells) const {
        const unsigned cols = run_.columns;
        return cols - cells_ >= cells && text_.size() + bytes + (cols - cells_ - cells) + 1 <= room();
    }
    void put(const std::string& bytes, unsigned cells, bool strikable) {
        units_.push_back(unit{text_.size(), bytes.size(), cells_, cells, strikable});
        text_ += bytes;
        cells_ += cells;
        styles_.resize(cells_, current_);
    }
    std::string end_with(uint8_t code) {
        put(std::string(1, static_cast<char>(code)), 1, false);
        return text_;
    }

    static unsigned sequence_length(uint8_t first) {
        if (first >= 0xC2 && first <= 0xDF) return 2;
        if (first >= 0xE0 && first <= 0xEF) return 3;
        if (first >= 0xF0 && first <= 0xF4) return 4;
        return 1;
    }
    static bool second_fits(uint8_t first, uint8_t second) {
        unsigned low = 0x80, high = 0xBF;
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
        return second >= low && second <= high;
    }
    enum class got { whole, alone, cut };
    // The character that `first` begins: whole, a byte alone (what was read
    // after it given back), or cut by the end (what was read in `bytes`).
    got sequence(uint8_t first, std::string& bytes) {
        bytes.assign(1, static_cast<char>(first));
        const unsigned length = sequence_length(first);
        for (unsigned i = 1; i < length; ++i) {
            const int c = read();
            if (c == -1) return got::cut;
            const auto byte = static_cast<uint8_t>(c);
            if (i == 1 ? !second_fits(first, byte) : (byte & 0xC0) != 0x80) {
                give_back(byte);
                give_back_all(bytes.substr(1));
                bytes.resize(1);
                return got::alone;
            }
            bytes += static_cast<char>(byte);
        }
        return length == 1 ? got::alone : got::whole;
    }
    // True when the byte `c`, a byte of no character, would end a valid
    // sequence with the bytes stored before it (an escape sequence having
    // come between them).
    bool completes(uint8_t c) const {
        if ((c & 0xC0) != 0x80) return false;
        for (size_t back = 1; back <= 3 && back <= text_.size(); ++back) {
            const auto first = static_cast<uint8_t>(text_[text_.size() - back]);
            if ((first & 0xC0) == 0x80) continue;
            if (sequence_length(first) != back + 1) return false;
            const std::string bytes = text_.substr(text_.size() - back) + static_cast<char>(c);
            if (!second_fits(first, static_cast<uint8_t>(bytes[1]))) return false;
            for (size_t i = 2; i < bytes.size(); ++i)
                if ((static_cast<uint8_t>(bytes[i]) & 0xC0) != 0x80) return false;
            return true;
        }
        return false;
    }
    static unsigned cells_of_character(const std::string& bytes) {
        return character_cells(reinterpret_cast<const uint8_t*>(bytes.data()),
                               static_cast<uint16_t>(bytes.size()));
    }
    static std::string picture(uint8_t c) {
        static const uint16_t pictures[32] = {
            0,      0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
            0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
            0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
        const unsigned point = c == 0x7F ? 0x2302 : pictures[c];
        std::string out;
        if (point < 0x800) {
            out += static_cast<char>(0xC0 | point >> 6);
        } else {
            out += static_cast<char>(0xE0 | point >> 12);
            out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        }
        out += static_cast<char>(0x80 | (point & 0x3F));
        return out;
    }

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
        give_back_all(read_ahead);
        return false;
    }

    // After a backspace: the last character, one that takes cells and is no
    // code or caret letter, is struck by the next whole character that
    // takes cells, as long as that fits where the struck one stood.
    bool overstrike() {
        if (units_.empty() || !units_.back().strikable) return false;
        const unit struck = units_.back();
        const int c = read();
        if (c < 0x20 || c == 0x7F) {
            give_back_unless_end(c);
            return false;
        }
        std::string striking(1, static_cast<char>(c));
        if (c >= 0x80) {
            const got read_as = sequence(static_cast<uint8_t>(c), striking);
            if (read_as != got::whole || cells_of_character(striking) == 0) {
                give_back_all(striking);
                return false;
            }
        }
        const unsigned striking_cells = c >= 0x80 ? cells_of_character(striking) : 1;
        const std::string struck_bytes = text_.substr(struck.start);
        const text_style struck_style = styles_[struck.cell];
        uint8_t emphasis = 0;
        if (striking == struck_bytes) {
            emphasis = EMPHASIS_BOLD;
        } else if (striking == "_") {
            emphasis = EMPHASIS_UNDERLINE;
        } else {
            units_.pop_back();
            text_.resize(struck.start);
            cells_ = struck.cell;
            styles_.resize(cells_);
            if (!fits(striking.size(), striking_cells)) {
                units_.push_back(struck);
                text_ += struck_bytes;
                cells_ += struck.cells;
                styles_.resize(cells_, struck_style);
                give_back_all(striking);
                return false;
            }
            if (struck_bytes == "_") emphasis = EMPHASIS_UNDERLINE;
            const text_style now = current_;
            current_ = struck_style;
            put(striking, striking_cells, true);
            current_ = now;
        }
        const unit& done = units_.back();
        for (unsigned cell = done.cell; cell < done.cell + done.cells; ++cell)
            styles_[cell].emphasis |= emphasis;
        return true;
    }

    // After a full line: the characters that join its last one, and with
    // colours its overstrikes. True when any was taken.
    bool full_line_takes() {
        bool any = false;
        for (;;) {
            bool taken = false;
            for (;;) {
                const int c = read();
                if (c == -1 || sequence_length(static_cast<uint8_t>(c)) == 1) {
                    give_back_unless_end(c);
                    break;
                }
                std::string joining;
                const got read_as = sequence(static_cast<uint8_t>(c), joining);
                if (read_as == got::whole && cells_of_character(joining) == 0 &&
                    text_.size() + joining.size() + 1 <= room()) {
                    put(joining, 0, false);
                    taken = true;
                    continue;
                }
                give_back_all(joining);
                break;
            }
            bool struck = false;
            while (run_.colours) {
                const int c = read();
                if (c != CHAR_BACKSPACE) {
                    give_back_unless_end(c);
                    break;
                }
                if (!overstrike()) {
                    give_back(c);
                    break;
                }
                struck = true;
            }
            if (!taken && !struck) return any;
            any = true;
        }
    }

    std::string line() {
        const unsigned cols = run_.columns;
        text_.clear();
        units_.clear();
        styles_.clear();
        cells_ = 0;
        for (;;) {
            if (cells_ >= cols) {
                if (!full_line_takes() || cells_ >= cols) return text_;
            }
            const int c = read();
            if (run_.colours && c == CHAR_ESC && escape()) continue;
            if (run_.colours && c == CHAR_BACKSPACE && overstrike()) continue;
            if (c == -1) return end_with(CODE_EOF);
            if (c == CHAR_LF) return end_with(CODE_LF);
            if (c == CHAR_TAB) {
                do {
                    put(" ", 1, true);
                } while (cells_ < cols && cells_ % run_.tab_size != 0);
                continue;
            }
            if (c == CHAR_CR) {
                const int after = read();
                if (after == CHAR_LF) return end_with(CODE_CRLF);
                if (after != -1) give_back(after);
            }
            if (c < 0x20) {
                if (run_.raw && c != 0) {
                    const std::string shown = picture(static_cast<uint8_t>(c));
                    const unsigned cells = cells_of_character(shown);
                    if (!fits(shown.size(), cells)) {
                        give_back(c);
                        return end_with(CODE_CONTINUED);
                    }
                    put(shown, cells, true);
                } else if (cols - cells_ <= 1) {
                    give_back(c);
                    return end_with(CODE_CONTINUED);
                } else {
                    put(std::string(1, static_cast<char>(CODE_CARET)), 1, false);
                    put(std::string(1, static_cast<char>(CARET_BASE + c)), 1, false);
                }
                if (c == CHAR_FORM_FEED) return text_;
                continue;
            }
            if (c == 0x7F) {
                const std::string shown = picture(0x7F);
                const unsigned cells = cells_of_character(shown);
                if (!fits(shown.size(), cells)) {
                    give_back(c);
                    return end_with(CODE_CONTINUED);
                }
                put(shown, cells, true);
                continue;
            }
            if (c < 0x80) {
                put(std::string(1, static_cast<char>(c)), 1, true);
                continue;
            }
            std::string character;
            const got read_as = sequence(static_cast<uint8_t>(c), character);
            if (read_as == got::cut) return end_with(CODE_EOF);
            std::string stored = character;
            if (read_as == got::alone && completes(static_cast<uint8_t>(c))) {
                stored = "\xef\xbf\xbd";  // the replacement character shows the same
            }
            const unsigned cells = cells_of_character(stored);
            if (cells == 0 && text_.empty()) {
                if (!fits(stored.size() + 1, 1)) {
                    give_back_all(character);
                    return end_with(CODE_CONTINUED);
                }
                put(" ", 1, true);
            } else if (!fits(stored.size(), cells)) {
                give_back_all(character);
                return end_with(CODE_CONTINUED);
            }
            put(stored, cells, cells != 0);
        }
    }

    std::string input_;
    line_building_run run_;
    size_t at_ = 0;
    std::vector<int> held_;  // given back; the last one is read first
    bool met_end_ = false;
    text_style current_ = STYLE_PLAIN;
    std::string text_;
    std::vector<unit> units_;
    unsigned cells_ = 0;
    std::vector<text_style> styles_;  // the line's cells so far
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
           (run.utf8 ? ", UTF-8, ambiguous " + std::to_string(run.ambiguous) : "") +
           (run.double_cells ? ", double cells" : "") +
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

// The cells of a stored line's text on UTF-8, walked by characters.
unsigned utf8_cells(const uint8_t* text, unsigned bytes) {
    return cells_of(text, static_cast<uint16_t>(bytes));
}

// Checks one line's text on UTF-8 (its bytes and the zero after them): its
// bytes within the room of a line, its cells within the window, bytes below
// 20h only as caret pairs and as the code that ends it. Returns whether it
// ends with the end-of-input mark.
bool check_utf8_line(const uint8_t* text, unsigned bytes, const line_building_run& run,
                     size_t index) {
    const std::string line(reinterpret_cast<const char*>(text), bytes);
    auto fail = [&](const char* what) { fuzz_failure(what, describe(run, line, index)); };
    const unsigned room = run.columns * 4 + 1;
    if (bytes == 0 || bytes > room) fail("a stored line's bytes are outside 1..its room");
    if (text[bytes] != 0) fail("a stored line's text is not followed by its zero byte");
    const unsigned cells = utf8_cells(text, bytes);
    if (cells > run.columns) fail("a stored line takes more cells than the window has");
    for (unsigned i = 0; i < bytes; ++i) {
        const uint8_t c = text[i];
        if (c == 0) fail("a zero byte inside a stored line's text ends it early");
        if (c == 0x7F) fail("DEL stored as it is");
        if (c >= 0x20) continue;
        if (c == CODE_CARET) {
            if (i + 1 >= bytes || text[i + 1] < CARET_BASE || text[i + 1] > CARET_BASE + 0x1F)
                fail("a caret pair cut, or with no control's letter");
            i += 1;
            continue;
        }
        if (i + 1 != bytes) fail("a code before the last byte");
        if (c != CODE_CONTINUED && !is_line_end_code(c)) fail("a control code stored as it is");
    }
    const uint8_t end = text[bytes - 1];
    const bool caret_form_feed =
        bytes >= 2 && text[bytes - 2] == CODE_CARET && end == CARET_BASE + 0x0C;
    const bool raw_form_feed = run.raw && bytes >= 3 && line.compare(bytes - 3, 3, "\xe2\x99\x80") == 0;
    if (cells < run.columns && !is_line_end_code(end) && end != CODE_CONTINUED &&
        !caret_form_feed && !raw_form_feed)
        fail("a short line that ends with no line end");
    return end == CODE_EOF;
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
    config.utf8_text = run.utf8;
    config.ambiguous_cells = static_cast<uint8_t>(run.ambiguous);
    if (run.standard_input) {
        config.stdin_is_file = true;
        config.stdin_data = data;
    } else {
        pc_file file{"C:\\INPUT.TXT", data};
        file.double_cells = run.double_cells;
        config.files.push_back(file);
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
        const unsigned length = line_length(chain[i]);
        const uint8_t* text = line_text(chain[i]);
        // The width table gives converted double-byte text its cells.
        double_cell_text = run.double_cells;
        const bool ends_input = run.utf8 ? check_utf8_line(text, length, run, i)
                                         : check_stored_line(text, length, run, i);
        if (ends_input && i + 1 < chain.size())
            fuzz_failure("a line stored after the end-of-input mark", describe_all(run, stored));
        if (run.utf8 && ((text[LINE_FLAGS - LINE_TEXT] & LINE_DOUBLE_CELLS) != 0) != run.double_cells)
            fuzz_failure("a line's double-cell flag is not its file's", describe(run, "", i));
        // The runs name cells: on the DOS code page a byte is a cell.
        const unsigned cells = run.utf8 ? utf8_cells(text, length) : length;
        double_cell_text = false;
        stored.emplace_back(reinterpret_cast<const char*>(text), length);
        stored_styles.push_back(cell_styles(chain[i], cells, run, i));
    }
    if (!out_of_memory &&
        (stored.empty() || static_cast<uint8_t>(stored.back().back()) != CODE_EOF))
        fuzz_failure("the last stored line has no end-of-input mark", describe_all(run, stored));
    if (!chain.empty() && file.line_count != chain.size() - 1)
        fuzz_failure("line_count is not the stored lines minus one", "");

    const std::string input = run.standard_input ? as_text_mode(data) : data;
    std::vector<built_line> expected;
    if (run.utf8) {
        // The width table gives converted double-byte text its cells.
        double_cell_text = run.double_cells;
        for (utf8_line& line : utf8_builder(input, run).all_lines())
            expected.push_back(built_line{line.text, line.styles});
        double_cell_text = false;
    } else {
        expected = plain_builder(input, run).all_lines();
    }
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
        if (stored_styles[i].size() != expected[i].styles.size())
            fuzz_failure("a line's cells differ from the rules",
                         describe(run, stored[i], i) + "\n" +
                             std::to_string(stored_styles[i].size()) + " cells stored, " +
                             std::to_string(expected[i].styles.size()) + " by the rules: " +
                             fuzz_shown(expected[i].text));
        for (size_t cell = 0; cell < stored_styles[i].size(); ++cell) {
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
