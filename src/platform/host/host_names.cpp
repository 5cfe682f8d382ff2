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
//
// The words of the command line and of the environment's values reach the
// program in the code page too, and what the user wrote is remembered for
// each: a name on the command line leads back to its file as a listed one
// does, a message that is such a word is written as it was typed, and a
// word of a command line that is one becomes its written bytes again.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dos.h"
#include "platform/host/host_machine.h"
#include "platform/host/host_utf8.h"

namespace {

struct names_rec {
    // The real name of each converted name shown, by the directory's real
    // path (as realpath gives it) and the name shown, with a NUL between.
    std::unordered_map<std::string, std::string> real_of;
    // What the user wrote, by the text the program is shown for it: each
    // word of the command line and of the environment's values beyond ASCII.
    std::unordered_map<std::string, std::string> written_of;
    // The environment's values as the program is shown them, by name; each
    // stays in place while its value is the same.
    std::unordered_map<std::string, std::string> values;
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

// What a path's part becomes: the text the path rebuilt takes, and the
// part's real name, by which the parts after it are found.
struct path_part {
    std::string taken;
    std::string real;
};

// A path rebuilt part by part: `convert` is given each part (between '/')
// with the real directory the parts before it lead to. A '/' is never the
// second byte of a double-byte character.
template <typename convert_part>
std::string rebuild_path(const std::string& path, convert_part convert) {
    bool absolute = !path.empty() && path[0] == '/';
    std::string result = absolute ? "/" : "";
    std::string directory = absolute ? "/" : ".";
    size_t at = absolute ? 1 : 0;
    for (;;) {
        size_t slash = path.find('/', at);
        size_t end = slash == std::string::npos ? path.size() : slash;
        path_part part = convert(directory, path.substr(at, end - at));
        result += part.taken;
        if (slash == std::string::npos) break;
        result += '/';
        directory = joined(directory, part.real);
        at = slash + 1;
    }
    return result;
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

// The characters that take a command line apart into words and quotes, as
// real_command_line does.
constexpr char WORD_BREAKS[] = " \t'";

// True when the text shown has more of them than the text written: a
// character shown as its nearest one (a curly quote as a straight one)
// would make the word shown no word of its own, and change the command.
bool adds_word_breaks(const std::string& shown, const std::string& written) {
    for (const char* special = WORD_BREAKS; *special != 0; ++special) {
        auto count = [special](const std::string& text) {
            return std::count(text.begin(), text.end(), *special);
        };
        if (count(shown) > count(written)) return true;
    }
    return false;
}

void remember_written(const std::string& shown, const std::string& written) {
    if (!is_ascii(written)) names.written_of[shown] = written;
}

std::string shown_text(const std::string& written) {
    return name_for_display(video_charset(), input_code_from_environment(), written);
}

// A path of the command line as the program is shown it: each part in the
// code page where it is UTF-8, remembered as a listed name is, so that
// real_path finds it. A part stays as it is written where the form shown
// is the name of another entry, or where it names nothing and the form
// shown does not lead back to it (a replacement in a wildcard's place).
std::string path_for_program(const std::string& path) {
    display_charset charset = video_charset();
    std::string result =
        rebuild_path(path, [charset](const std::string& directory, const std::string& part) {
            std::string shown = part == "." || part == ".." ? part : shown_text(part);
            std::string back;
            bool leads_back = code_page_to_utf8(charset, shown, &back) && back == part;
            bool usable = shown != part && !exists(joined(directory, shown)) &&
                          (leads_back || exists(joined(directory, part)));
            if (!usable) return path_part{part, part};
            names.real_of[key_of(canonical_directory(directory), shown)] = part;
            return path_part{shown, part};
        });
    // A name shown as an option would be read as one.
    if (!result.empty() && begins_option(result[0]) && !begins_option(path[0])) return path;
    return result;
}

// A value of the environment as the program is shown it: word by word
// (between blanks and quotes, as real_command_line takes a command apart),
// each converted unless that would change what a command says.
std::string value_for_program(const std::string& value) {
    std::string result;
    size_t at = 0;
    while (at < value.size()) {
        size_t end = value.find_first_of(" \t'", at);
        if (end == at) {
            result += value[at++];
            continue;
        }
        if (end == std::string::npos) end = value.size();
        std::string word = value.substr(at, end - at);
        std::string shown = shown_text(word);
        if (adds_word_breaks(shown, word)) shown = word;
        remember_written(shown, word);
        result += shown;
        at = end;
    }
    return result;
}

// A quoted name of a command line from `at` (its opening quote) on, the
// quotes that the pager writes inside it as '\'' included: its text, and
// *end set after its closing quote.
std::string quoted_name(const std::string& command, size_t at, size_t* end) {
    std::string name;
    for (;;) {
        size_t close = command.find('\'', at + 1);
        if (close == std::string::npos) {
            name += command.substr(at + 1);
            *end = command.size();
            return name;
        }
        name += command.substr(at + 1, close - at - 1);
        *end = close + 1;
        if (command.compare(close + 1, 3, "\\''") != 0) return name;
        name += '\'';
        at = close + 3;
    }
}

// A name for the shell in single quotes, each quote in it as '\''.
std::string shell_quoted(const std::string& name) {
    std::string quoted = "'";
    for (char c : name) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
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
    return rebuild_path(path, [charset](const std::string& directory, const std::string& part) {
        std::string real = real_part(charset, directory, part);
        return path_part{real, real};
    });
}

std::string real_command_line(const std::string& command) {
    // Words in single quotes are names as the pager quotes them, and are
    // quoted again with their real bytes; the other words are the user's
    // own text remembered as written, or may be names too. A name
    // remembered becomes its real bytes, and any other text of the code
    // page becomes UTF-8.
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
            size_t end = 0;
            result += shell_quoted(real_path(quoted_name(command, at, &end)));
            at = end;
            continue;
        }
        size_t end = command.find_first_of(" \t'", at);
        if (end == std::string::npos) end = command.size();
        std::string word = command.substr(at, end - at);
        const std::string* written = written_form(word);
        result += written != nullptr ? *written : real_path(word);
        at = end;
    }
    return result;
}

std::vector<std::string> words_for_program(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        if (i > 0 && input_code_from_environment() != input_code::raw) {
            std::string shown = begins_option(word[0]) ? shown_text(word) : path_for_program(word);
            remember_written(shown, word);
            word = shown;
        }
        words.push_back(word);
    }
    return words;
}

const char* environment_for_program(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || input_code_from_environment() == input_code::raw || is_ascii(value)) {
        return value;
    }
    std::string shown = value_for_program(value);
    std::string& kept = names.values[name];
    if (kept != shown) kept = shown;
    return kept.c_str();
}

const std::string* written_form(const std::string& shown) {
    auto found = names.written_of.find(shown);
    return found == names.written_of.end() ? nullptr : &found->second;
}
