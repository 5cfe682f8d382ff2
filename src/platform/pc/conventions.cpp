// The run time's getcwd and the path and command conventions of DOS on
// the emulated PC.
#include <cstring>

#include "platform/dos.h"
#include "platform/pc/machine.h"

int get_working_directory(char* buffer, uint16_t size) {
    char directory[PATH_STORAGE];
    if (const int error = get_current_directory(0, directory); error != 0) return error;
    const size_t length = std::strlen(directory);
    if (length + 4 > size) return WORKING_DIRECTORY_TOO_LONG;
    buffer[0] = static_cast<char>('A' + get_current_drive());
    buffer[1] = ':';
    buffer[2] = '\\';
    std::memcpy(buffer + 3, directory, length + 1);
    return 0;
}

char path_separator() { return '\\'; }
bool paths_have_drive_letters() { return true; }
bool interpreter_is_posix_shell() { return pc::machine.dos.posix_shell_interpreter; }
bool output_takes_a_copy() { return false; }
// DOS has no convention for a user's editor beside the program's own variable.
const char* machine_editor() { return nullptr; }
