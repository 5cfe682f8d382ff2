/*
 * Builds a scenario from an ending_run and checks the finished run against it; the expected usage
 * text is made by calling print_usage in process on a freshly started machine, so a wrong wording
 * would appear on both sides and pass here.
 */
#include "harness/ending_runs.h"

#include <gtest/gtest.h>

#include "platform/pc/pc_machine.h"
#include "start/usage.h"

std::string usage_as_printed(bool dosv) {
    pc_config config;
    config.dosv = dosv;
    pc_start(config);
    print_usage();
    return pc_stderr();
}

scenario ending_scenario(const ending_run& run, const std::string& memo) {
    scenario s;
    s.machine.dosv = run.dosv;
    // The shift binds before the |, so each cell is 0723h: attribute 07h above character 23h.
    s.machine.initial_cells.assign(80 * 25, 0x07 << 8 | '#');
    if (run.tavo != nullptr) s.machine.environment.push_back(std::string("TAVO=") + run.tavo);
    s.machine.files = {{"C:\\MEMO.TXT", memo}};
    s.argv.insert(s.argv.end(), run.words.begin(), run.words.end());
    return s;
}

scenario_result run_ending(const scenario& s, const ending_run& run, const std::string& last_row) {
    std::string expected_stderr = run.message;
    // The expected language follows run.usage, not run.dosv, so a run that prints the wrong one
    // for its machine fails.
    if (run.usage != usage_part::none)
        expected_stderr = usage_as_printed(run.usage == usage_part::japanese) + expected_stderr;
    scenario_result r = run_scenario(s);
    EXPECT_EQ(r.end, pc_end::exited) << r.describe();
    // A message after the options is an option error's, which ends with 2.
    EXPECT_EQ(r.exit_code, run.message.empty() ? 0 : 2);
    EXPECT_EQ(r.stderr_text, expected_stderr);
    // The EXPECTs above don't stop the test, and row 0 would make the check below read row -1.
    if (r.cursor_row == 0) {
        ADD_FAILURE() << "the cursor is on the first row, with no printed row above it\n"
                      << r.describe();
        return r;
    }
    EXPECT_EQ(r.real_row(r.cursor_row - 1).substr(0, last_row.size()), last_row) << r.describe();
    return r;
}
