#include "start/one_screen.h"

#include "common/settings.h"
#include "platform/dos.h"
#include "screen/video_setup.h"
#include "text/line_style.h"

namespace {

constexpr uint16_t TERMINAL_TAB = 8;

constexpr uint8_t CHAR_BACKSPACE = 0x08;
constexpr uint8_t CHAR_CR = 0x0D;
constexpr uint8_t CHAR_ESC = 0x1B;

// With colours shown, what takes no column on the terminal the text is
// written to: the control sequences that pass (ESC [ to their final byte).
struct zero_width_rec {
    enum class state : uint8_t { text, escape, sequence } at = state::text;

    // True when c takes no column.
    bool takes(int c) {
        switch (at) {
            case state::escape:
                at = c == '[' ? state::sequence : state::text;
                return at == state::sequence;
            case state::sequence:
                if (c >= 0x40 && c <= 0x7E) at = state::text;
                return true;
            case state::text:
                break;
        }
        if (c == CHAR_ESC) {
            at = state::escape;
            return true;
        }
        return false;
    }
};

// The form a short text is written to the terminal in: its bytes as they
// came, but every control character that is not a tab or a line end in
// caret form, as the pager shows it, so that the terminal obeys nothing of
// the text: an escape, a backspace, a CR that ends no line (one before a
// line feed is part of the line end). With colours shown, colour sequences
// (ESC [ ... m) and the erase to the line's end (ESC [ K) pass, and nothing
// else does: an overstrike of ASCII characters is written as the pager
// shows it, the character bold or underlined by a colour sequence.
struct shown_bytes_rec {
    enum class state : uint8_t { text, escape, sequence } at = state::text;
    bool keep_colours = false;
    bool carriage_return = false;  // a CR came last: what it is, the next byte tells
    uint8_t parameters[OUTPUT_FILTER_SLACK - 8];
    uint8_t count = 0;
    // With colours shown, the character that came last, held back while a
    // backspace may still strike it over, and what the strikes made of it.
    struct struck_rec {
        uint8_t character = 0;   // 0: none held
        uint8_t emphasis = 0;    // EMPHASIS_BOLD, EMPHASIS_UNDERLINE
        bool backspace = false;  // a backspace came after it
    } struck;

