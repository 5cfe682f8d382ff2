// The emulated PC for one fuzzer run, in this process.
//
// Every run starts the machine afresh and puts the core's globals back to
// what the program finds at its start, so that no run depends on the one
// before. A run that ends the program (it waits for a key the machine will
// never bring, say) ends with pc_run_end thrown by the machine.
#pragma once

#include <cstdint>

#include "platform/pc/pc_machine.h"

// A machine whose clock never runs out: nothing in a fuzzer run waits for
// scripted keys, so the settle and runaway limits only get in the way.
pc_config fuzz_machine_config();

// Starts the machine, takes the screen over as the entry does (which loads the
// lead-byte table of the display mode) and sets the text window to the whole
// screen but its last row.
void start_fuzz_machine(const pc_config& config);

// Puts a key word into the BIOS's keyboard buffer, as a program that stuffs
// keys does. False when the buffer is full.
bool stuff_key(uint16_t key_word);
