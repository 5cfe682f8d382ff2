// The cells of an East Asian Ambiguous character: the variable's, the
// terminal's answer, or one.
#include "platform/host/host_ambiguous.h"

#include "platform/code_page.h"
#include "platform/host/host_environment.h"

namespace {

// The probe's row and column, 1 for the first. Not the first row: a
// report from there (CSI 1 ; column R) is also how xterm sends F3 with a
// modifier (Shift+F3 is CSI 1 ; 2 R).
constexpr unsigned PROBE_ROW = 2;
constexpr unsigned PROBE_COLUMN = 1;
// U+25CB WHITE CIRCLE, which East Asian fonts draw wide.
constexpr char PROBE_CHARACTER[] = "\xe2\x97\x8b";
// The cursor stands after the character, on the same row; with automatic
// wrap off it would stay in the last column of a row too narrow, which
// would read as one cell.
constexpr uint16_t PROBE_COLUMNS_LEAST = 4;

struct ambiguous_rec {
    uint8_t overridden = 0;  // TAVOAMBIGUOUS's 1 or 2; 0: unset or neither
    uint8_t answered = 0;    // the terminal's answer; 0: none yet
};
ambiguous_rec ambiguous;

}  // namespace

void ambiguous_start() {
    ambiguous = ambiguous_rec{};
    uint64_t cells = 0;
    if (environment_number("TAVOAMBIGUOUS", &cells) && (cells == 1 || cells == 2)) {
        ambiguous.overridden = static_cast<uint8_t>(cells);
    }
}

uint8_t host_ambiguous_cells() {
    if (ambiguous.overridden != 0) return ambiguous.overridden;
    return ambiguous.answered != 0 ? ambiguous.answered : 1;
}

bool host_ambiguous_known() {
    return ambiguous.overridden != 0 || ambiguous.answered != 0;
}

std::string ambiguous_probe(uint16_t columns, uint16_t rows) {
    if (ambiguous.overridden != 0 || rows < PROBE_ROW || columns < PROBE_COLUMNS_LEAST) return "";
    return "\x1b[" + std::to_string(PROBE_ROW) + ";" + std::to_string(PROBE_COLUMN) + "H" +
           PROBE_CHARACTER + "\x1b[6n";
}

bool ambiguous_answered(unsigned row, unsigned column) {
    if (ambiguous.overridden != 0 || row != PROBE_ROW) return false;
    // A terminal that drew nothing there, or moved elsewhere, tells nothing.
    if (column != PROBE_COLUMN + 1 && column != PROBE_COLUMN + 2) return false;
    ambiguous.answered = static_cast<uint8_t>(column - PROBE_COLUMN);
    // The text in force was laid out with ambiguous_cells (load_code_page);
    // on the DOS code page no character's cells depend on it.
    return text_is_utf8() && ambiguous_cells != ambiguous.answered;
}
