#include "start/one_screen.h"

#include "common/settings.h"
#include "platform/dos.h"
#include "screen/video_setup.h"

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

// Counts the rows the input takes until it ends (true) or needs more than
// `rows` (false). The stream is left wherever the count stopped.
bool input_fits(dos_stream* stream, uint16_t rows, uint16_t columns) {
    uint32_t rows_used = 0;
    uint16_t column = 0;
    zero_width_rec zero_width;
    for (int c = stream_getc(stream); c >= 0; c = stream_getc(stream)) {
        if (settings.show_colours != 0 && zero_width.takes(c, &column)) continue;
        if (c == '\n') {
            ++rows_used;
            column = 0;
        } else if (c == '\r') {
            continue;
        } else {
            uint16_t width = c == '\t' ? static_cast<uint16_t>(TERMINAL_TAB - column % TERMINAL_TAB)
                                       : 1;
            if (column + width > columns) {
                ++rows_used;
                column = 0;
            }
            column = static_cast<uint16_t>(column + width);
        }
        if (rows_used + (column > 0 ? 1 : 0) > rows) return false;
    }
    return true;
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
    // code page the program reads them in.
    stream_copy_to_output(file->stream);
    return true;
}
