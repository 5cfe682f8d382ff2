// What a shell command writes on its standard output, for tests that read
// the system's own answer (stty, an installed manual page).
#pragma once

#include <cstdio>
#include <string>

inline std::string command_output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    pclose(pipe);
    return text;
}
