// The input of the matcher target: how the text is stored, the pattern (a
// counted run, cut at a zero byte), then the file's bytes.
#pragma once

#include <string>

#include "fuzz_input.h"

struct matcher_run {
    unsigned columns;          // the text window's width, 2 to 255
    unsigned tab_size;         // 4 or 8
    bool raw;                  // control characters stored as they are
    bool dosv;                 // Shift-JIS lead bytes
    bool conventional_memory;  // no EMS: the store's blocks are DOS memory
    unsigned mapping_seed;     // which pages are mapped before each match
};

inline constexpr unsigned MATCH_FLAG_DOSV = 0x01;
inline constexpr unsigned MATCH_FLAG_RAW = 0x02;
inline constexpr unsigned MATCH_FLAG_TAB_FOUR = 0x04;
inline constexpr unsigned MATCH_FLAG_CONVENTIONAL = 0x08;

inline matcher_run read_matcher_run(fuzz_reader& input) {
    matcher_run run{};
    run.columns = 2 + input.byte() % 254;
    const unsigned flags = input.byte();
    run.mapping_seed = input.byte();
    run.dosv = (flags & MATCH_FLAG_DOSV) != 0;
    run.raw = (flags & MATCH_FLAG_RAW) != 0;
    run.tab_size = (flags & MATCH_FLAG_TAB_FOUR) ? 4 : 8;
    run.conventional_memory = (flags & MATCH_FLAG_CONVENTIONAL) != 0;
    return run;
}

inline std::string matcher_input(unsigned columns, unsigned flags, const std::string& pattern,
                                 const std::string& data) {
    fuzz_writer out;
    out.byte(columns - 2).byte(flags).byte(0).counted(pattern).bytes(data);
    return out.text();
}
