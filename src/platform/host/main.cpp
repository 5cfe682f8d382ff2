// The host machine's entry: a POSIX terminal as the machine the pager runs on.
#include <unistd.h>

#include "platform/dos.h"
#include "platform/host/host_machine.h"
#include "start/pager.h"

int main(int argc, char** argv) {
    // As pagers do: into a pipe or a file the input goes unchanged.
    if (!isatty(1)) return host_copy_input(argc, argv);
    host_machine_start(terminal_kind::real, terminal_charset_from_environment());
    // The run time's exit list runs at the end of main as at program_exit.
    program_exit(tavo_main(argc, argv));
}
