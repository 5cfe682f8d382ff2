// File names in command lines: how a name is put into a command for the
// machine's command interpreter so that it stays one word with nothing in
// it taken as the interpreter's own syntax, and how the last word of a
// command line being typed is read back as the name it stands for.
#pragma once

#include <cstdint>

// Whether a file name put into a command line has to be quoted for the
// command interpreter: on DOS a name is passed as it stands; a POSIX shell
// would read blanks, quotes, ';', '$', line ends and the like in it as its
// own syntax.
enum class name_quoting : uint8_t { none, shell };

// The quoting the machine's command interpreter needs.
name_quoting machine_name_quoting();

// Appends to a bounded buffer; once something did not fit, nothing more is
// written and the text stays cut where it was.
struct command_writer {
    char* out;          // the buffer
    uint16_t capacity;  // its size, the NUL included
    uint16_t length;    // bytes written
    bool overflow;      // something did not fit

    void put(char c);
    void put_text(const char* text);
};

// Where a POSIX shell stands at a point of a command line: outside quotes,
// inside single or double quotes, and whether a backslash has just made the
// next character its own.
enum class shell_quote : uint8_t { none, single, double_quoted };
struct shell_place {
    shell_quote quote;
    bool escaped;  // a backslash outside single quotes waits for its character
};
inline constexpr shell_place SHELL_PLACE_START{shell_quote::none, false};

// The place after one more character of the command line.
shell_place shell_place_after(shell_place place, char c);

// Puts a name into a command line at `place` so that the interpreter takes
// it as the name and nothing more, and leaves the place as it was:
// - with no quoting, as it stands;
// - outside quotes, as it stands when it holds only letters, digits and
//   "._-/+,:@%", else in single quotes, each quote in it as '\'';
// - inside single quotes, each quote in it as '\'';
// - inside double quotes, the quotes closed around it in single quotes
//   (""'name'"" once the template's own quotes are counted);
// - after a backslash, a second backslash first: the pair is a backslash of
//   the text, and the name follows as above.
// A name that begins with '-' gets "./" in front (with shell quoting), so
// that the program does not read it as one of its options.
void put_quoted_name(command_writer& writer, const char* name, name_quoting quoting,
                     shell_place place);

// The last word of a command line for a POSIX shell, as it is being typed,
// for completing it: blanks and line ends, and the operators ;&|<>() outside
// quotes end a word. Writes the name the word stands for, the shell's quotes
// and backslashes taken away, into `name` (`capacity` bytes) and returns
// where the word starts in the text (the text's end when it ends in a
// break); -1 when the name does not fit.
int16_t last_shell_word(const char* text, char* name, uint16_t capacity);
