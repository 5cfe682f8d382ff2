/*
 * Resolves a null entry to tavo_main here, sparing scenario.h the pager's header.
 */
#include "harness/scenario.h"

#include "start/pager.h"

scenario_result run_scenario(const scenario& s) {
    return run_scenario_with(s, s.entry != nullptr ? s.entry : tavo_main);
}
