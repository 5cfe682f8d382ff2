// The emulated PC for one fuzzer run, in this process.
//
// Every run starts the machine and the pager's state afresh with
// start_machine (tests/harness/machine_start.h), so that no run depends on
// the one before. A run that ends the program (it waits for a key the machine will
// never bring, say) ends with pc_run_end thrown by the machine.
#pragma once

#include <cstdint>

#include "harness/machine_start.h"
#include "platform/pc/pc_machine.h"

// A machine whose clock never runs out: nothing in a fuzzer run waits for
// scripted keys, so the settle and runaway limits only get in the way.
pc_config fuzz_machine_config();

// Puts a key word into the BIOS's keyboard buffer, as a program that stuffs
// keys does. False when the buffer is full.
bool stuff_key(uint16_t key_word);
