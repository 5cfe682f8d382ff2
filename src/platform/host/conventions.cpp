// The path and command conventions of the host: POSIX paths with no drive
// letters, and a POSIX shell as the command interpreter.
#include "platform/dos.h"

char path_separator() { return '/'; }
bool paths_have_drive_letters() { return false; }
bool interpreter_is_posix_shell() { return true; }
