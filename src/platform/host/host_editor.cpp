// The user's editor on a POSIX system: VISUAL, else EDITOR, each as the user
// wrote it (a command with its own options, such as "emacs -nw"); a variable
// set to an empty text counts as not set.
#include <cstdlib>

#include "platform/dos.h"

namespace {

constexpr const char* EDITOR_VARIABLES[] = {"VISUAL", "EDITOR"};

}  // namespace

const char* machine_editor() {
    for (const char* name : EDITOR_VARIABLES) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != 0) return value;
    }
    return nullptr;
}
