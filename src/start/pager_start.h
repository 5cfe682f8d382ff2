// The pager's state as it is at program start, set in one place.
#pragma once

// Sets every part's run-time state to its start value and connects the
// parts that report to a higher one (loading to the screen). tavo_main calls
// it first; anything that runs the core in-process (tests, fuzzers,
// benchmarks) calls it instead of resetting parts by hand. Each part's
// state has its start in the part's own *_start function, called from here;
// tests/start/started_globals.txt lists every global of the core with its
// start, and a test holds that list to the built libraries' writable symbols.
void pager_start();