    static bool passes_plain(uint8_t c) {
        return (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n';
    }
    // A character that an overstrike may strike or strike with.
    static bool strikes(uint8_t c) { return c >= 0x20 && c < 0x7F; }
    static uint8_t* put_text(uint8_t* out, const char* text) {
        while (*text != 0) *out++ = static_cast<uint8_t>(*text++);
        return out;
    }
    // The character after a held one and a backspace, struck over it as
    // the pager strikes it: the same character makes it bold, an underscore
    // on either side underlines the other, any other shows the later one.
    void strike(uint8_t c) {
        if (c == struck.character) {
            struck.emphasis |= EMPHASIS_BOLD;
        } else if (struck.character == '_') {
            struck.character = c;
            struck.emphasis |= EMPHASIS_UNDERLINE;
        } else if (c == '_') {
            struck.emphasis |= EMPHASIS_UNDERLINE;
        } else {
            struck.character = c;
        }
        struck.backspace = false;
    }
    // The held character in its emphasis, and a backspace that struck
    // nothing after it in caret form.
    uint8_t* put_struck(uint8_t* out) {
        const uint8_t emphasis = struck.emphasis;
        if ((emphasis & EMPHASIS_BOLD) != 0) out = put_text(out, "\x1b[1m");
        if ((emphasis & EMPHASIS_UNDERLINE) != 0) out = put_text(out, "\x1b[4m");
        *out++ = struck.character;
        if ((emphasis & EMPHASIS_UNDERLINE) != 0) out = put_text(out, "\x1b[24m");
        if ((emphasis & EMPHASIS_BOLD) != 0) out = put_text(out, "\x1b[22m");
        if (struck.backspace) out = put_caret(out, CHAR_BACKSPACE);
        struck = struck_rec{};
        return out;
    }

    static uint8_t* put_caret(uint8_t* out, uint8_t c) {
        *out++ = '^';
        *out++ = static_cast<uint8_t>(c ^ 0x40);
        return out;
    }
    // A CR held back, now that the byte after it (or the end) has come:
    // before a line feed the line end's first byte, else in caret form.
    uint8_t* put_carriage_return(uint8_t* out, int next) {
        carriage_return = false;
        if (next == '\n') {
            *out++ = '\r';
            return out;
        }
        return put_caret(out, CHAR_CR);
    }
    // What is held at the input's end: a character, a CR or the start of a
    // sequence.
    uint8_t* put_end(uint8_t* out) {
        if (struck.character != 0) return put_struck(out);
        if (carriage_return) return put_carriage_return(out, -1);
        return at != state::text ? put_held(out) : out;
    }
    // What was held of a sequence, in caret form.
    uint8_t* put_held(uint8_t* out) {
        out = put_caret(out, CHAR_ESC);
        if (at == state::sequence) {
            *out++ = '[';
            for (uint8_t i = 0; i < count; ++i) *out++ = parameters[i];
        }
        at = state::text;
        return out;
    }
    uint8_t* put(uint8_t* out, uint8_t c) {
        if (carriage_return) out = put_carriage_return(out, c);
        if (struck.character != 0) {
            if (struck.backspace && strikes(c)) {
                strike(c);
                return out;
            }
            if (!struck.backspace && c == CHAR_BACKSPACE) {
                struck.backspace = true;
                return out;
            }
            out = put_struck(out);
        }
        if (at == state::escape) {
            if (keep_colours && c == '[') {
                at = state::sequence;
                count = 0;
                return out;
            }
            out = put_held(out);
        } else if (at == state::sequence) {
            if (c >= 0x30 && c <= 0x3F && count < sizeof parameters) {
                parameters[count++] = c;
                return out;
            }
            if (is_style_sequence(c, parameters, count)) {
                *out++ = CHAR_ESC;
                *out++ = '[';
                for (uint8_t i = 0; i < count; ++i) *out++ = parameters[i];
                *out++ = c;
                at = state::text;
                return out;
            }
            out = put_held(out);
        }
        if (c == CHAR_ESC) {
            at = state::escape;
            return out;
        }
        if (c == CHAR_CR) {
            carriage_return = true;
            return out;
        }
        if (keep_colours && strikes(c)) {
            struck.character = c;
            return out;
        }
        if (passes_plain(c)) {
            *out++ = c;
            return out;
        }
        return put_caret(out, c);
    }
};
// What one byte may bring out at the most: a CR and a sequence held over,
// in caret form, and the byte's own caret form; or a CR, a struck character
// in both emphases with a backspace after it, and the byte's caret form.
static_assert(2 + 3 + sizeof(shown_bytes_rec::parameters) + 2 <= OUTPUT_FILTER_SLACK);
static_assert(2 + 4 + 4 + 1 + 5 + 5 + 2 + 2 <= OUTPUT_FILTER_SLACK);

// Counts the rows the input takes, in the form it is written in, until it
// ends (true) or needs more than `rows` (false). The stream is left
// wherever the count stopped.
bool input_fits(dos_stream* stream, uint16_t rows, uint16_t columns) {
    uint32_t rows_used = 0;
    uint16_t column = 0;
    zero_width_rec zero_width;
    shown_bytes_rec shown;
    shown.keep_colours = settings.show_colours != 0;
    uint8_t written[2 * OUTPUT_FILTER_SLACK];
    for (int c = stream_getc(stream);; c = stream_getc(stream)) {
        const uint8_t* end =
            c >= 0 ? shown.put(written, static_cast<uint8_t>(c)) : shown.put_end(written);
        for (const uint8_t* at = written; at < end; ++at) {
            const uint8_t b = *at;
            if (settings.show_colours != 0 && zero_width.takes(b)) continue;
            if (b == '\n') {
                ++rows_used;
                column = 0;
            } else if (b == '\r') {
                continue;
            } else {
                uint16_t width =
                    b == '\t' ? static_cast<uint16_t>(TERMINAL_TAB - column % TERMINAL_TAB) : 1;
                if (column + width > columns) {
                    ++rows_used;
                    column = 0;
                }
                column = static_cast<uint16_t>(column + width);
            }
            if (rows_used + (column > 0 ? 1 : 0) > rows) return false;
        }
        if (c < 0) return true;
    }
}

size_t shown_bytes(void* state, const uint8_t* in, size_t length, uint8_t* out) {
    auto* shown = static_cast<shown_bytes_rec*>(state);
    uint8_t* next = out;
    for (size_t i = 0; i < length; ++i) next = shown->put(next, in[i]);
    if (in == nullptr) next = shown->put_end(next);
    return static_cast<size_t>(next - out);
}

}  // namespace

bool print_if_one_screen(file_rec* file, uint16_t rows, uint16_t columns) {
    const bool fits = input_fits(file->stream, rows, columns);
    stream_rewind(file->stream);
    if (!fits) return false;
    // The user's screen comes back first, so that the text follows it as a
    // command's output does; leaving at the end then paints nothing over it.
    video_leave();
    restore_screen = 0;
    // The input's own bytes, as cat would write them: not the display's
    // code page the program reads them in; its control characters as the
    // pager shows them.
    shown_bytes_rec shown;
    shown.keep_colours = settings.show_colours != 0;
    stream_copy_to_output(file->stream, shown_bytes, &shown);
    return true;
}
