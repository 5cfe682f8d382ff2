// The line editor: random keys into a field.
//
// The keys are handed to the editor one at a time through its idle hook,
// which the editor calls whenever it waits for a key, so that after every key
// the target can look at the field: the buffer (a heap block of exactly the
// field's size, so that a write past it is caught) must hold what a plain
// model of the editor holds, and the cursor must stand where the model's
// widths put it, which is only so when the editor's width table matches the
// text. When the editor ends (Enter, Esc), its result must be the model's,
// its width table must be freed, and the next keys go to a new edit of the
// same text. A field longer than its room on the screen shows the part of
// the text around the cursor; the model follows the cursor by the same rule.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/text_window.h"
#include "dialogs/line_input.h"
#include "fuzz_input.h"
#include "fuzz_machine.h"
#include "line_editor_format.h"
#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/far_memory.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screen/output.h"
#include "screen/video_setup.h"
#include "start/screen_resize.h"

namespace {

constexpr uint16_t KEY_ENTER = 0x1C0D;
constexpr uint16_t KEY_ESC = 0x011B;
constexpr uint16_t TRAILING_BLANKS = 2;
constexpr uint16_t PROMPT_SAVED_CELLS = 128;
constexpr size_t PROMPT_MOST = 60;

// A key of the editor's own table (the rest of EDITOR_KEYS it ignores).
bool in_key_table(uint16_t word) {
    for (unsigned i = 0; i < EDITOR_KEYS_HANDLED; ++i) {
        if (EDITOR_KEYS[i] == word) return true;
    }
    return false;
}

// ---- The model -----------------------------------------------------------------------

// What the editor's rules make of the keys: the text, one width per
// character, the cursor.
class editor_model {
  public:
    enum class outcome { editing, completed, done };

    void begin(const std::string& initial, unsigned capacity, unsigned cells) {
        capacity_ = capacity;
        cells_ = cells;
        text_.clear();
        widths_.clear();
        for (size_t at = 0; at < initial.size();) {
            const size_t size = character_bytes(initial, at);
            if (at + size > capacity - 1) break;
            text_ += initial.substr(at, size);
            widths_.push_back(static_cast<uint8_t>(size));
            at += size;
        }
        to_end();
    }

    // The keys of one wait; a completion can only be the last of them.
    outcome apply(const std::vector<uint16_t>& keys, int& result) {
        for (size_t i = 0; i < keys.size(); ++i) {
            uint16_t key = keys[i];
            if (!in_key_table(key) && is_lead_byte(key & 0xFF)) {
                const uint16_t second = keys[++i];
                if (is_trail_byte(second & 0xFF)) {
                    if (text_.size() + 2 <= capacity_ - 1)
                        insert(std::string{static_cast<char>(key), static_cast<char>(second)});
                    continue;
                }
                key = second;  // handled as a key of its own
            }
            const outcome step = act(key, result);
            if (step != outcome::editing) return step;
        }
        return outcome::editing;
    }

    // After a completion the editor measures the text afresh.
    void take(const std::string& text) { begin(text, capacity_, cells_); }

    // The part of the text shown moves with the cursor: back to it when it
    // went left of the part, on while the character under it does not show
    // whole, then back as far as the rest of the text and one cell still fit.
    void follow() {
        if (cursor_ < shown_) {
            shown_ = cursor_;
            shown_index_ = index_;
        }
        while (shown_ < cursor_ && cursor_ - shown_ + cells_at_cursor() > cells_) {
            shown_ += widths_[shown_index_];
            shown_index_++;
        }
        while (shown_index_ > 0) {
            const size_t earlier = shown_ - widths_[shown_index_ - 1];
            if (text_.size() - earlier + 1 > cells_) break;
            shown_ = earlier;
            shown_index_--;
        }
    }

    // The whole characters of the shown part that fit in the field's cells.
    std::string shown_part() const {
        size_t end = shown_;
        for (size_t i = shown_index_; i < widths_.size() && end + widths_[i] - shown_ <= cells_;
             ++i)
            end += widths_[i];
        return text_.substr(shown_, end - shown_);
    }

    const std::string& text() const { return text_; }
    size_t cursor() const { return cursor_; }
    size_t shown() const { return shown_; }
    unsigned capacity() const { return capacity_; }

  private:
    static size_t character_bytes(const std::string& text, size_t at) {
        const bool pair = is_lead_byte(static_cast<uint8_t>(text[at])) && at + 1 < text.size();
        return pair ? 2 : 1;
    }

