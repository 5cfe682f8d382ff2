// The commands of the command loop, each given the view and the key word
// (scan code high, character low) that gave the command.
#pragma once

#include <cstdint>

#include "text/text_store.h"

// What the loop does after a command: go on, or end with the quit result (0)
// or the give-up result (1, the file could not be prepared again).
enum class loop_step { go_on, quit, give_up };
using command_handler = loop_step (*)(view_rec* view, uint16_t key_word);
