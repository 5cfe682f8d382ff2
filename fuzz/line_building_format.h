// The input of the line-building target: the settings of a run, then the
// file's bytes.
#pragma once

#include <string>

#include "fuzz_input.h"

struct line_building_run {
    unsigned columns;        // the text window's width, 2 to 255
    unsigned tab_size;       // 4 or 8, rarely another size from 1 to 16
    bool raw;                // control characters stored as they are
    bool dosv;               // DOS/V's Japanese display: Shift-JIS lead bytes
    bool standard_input;     // read through standard input in text mode
    bool scarce_memory;      // so little memory that the text may end early
    bool colours;            // -A: SGR sequences and overstrikes become styles
    unsigned memory_blocks;  // how little, with scarce_memory
    bool utf8;               // the UTF-8 text code page
    unsigned ambiguous;      // with utf8: the cells of an ambiguous character, 1 or 2
    bool double_cells;       // with utf8: the file is converted double-byte text
};

// Flag bits of the second byte.
inline constexpr unsigned LINE_FLAG_TAB_FOUR = 0x01;
inline constexpr unsigned LINE_FLAG_RAW = 0x02;
inline constexpr unsigned LINE_FLAG_DOSV = 0x04;
inline constexpr unsigned LINE_FLAG_STDIN = 0x08;
inline constexpr unsigned LINE_FLAG_SCARCE = 0x10;
inline constexpr unsigned LINE_FLAG_ODD_TAB = 0x20;
inline constexpr unsigned LINE_FLAG_COLOURS = 0x40;
inline constexpr unsigned LINE_FLAG_UTF8 = 0x80;
// Bits of the third byte, with LINE_FLAG_UTF8.
inline constexpr unsigned LINE_EXTRA_AMBIGUOUS_TWO = 0x40;
inline constexpr unsigned LINE_EXTRA_DOUBLE_CELLS = 0x80;

inline line_building_run read_line_building_run(fuzz_reader& input) {
    line_building_run run{};
    run.columns = 2 + input.byte() % 254;
    const unsigned flags = input.byte();
    const unsigned extra = input.byte();
    run.tab_size = (flags & LINE_FLAG_TAB_FOUR) ? 4 : 8;
    if (flags & LINE_FLAG_ODD_TAB) run.tab_size = 1 + extra % 16;
    run.raw = (flags & LINE_FLAG_RAW) != 0;
    run.dosv = (flags & LINE_FLAG_DOSV) != 0;
    run.standard_input = (flags & LINE_FLAG_STDIN) != 0;
    run.scarce_memory = (flags & LINE_FLAG_SCARCE) != 0;
    run.colours = (flags & LINE_FLAG_COLOURS) != 0;
    run.memory_blocks = extra;
    run.utf8 = (flags & LINE_FLAG_UTF8) != 0;
    run.ambiguous = run.utf8 && (extra & LINE_EXTRA_AMBIGUOUS_TWO) != 0 ? 2 : 1;
    // Only a named file is converted text on the emulated PC.
    run.double_cells =
        run.utf8 && !run.standard_input && (extra & LINE_EXTRA_DOUBLE_CELLS) != 0;
    return run;
}

// An input for a run with the given columns and flags.
inline std::string line_building_input(unsigned columns, unsigned flags, const std::string& data,
                                       unsigned extra = 0) {
    fuzz_writer out;
    out.byte(columns - 2).byte(flags).byte(extra).bytes(data);
    return out.text();
}