    void to_end() {
        cursor_ = text_.size();
        index_ = widths_.size();
        shown_ = 0;
        shown_index_ = 0;
    }
    size_t cells_at_cursor() const { return cursor_ < text_.size() ? widths_[index_] : 1; }
    void insert(const std::string& bytes) {
        text_.insert(cursor_, bytes);
        widths_.insert(widths_.begin() + static_cast<long>(index_),
                       static_cast<uint8_t>(bytes.size()));
        cursor_ += bytes.size();
        index_++;
    }
    void erase() {
        if (cursor_ >= text_.size()) return;
        text_.erase(cursor_, widths_[index_]);
        widths_.erase(widths_.begin() + static_cast<long>(index_));
    }
    void left() {
        if (cursor_ == 0) return;
        index_--;
        cursor_ -= widths_[index_];
    }
    void right() {
        if (cursor_ >= text_.size()) return;
        cursor_ += widths_[index_];
        index_++;
    }

    outcome act(uint16_t key, int& result) {
        switch (key) {
            case 0x0F09:
            case 0x1709:
                return outcome::completed;
            case 0x011B:
            case 0x1B1B:
            case 0x2207:
                result = INPUT_CANCELLED;
                return outcome::done;
            case 0x1C0D:
            case 0x320D:
                result = static_cast<int>(text_.size());
                return outcome::done;
            case 0x5300:
            case 0x2004:
                erase();
                break;
            case 0x0E08:
            case 0x2308:
                if (cursor_ > 0) {
                    left();
                    erase();
                }
                break;
            case 0x4D00:
            case 0x2106:
                right();
                break;
            case 0x4B00:
            case 0x3002:
                left();
                break;
            case KEY_SCREEN_RESIZED:
                // The field is drawn again for the new screen with the
                // text so far, the cursor at its end.
                to_end();
                break;
            default: {
                const auto c = static_cast<uint8_t>(key);
                if (c >= 0x20 && c <= 0x7E && text_.size() < capacity_ - 1)
                    insert(std::string(1, static_cast<char>(c)));
                break;
            }
        }
        return outcome::editing;
    }

