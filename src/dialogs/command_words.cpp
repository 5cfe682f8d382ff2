// File names in command lines: quoting a name for the command interpreter
// where it stands, and reading the last word of a command line back.
#include "dialogs/command_words.h"

#include <cstring>

#include "platform/dos.h"

// ---- The bounded writer ------------------------------------------------------------

void command_writer::put(char c) {
    if (overflow || length + 1 >= capacity) {
        overflow = true;
        return;
    }
    out[length++] = c;
    out[length] = 0;
}

void command_writer::put_text(const char* text) {
    while (*text != 0) put(*text++);
}

// Names are quoted where the interpreter is a POSIX shell.
name_quoting machine_name_quoting() {
    return interpreter_is_posix_shell() ? name_quoting::shell : name_quoting::none;
}

// ---- Where the shell stands ----------------------------------------------------------

shell_place shell_place_after(shell_place place, char c) {
    // An escaped character is the text's own, whatever it is; inside double
    // quotes a backslash before an ordinary character is kept with it, which
    // leaves the quotes as they are just the same.
    if (place.escaped) return shell_place{place.quote, false};
    switch (place.quote) {
        case shell_quote::none:
            if (c == '\\') return shell_place{shell_quote::none, true};
            if (c == '\'') return shell_place{shell_quote::single, false};
            if (c == '"') return shell_place{shell_quote::double_quoted, false};
            return place;
        case shell_quote::single:
            return c == '\'' ? shell_place{shell_quote::none, false} : place;
        case shell_quote::double_quoted:
            if (c == '\\') return shell_place{shell_quote::double_quoted, true};
            if (c == '"') return shell_place{shell_quote::none, false};
            return place;
    }
    return place;
}

namespace {

// ---- Quoting a name --------------------------------------------------------------------

constexpr char SHELL_PLAIN_PUNCTUATION[] = "._-/+,:@%";

bool is_shell_plain(char c) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool digit = c >= '0' && c <= '9';
    return letter || digit || (c != 0 && std::strchr(SHELL_PLAIN_PUNCTUATION, c) != nullptr);
}

bool shell_plain(const char* name) {
    if (name[0] == 0) return false;
    for (const char* p = name; *p != 0; p++) {
        if (!is_shell_plain(*p)) return false;
    }
    return true;
}

// The name inside single quotes that are open already: each quote in it
// closes them, stands escaped and opens them again.
void put_inside_single_quotes(command_writer& writer, const char* lead, const char* name) {
    writer.put_text(lead);
    for (const char* p = name; *p != 0; p++) {
        if (*p == '\'') {
            writer.put_text("'\\''");
        } else {
            writer.put(*p);
        }
    }
}

void put_in_single_quotes(command_writer& writer, const char* lead, const char* name) {
    writer.put('\'');
    put_inside_single_quotes(writer, lead, name);
    writer.put('\'');
}

}  // namespace

void put_quoted_name(command_writer& writer, const char* name, name_quoting quoting,
                     shell_place place) {
    if (quoting == name_quoting::none) {
        writer.put_text(name);
        return;
    }
    // The backslash before the name takes a backslash of its own: the pair
    // is one backslash of the text, and the shell stands where it stood.
    if (place.escaped) writer.put('\\');
    const char* lead = name[0] == '-' ? "./" : "";
    if (place.quote == shell_quote::single) {
        put_inside_single_quotes(writer, lead, name);
        return;
    }
    if (shell_plain(name)) {
        writer.put_text(lead);
        writer.put_text(name);
        return;
    }
    bool in_double_quotes = place.quote == shell_quote::double_quoted;
    if (in_double_quotes) writer.put('"');
    put_in_single_quotes(writer, lead, name);
    if (in_double_quotes) writer.put('"');
}

// ---- Reading the last word back ------------------------------------------------------

namespace {

bool is_word_break(char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c != 0 && std::strchr(";&|<>()", c) != nullptr);
}

// The characters a backslash inside double quotes makes the text's own;
// before any other it is a character of the text itself.
bool escapable_in_double_quotes(char c) {
    return c == '$' || c == '`' || c == '"' || c == '\\' || c == '\n';
}

// Whether the character at `at` is the shell's (a quote, an escaping
// backslash) rather than a character of the word.
bool is_shell_syntax(shell_place place, const char* at) {
    if (place.escaped) return false;
    switch (place.quote) {
        case shell_quote::none:
            return *at == '\\' || *at == '\'' || *at == '"';
        case shell_quote::single:
            return *at == '\'';
        case shell_quote::double_quoted:
            return *at == '"' || (*at == '\\' && escapable_in_double_quotes(at[1]));
    }
    return false;
}

}  // namespace

int16_t last_shell_word(const char* text, char* name, uint16_t capacity) {
    if (capacity == 0) return -1;
    shell_place place = SHELL_PLACE_START;
    uint16_t start = 0;
    uint16_t length = 0;
    bool fits = true;
    uint16_t at = 0;
    for (; text[at] != 0; at++) {
        const char c = text[at];
        bool outside = place.quote == shell_quote::none && !place.escaped;
        if (outside && is_word_break(c)) {
            start = static_cast<uint16_t>(at + 1);
            length = 0;
            fits = true;
            continue;
        }
        bool syntax = is_shell_syntax(place, text + at);
        place = shell_place_after(place, c);
        if (syntax) continue;
        if (length + 1 >= capacity) {
            fits = false;
            continue;
        }
        name[length++] = c;
    }
    name[length] = 0;
    return fits ? static_cast<int16_t>(start) : static_cast<int16_t>(-1);
}
