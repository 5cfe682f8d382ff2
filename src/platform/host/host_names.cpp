// Names between the program and the file system: the program is shown names
// in its code page, and every name it gives back reaches the file system by
// its real bytes.
//
// A directory's entries are shown converted where their names are UTF-8
// (host_utf8.h), and each converted name is remembered with the real one,
// by the directory it is in. A path the program gives is taken apart at its
// separators, and each part, in the directory the parts before it lead to,
// is the real name remembered for it; else a name that exists as it is;
// else what the keyboard's code page text is in UTF-8; else its bytes.
//
// Within one directory, no two entries are shown alike: names shown as
// they are come first, and a converted name that would look like one taken
// already is shown as it is instead (two names that differ only in what
// the code page lacks, say).
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/host/host_machine.h"
#include "platform/host/host_utf8.h"

namespace {

struct names_rec {
    // The real name of each converted name shown, by the directory's real
    // path (as realpath gives it) and the name shown, with a NUL between.
    std::unordered_map<std::string, std::string> real_of;
};
names_rec names;

std::string canonical_directory(const std::string& directory) {
    char resolved[PATH_MAX];
    if (realpath(directory.c_str(), resolved) != nullptr) return resolved;
    return directory;
}

std::string key_of(const std::string& canonical, const std::string& shown) {
    std::string key = canonical;
    key += '\0';
    key += shown;
    return key;
}

bool is_ascii(const std::string& text) {
    for (char c : text) {
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    }
    return true;
}

std::string joined(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// At most `most` bytes, never half of a double-byte character.
std::string cut_to(display_charset charset, const std::string& text, size_t most) {
    if (text.size() <= most) return text;
    size_t at = 0;
    while (at < most) {
        size_t length = charset == display_charset::japanese &&
                                is_shift_jis_lead(static_cast<uint8_t>(text[at])) &&
                                at + 1 < text.size()
                            ? 2
                            : 1;
        if (at + length > most) break;
        at += length;
    }
    return text.substr(0, at);
}

// One part of a path, in the directory `directory` (real) leads to.
std::string real_part(display_charset charset, const std::string& directory,
                      const std::string& part) {
    if (part.empty() || part == "." || part == "..") return part;
    if (!names.real_of.empty()) {
        auto found = names.real_of.find(key_of(canonical_directory(directory), part));
        if (found != names.real_of.end()) return found->second;
    }
    if (is_ascii(part) || exists(joined(directory, part))) return part;
    std::string utf8;
    if (code_page_to_utf8(charset, part, &utf8)) return utf8;
    return part;
}

}  // namespace

void names_start() {
    names = names_rec{};
}

std::vector<std::string> names_for_listing(const std::string& directory,
                                           const std::vector<std::string>& real_names,
                                           size_t most_bytes) {
    display_charset charset = video_charset();
    input_code code = input_code_from_environment();
    std::string canonical = canonical_directory(directory);
    std::vector<std::string> shown(real_names.size());
    std::vector<bool> converted(real_names.size());
    std::unordered_set<std::string> taken;
    for (size_t i = 0; i < real_names.size(); ++i) {
        shown[i] = cut_to(charset, name_for_display(charset, code, real_names[i]), most_bytes);
        converted[i] = shown[i] != real_names[i];
        if (!converted[i]) taken.insert(shown[i]);
    }
    for (size_t i = 0; i < real_names.size(); ++i) {
        if (!converted[i]) continue;
        if (!taken.insert(shown[i]).second) {
            shown[i] = real_names[i];
            continue;
        }
        names.real_of[key_of(canonical, shown[i])] = real_names[i];
    }
    return shown;
}

std::string real_path(const std::string& path) {
    if (input_code_from_environment() == input_code::raw) return path;
    if (names.real_of.empty() && is_ascii(path)) return path;
    display_charset charset = video_charset();
    // A '/' is never the second byte of a double-byte character.
    bool absolute = !path.empty() && path[0] == '/';
    std::string result = absolute ? "/" : "";
    std::string directory = absolute ? "/" : ".";
    size_t at = absolute ? 1 : 0;
    for (;;) {
        size_t slash = path.find('/', at);
        size_t end = slash == std::string::npos ? path.size() : slash;
        std::string real = real_part(charset, directory, path.substr(at, end - at));
        result += real;
        if (slash == std::string::npos) break;
        result += '/';
        directory = joined(directory, real);
        at = slash + 1;
    }
    return result;
}

std::string real_command_line(const std::string& command) {
    // Words in single quotes are names as the pager quotes them; the other
    // words may be names too. A name remembered becomes its real bytes, and
    // any other text of the code page becomes UTF-8.
    std::string result;
    size_t at = 0;
    while (at < command.size()) {
        char c = command[at];
        if (c == ' ' || c == '\t') {
            result += c;
            ++at;
            continue;
        }
        if (c == '\'') {
            size_t close = command.find('\'', at + 1);
            size_t end = close == std::string::npos ? command.size() : close;
            result += '\'';
            result += real_path(command.substr(at + 1, end - at - 1));
            if (close != std::string::npos) result += '\'';
            at = end + 1;
            continue;
        }
        size_t end = command.find_first_of(" \t'", at);
        if (end == std::string::npos) end = command.size();
        result += real_path(command.substr(at, end - at));
        at = end;
    }
    return result;
}