    std::string text_;
    std::vector<uint8_t> widths_;
    unsigned capacity_ = 1;
    unsigned cells_ = 0;      // the cells the field shows its text in
    size_t cursor_ = 0;       // in bytes
    size_t index_ = 0;        // the character under the cursor
    size_t shown_ = 0;        // the first byte shown
    size_t shown_index_ = 0;  // its character
};

// ---- The session ---------------------------------------------------------------------

struct field_place {
    unsigned column;
    unsigned row;
};

// One run: the keys still to come, the field, the model. The idle hook
// reaches it through `session`.
struct editor_session {
    std::vector<uint16_t> keys;
    size_t next_key = 0;
    std::vector<uint16_t> waiting;  // stuffed at the last wait, not yet in the model
    bool finished = false;          // the closing Enter has been given
    char* buffer = nullptr;
    field_place place{};
    bool graphics = false;  // the field is drawn in the graphics mode
    editor_model model;
    std::string detail;
};
editor_session* session = nullptr;

void check_field(const editor_session& s) {
    const std::string text(s.buffer);
    if (text.size() + 1 > s.model.capacity())
        fuzz_failure("the field holds more than its capacity", s.detail);
    if (text != s.model.text())
        fuzz_failure(
            "the field differs from the editor's rules",
            s.detail + "\nfield: " + fuzz_shown(text) + "\nrules: " + fuzz_shown(s.model.text()));
    const unsigned columns = bios_columns();
    const unsigned last_cell = columns * (bios_last_row() + 1u) - 1;
    const unsigned cell =
        std::min(last_cell, s.place.row * columns + s.place.column +
                                static_cast<unsigned>(s.model.cursor() - s.model.shown()));
    const cursor_position at = get_cursor_position(get_video_mode().active_page);
    if (at.row != static_cast<uint8_t>(cell / columns) ||
        at.column != static_cast<uint8_t>(cell % columns))
        fuzz_failure("the cursor is not where the widths of the text put it",
                     s.detail + "\nfield: " + fuzz_shown(text) + ", at " + std::to_string(at.row) + "," + std::to_string(at.column) + " of " + std::to_string(columns) + "x" + std::to_string(bios_last_row()) + " page " + std::to_string(get_video_mode().active_page) + " mode " + std::to_string(get_video_mode().mode) + ", cursor byte " +
                         std::to_string(s.model.cursor()));
    const std::string shown = s.model.shown_part();
    bool printable = !s.graphics;
    for (const char c : shown) printable = printable && static_cast<uint8_t>(c) >= 0x20;
    if (printable && s.place.column + shown.size() + TRAILING_BLANKS <= columns) {
        const std::string row = pc_row_text(static_cast<int>(s.place.row));
        if (row.substr(s.place.column, shown.size() + TRAILING_BLANKS) != shown + "  ")
            fuzz_failure("the field's row does not show the text",
                         s.detail + "\nrow: " + fuzz_shown(row));
    }
}

// The editor waits for a key: what it did with the last ones must agree with
// the model; then the next key goes into the BIOS's buffer, with the key
// after it when it begins a double-byte character.
void feed_next_keys(file_rec*) {
    editor_session& s = *session;
    if (!s.waiting.empty()) {
        int result = 0;
        const editor_model::outcome step = s.model.apply(s.waiting, result);
        if (step == editor_model::outcome::done)
            fuzz_failure("the editor went on after Enter or Esc", s.detail);
        if (step == editor_model::outcome::completed) s.model.take(s.buffer);
        s.waiting.clear();
    }
    s.model.follow();
    check_field(s);
    if (s.next_key >= s.keys.size()) {
        s.waiting.push_back(KEY_ENTER);
        s.finished = true;
    } else {
        const uint16_t key = s.keys[s.next_key++];
        s.waiting.push_back(key);
        if (!in_key_table(key) && is_lead_byte(key & 0xFF))
            s.waiting.push_back(s.next_key < s.keys.size() ? s.keys[s.next_key++] : KEY_ESC);
    }
    for (const uint16_t key : s.waiting) {
        if (!stuff_key(key)) fuzz_failure("the keyboard buffer is full", s.detail);
    }
}

// The keys as the BIOS gives them: words that the enhanced BIOS would turn
// into others (E0h as the character or the scan code) are changed first.
uint16_t as_given(uint16_t word) {
    uint8_t scan = static_cast<uint8_t>(word >> 8);
    uint8_t ch = static_cast<uint8_t>(word);
    if (scan == 0xE0) scan = 0xE1;
    if (ch == 0xE0 && scan != 0) ch = 0xDF;
    return static_cast<uint16_t>(scan << 8 | ch);
}

// The cells a field from (column, row) shows its text in: the rest of the
// screen, or with a prompt the rest of the cells it saves, but for the two
// blanks after the text.
unsigned field_cells(bool prompt, unsigned column, unsigned row) {
    const unsigned columns = bios_columns();
    const unsigned screen_cells = columns * (bios_last_row() + 1u);
    const unsigned first = row * columns;
    const unsigned left = first < screen_cells ? screen_cells - first : 0;
    const unsigned reach = prompt ? (left < PROMPT_SAVED_CELLS ? left : PROMPT_SAVED_CELLS) : left;
    return reach > column + TRAILING_BLANKS ? reach - column - TRAILING_BLANKS : 0;
}

// The 320x200 graphics screen's pixels (none outside the graphics mode).
std::string graphics_pixels(bool graphics) {
    constexpr uint16_t PIXELS = 320 * 200;
    if (!graphics) return "";
    return std::string(reinterpret_cast<const char*>(far_bytes(far_addr{0x0000, 0xA000}, PIXELS)),
                       PIXELS);
}

void run_editor(const line_editor_run& run, const std::string& initial, std::string prompt,
                const std::vector<uint16_t>& keys) {
    pc_config config = fuzz_machine_config();
    config.dosv = run.dosv;
    config.cursor_row = static_cast<uint8_t>(run.cursor_row);
    if (run.narrow_screen) {
        config.video_mode = 1;
        config.columns = 40;
    }
    if (run.graphics) {
        config.video_mode = 0x13;
        config.columns = 40;
    }
    // Names for the completion: files, a directory, and a drive without a disk.
    config.files = {{"C:\\README.TXT", "a"},
                    {"C:\\READ.ME", "b"},
                    {"C:\\DOCS\\", ""},
                    {"C:\\DOCS\\NOTES.TXT", "c"},
                    {"C:\\DOCS\\NOTEBOOK\\", ""}};
    if (run.no_heap) config.heap_limit = 0;
    start_machine(config);
    const uint32_t heap_blocks = pc_snapshot().heap_blocks_allocated;
    const unsigned columns = bios_columns();
    const unsigned cells = columns * (bios_last_row() + 1u);

    editor_session s;
    s.graphics = run.graphics;
    for (const uint16_t key : keys) s.keys.push_back(as_given(key));
    unsigned capacity = run.capacity;
    unsigned row = run.row < 0 ? run.cursor_row : static_cast<unsigned>(run.row);
    if (run.prompt) {
        if (capacity == 0) capacity = 1;
        if (prompt.size() > PROMPT_MOST) prompt.resize(PROMPT_MOST);
        prompt = prompt.substr(0, prompt.find('\0'));
        s.place = field_place{static_cast<unsigned>(prompt.size()), row};
    } else {
        unsigned column = run.column % columns;
        // The field and the two blanks after it stay on the screen.
        if (row * columns + column + capacity + TRAILING_BLANKS > cells) row = column = 0;
        s.place = field_place{column, row};
    }
    std::unique_ptr<char[]> buffer(new char[capacity == 0 ? 1 : capacity]);
    s.buffer = buffer.get();
    s.detail = "capacity " + std::to_string(capacity) + (run.dosv ? ", DOS/V" : "") +
               (run.prompt ? ", prompt [" + fuzz_shown(prompt) + "]" : "") + " at row " +
               std::to_string(row) + " column " + std::to_string(s.place.column) +
               "\ninitial: " + fuzz_shown(initial);
    session = &s;
    set_input_idle_hook(feed_next_keys, nullptr);

    const std::string first_text = initial.substr(0, initial.find('\0'));
    bool first = true;
    while (!s.finished) {
        const unsigned text_cells = field_cells(run.prompt, s.place.column, row);
        const std::string before = first ? first_text : std::string(s.buffer);
        const std::string pixels_before = graphics_pixels(run.graphics);
        int16_t result = 0;
        if (run.prompt) {
            // The prompt refuses an initial text that does not fit in the
            // buffer, and takes any other whole.
            s.model.begin(before, capacity, text_cells);
            result =
                line_input(run.row, prompt.c_str(), s.buffer, first ? first_text.c_str() : s.buffer,
                           static_cast<uint16_t>(capacity), follow_resize_without_view);
            if (first && capacity > 0 && before.size() >= capacity) {
                if (result != INPUT_TOO_LONG)
                    fuzz_failure("an initial text longer than the buffer was taken", s.detail);
                if (!s.waiting.empty() || s.next_key != 0)
                    fuzz_failure("a refused text was edited", s.detail);
                break;
            }
        } else {
            if (first && capacity > 0) {
                const size_t kept = first_text.size() < capacity ? first_text.size() : capacity - 1;
                std::memcpy(s.buffer, first_text.data(), kept);
                s.buffer[kept] = '\0';
            }
            if (capacity > 0) s.model.begin(s.buffer, capacity, text_cells);
            result = edit_line(static_cast<uint16_t>(s.place.column), static_cast<uint16_t>(row),
                               s.buffer, static_cast<uint16_t>(capacity), 0x0F,
                               follow_resize_without_view);
        }
        first = false;
        if (graphics_pixels(run.graphics) != pixels_before)
            fuzz_failure("the cursor's marks were left in the graphics screen", s.detail);
        if (capacity == 0) {
            if (result != INPUT_CANCELLED) fuzz_failure("a field of no bytes was edited", s.detail);
            break;
        }
        if (run.no_heap) {
            if (result != INPUT_NO_HEAP)
                fuzz_failure("the editor ran without its width table", s.detail);
            break;
        }
        int expected = 0;
        if (s.model.apply(s.waiting, expected) != editor_model::outcome::done || result != expected)
            fuzz_failure("the editor's result differs from the rules",
                         s.detail + "\nresult " + std::to_string(result) + ", by the rules " +
                             std::to_string(expected));
        s.waiting.clear();
        if (std::string(s.buffer) != s.model.text())
            fuzz_failure("the field after the edit differs from the rules", s.detail);
        if (pc_snapshot().heap_blocks_allocated != heap_blocks)
            fuzz_failure("the width table was not freed", s.detail);
    }
    set_input_idle_hook(nullptr, nullptr);
    session = nullptr;
    if (!pc_faults().empty()) fuzz_failure("the machine noticed a fault", pc_faults().front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_reader input(data, size);
    const line_editor_run run = read_line_editor_run(input);
    const std::string initial = input.counted();
    const std::string prompt = input.counted();
    const std::vector<uint16_t> keys = read_editor_keys(input);
    try {
        run_editor(run, initial, prompt, keys);
    } catch (const pc_run_end& end) {
        fuzz_failure("the machine ended the run", pc_end_name(end.why));
    }
    return 0;
}
