// A stored line's runs of colours and emphasis in a readable form for
// tests: "column:style" for each run, with the style written as b (bold), u
// (underline), r (reverse), f and k for the foreground and background (an
// index, or #rrggbb), or "plain".
#pragma once

#include <cstdio>
#include <string>

#include "text/line_style.h"
#include "text/page_pool.h"
#include "text/text_store.h"

inline std::string style_shown(const text_style& style) {
    std::string out;
    if (style.emphasis & EMPHASIS_BOLD) out += 'b';
    if (style.emphasis & EMPHASIS_UNDERLINE) out += 'u';
    if (style.emphasis & EMPHASIS_REVERSE) out += 'r';
    auto colour = [&out](char which, const text_colour& c) {
        char text[16];
        if (c.kind == COLOUR_INDEXED) {
            std::snprintf(text, sizeof text, "%c%u", which, c.value[0]);
            out += text;
        } else if (c.kind == COLOUR_RGB) {
            std::snprintf(text, sizeof text, "%c#%02x%02x%02x", which, c.value[0], c.value[1],
                          c.value[2]);
            out += text;
        }
    };
    colour('f', style.fore);
    colour('k', style.back);
    return out.empty() ? "plain" : out;
}

// The runs of a stored line; empty for a line without.
inline std::string stored_runs(text_pos line) {
    ems_map(line.page);
    if (!line_styled(line)) return "";
    style_run_reader reader = read_runs(line_runs(line));
    std::string out;
    style_run run;
    while (next_run(&reader, &run)) {
        if (!out.empty()) out += ' ';
        out += std::to_string(run.column) + ":" + style_shown(run.style);
    }
    return out;
}
