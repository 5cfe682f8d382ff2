// Tab completion of file names in the line editor: the last word of the text
// is looked up in the directory with a wildcard appended, and its name part
// becomes the longest prefix that every matching name shares.
#include <cstring>

#include "dialogs/command_words.h"
#include "dialogs/line_input.h"
#include "platform/code_page.h"
#include "platform/dos.h"
#include "screen/output.h"

namespace {

// Room for the longest name the machine gives and a separator after it.
constexpr uint16_t PREFIX_STORAGE = NAME_STORAGE + 1;
// Room for a word and the wildcard ending appended to it.
constexpr uint16_t PATTERN_STORAGE = PATH_STORAGE + 4;

constexpr char DRIVE_COLON = ':';

bool is_blank(char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Where the last word of the text starts: after the blanks that end the run
// of non-blanks before it. A text of blanks only is its own word.
uint16_t last_word_start(const char* text) {
    uint16_t at = 0;
    while (is_blank(text[at])) at++;
    uint16_t start = 0;
    while (text[at] != 0) {
        start = at;
        while (text[at] != 0 && !is_blank(text[at])) at++;
        while (is_blank(text[at])) at++;
    }
    return start;
}

// Where the name part of the word starts: after its last separator, else
// (where drives have letters) after its last colon, else at the word's
// start. The word is walked by characters, so that the second byte of a
// double-byte character is never taken for a separator.
uint16_t name_part_start(const char* text, uint16_t word, char separator) {
    bool drive_letters = paths_have_drive_letters();
    uint16_t after_separator = 0, after_colon = 0;
    bool seen_separator = false, seen_colon = false;
    for (uint16_t at = word; text[at] != 0;
         at = static_cast<uint16_t>(at + character_bytes(text + at))) {
        if (text[at] == separator) {
            seen_separator = true;
            after_separator = static_cast<uint16_t>(at + 1);
        } else if (text[at] == DRIVE_COLON && drive_letters) {
            seen_colon = true;
            after_colon = static_cast<uint16_t>(at + 1);
        }
    }
    if (seen_separator) return after_separator;
    return seen_colon ? after_colon : word;
}

// The common prefix of the names found so far.
struct common_prefix {
    char text[PREFIX_STORAGE];
    uint16_t length;
};

// Cuts the prefix back to the last whole character at or before `length`.
uint16_t whole_characters(const char* text, uint16_t length) {
    uint16_t at = 0;
    while (at < length) {
        uint16_t size = character_bytes(text + at);
        if (at + size > length) break;
        at = static_cast<uint16_t>(at + size);
    }
    return at;
}

// The length of a found name, never past its field.
uint16_t name_length(const find_data& found) {
    uint16_t length = 0;
    while (length < NAME_STORAGE - 1 && found.name[length] != 0) length++;
    return length;
}

void take_first(common_prefix& prefix, const find_data& found, char separator) {
    uint16_t length = name_length(found);
    std::memcpy(prefix.text, found.name, length);
    if ((found.attribute & ATTR_DIRECTORY) != 0) prefix.text[length++] = separator;
    prefix.length = length;
}

void take_further(common_prefix& prefix, const find_data& found, char separator) {
    uint16_t length = name_length(found);
    uint16_t at = 0;
    while (at < prefix.length && at < length && prefix.text[at] == found.name[at]) at++;
    if (at == length && (found.attribute & ATTR_DIRECTORY) != 0) {
        prefix.text[at] = separator;
        prefix.length = static_cast<uint16_t>(at + 1);
        return;
    }
    prefix.length = whole_characters(prefix.text, at);
}

// Builds the prefix of every name the search finds; false when none.
bool find_common_prefix(const char* pattern, char separator, common_prefix& prefix) {
    find_data found{};
    set_find_data_area(&found);
    if (find_first(pattern, ATTR_DIRECTORY) != 0) return false;
    take_first(prefix, found, separator);
    while (find_next() == 0) take_further(prefix, found, separator);
    return true;
}

// The common prefix of the names that match the word with a wildcard
// appended to it; false when none matches.
bool find_word_prefix(const char* word, char separator, common_prefix& prefix) {
    uint16_t name = name_part_start(word, 0, separator);
    size_t word_length = std::strlen(word);
    if (word_length + 4 > PATTERN_STORAGE) return false;
    // The search pattern is built apart from the text, so that the wildcard
    // never has to fit into the field.
    char pattern[PATTERN_STORAGE];
    std::memcpy(pattern, word, word_length);
    bool has_dot = std::strchr(word + name, '.') != nullptr;
    std::strcpy(pattern + word_length, has_dot ? "*" : "*.*");
    return find_common_prefix(pattern, separator, prefix);
}

// A word of a command line for a POSIX shell: the name it stands for is
// completed, and the word becomes that name quoted, so that nothing in the
// name is read as the shell's syntax.
int complete_shell_word(char* text, uint16_t capacity) {
    char separator = path_separator();
    char typed[PATH_STORAGE];
    int16_t word = last_shell_word(text, typed, sizeof typed);
    if (word < 0) return 1;
    common_prefix prefix{};
    if (!find_word_prefix(typed, separator, prefix)) return 1;
    uint16_t name = name_part_start(typed, 0, separator);
    if (name + prefix.length + 1 > PATH_STORAGE) return 1;
    std::memcpy(typed + name, prefix.text, prefix.length);
    typed[name + prefix.length] = 0;
    // Nothing to put in: the names share no first character.
    if (typed[0] == 0) return 0;

    char quoted[PATH_STORAGE];
    command_writer writer{quoted, sizeof quoted, 0, false};
    quoted[0] = 0;
    put_quoted_name(writer, typed, name_quoting::shell, SHELL_PLACE_START);
    if (writer.overflow || word + writer.length + 1 > capacity) return 1;
    std::memcpy(text + word, quoted, writer.length + 1u);
    return 0;
}

}  // namespace

int complete_file_name(char* text, uint16_t capacity, completion_form form) {
    if (form == completion_form::command_word && machine_name_quoting() == name_quoting::shell) {
        return complete_shell_word(text, capacity);
    }
    char separator = path_separator();
    uint16_t word = last_word_start(text);
    uint16_t name = name_part_start(text, word, separator);
    common_prefix prefix{};
    if (!find_word_prefix(text + word, separator, prefix)) return 1;
    // The name part of the word is at the same place in the text.
    if (name + prefix.length + 1 > capacity) return 1;
    std::memcpy(text + name, prefix.text, prefix.length);
    text[name + prefix.length] = 0;
    return 0;
}
