#include "start/one_screen.h"

#include "common/settings.h"
#include "platform/dos.h"
#include "screen/video_setup.h"
#include "text/line_style.h"

namespace {

constexpr uint16_t TERMINAL_TAB = 8;

constexpr int CHAR_BACKSPACE = 0x08;
constexpr int CHAR_ESC = 0x1B;

// With colours shown, what takes no column on the terminal the text is
// written to: control sequences (ESC [ to their final byte), and the
// overstrike's backspace, which goes back one.
struct zero_width_rec {
    enum class state : uint8_t { text, escape, sequence } at = state::text;

    // True when c takes no column; *column goes back for a backspace.
    bool takes(int c, uint16_t* column) {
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
        if (c == CHAR_BACKSPACE && *column > 0) {
            --*column;
            return true;
        }
        return false;
    }
};

// The form a short text is written to the terminal in: its bytes as they
// came, but a control character that is not a tab, a line end or a
// backspace in caret form, as the pager shows it, so that no escape
// sequence of the text reaches the terminal; with colours shown, colour
// sequences (ESC [ ... m) and the erase to the line's end (ESC [ K) pass.
struct shown_bytes_rec {
    enum class state : uint8_t { text, escape, sequence } at = state::text;
    bool keep_colours = false;
    uint8_t parameters[OUTPUT_FILTER_SLACK - 8];
    uint8_t count = 0;

    static bool passes_plain(uint8_t c) {
        return (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r' ||
               c == CHAR_BACKSPACE;
    }
    static uint8_t* put_caret(uint8_t* out, uint8_t c) {
        *out++ = '^';
        *out++ = static_cast<uint8_t>(c ^ 0x40);
        return out;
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
        if (passes_plain(c)) {
            *out++ = c;
            return out;
        }
        return put_caret(out, c);
    }
};
static_assert(sizeof(shown_bytes_rec::parameters) + 3 <= OUTPUT_FILTER_SLACK,
              "a sequence held over, in caret form, fits the filter's slack");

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
        const uint8_t* end = c >= 0 ? shown.put(written, static_cast<uint8_t>(c))
                                    : (shown.at != shown_bytes_rec::state::text ? shown.put_held(written)
                                                                                : written);
        for (const uint8_t* at = written; at < end; ++at) {
            const uint8_t b = *at;
            if (settings.show_colours != 0 && zero_width.takes(b, &column)) continue;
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
    if (in == nullptr && shown->at != shown_bytes_rec::state::text) next = shown->put_held(next);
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
