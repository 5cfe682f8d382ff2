// A machine started afresh for one test (machine_start.h), and helpers that
// read stored lines.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/settings.h"
#include "common/text_window.h"
#include "harness/machine_start.h"
#include "harness/readable_bytes.h"
#include "platform/dos.h"
#include "screen/draw.h"
#include "screen/output.h"
#include "screen/video_setup.h"
#include "start/idle_loader.h"
#include "text/file_record.h"
#include "text/line_builder.h"
#include "text/marks.h"
#include "text/page_pool.h"
#include "text/text_store.h"

// The bytes of a stored line's text.
inline std::string stored_text(text_pos line) {
    ems_map(line.page);
    return std::string(reinterpret_cast<const char*>(line_text(line)), line_length(line));
}

// A file record for a stream, as view_file or run_pager leaves it.
inline file_rec file_for(dos_stream* stream, const char* name) {
    file_rec file{};
    file.name = name;
    file.title = name != nullptr ? name : "<STDIN>";
    file.stream = stream;
    file.tab_size = 8;
    return file;
}

// Every line read_line stores from the file, in order (at most `most`).
inline std::vector<std::string> build_all_lines(file_rec* file, size_t most = 1000) {
    std::vector<std::string> lines;
    while (lines.size() < most) {
        text_pos line = read_line(file);
        if (pos_is_none(line)) break;
        lines.push_back(stored_text(line));
    }
    return lines;
}

// A readable form of stored text: codes and bytes above 7Eh as <hh>.
inline std::string shown(const std::string& text) {
    return readable_bytes(text);
}

inline std::vector<std::string> shown(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) out.push_back(shown(line));
    return out;
}
