// The host machine's entry: a POSIX terminal as the machine the pager runs on.
#include <unistd.h>

#include <cstring>

#include "platform/dos.h"
#include "platform/host/host_machine.h"
#include "start/pager.h"

namespace {

// The words that only print a text: the long options and the one-letter
// options of the usage text.
bool prints_text(const char* word) {
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "--version") == 0) return true;
    if (word[0] != '-' || word[1] == 0) return false;
    return std::strchr("HhJj?", word[1]) != nullptr;
}

bool asks_for_text(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (prints_text(argv[i])) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // As pagers do: into a pipe or a file the input goes unchanged, unless
    // the command line asks for the usage text or the version.
    if (!isatty(1) && !asks_for_text(argc, argv)) return host_copy_input(argc, argv);
    host_machine_start_real(terminal_charset_from_environment());
    // The run time's exit list runs at the end of main as at program_exit.
    program_exit(tavo_main(argc, argv));
}
