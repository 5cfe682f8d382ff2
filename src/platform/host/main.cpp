// The host machine's entry: a POSIX terminal as the machine the pager runs on.
// With standard output no terminal the pager copies its input there, once
// it has read its options (output_takes_a_copy).
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/host/host_machine.h"
#include "start/pager.h"

int main(int argc, char** argv) {
    host_machine_start_real(terminal_charset_from_environment());
    // The program is shown its words in its code page; they live until the end.
    std::vector<std::string> words = words_for_program(argc, argv);
    std::vector<char*> program_argv;
    for (std::string& word : words) program_argv.push_back(word.data());
    program_argv.push_back(nullptr);
    // The run time's exit list runs at the end of main as at program_exit.
    program_exit(tavo_main(argc, program_argv.data()));
}
