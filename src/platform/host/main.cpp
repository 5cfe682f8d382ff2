// The host machine's entry: a POSIX terminal as the machine the pager runs on.
// With standard output no terminal the pager copies its input there, once
// it has read its options (output_takes_a_copy).
#include "platform/dos.h"
#include "platform/host/host_machine.h"
#include "start/pager.h"

int main(int argc, char** argv) {
    host_machine_start_real(terminal_charset_from_environment());
    // The words reach the program as they were written: names as the file
    // system has them. The run time's exit list runs at the end of main as
    // at program_exit.
    program_exit(tavo_main(argc, argv));
}
