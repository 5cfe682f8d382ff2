// The pager's one start: whatever state this process holds, a scenario's
// child and an in-process test each begin from the program's start values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/keymap.h"
#include "platform/code_page.h"
#include "common/settings.h"
#include "common/text_window.h"
#include "dialogs/line_input.h"
#include "harness/machine_start.h"
#include "harness/scenario.h"
#include "platform/keyboard.h"
#include "screen/output.h"
#include "screen/video_setup.h"
#include "start/options_fixture.h"
#include "start/screen_resize.h"
#include "start/search.h"
#include "text/loading.h"
#include "text/marks.h"
#include "text/page_pool.h"
#include "text/text_store.h"

namespace {

// A file whose first line shows the tab size, in the text colour.
scenario tab_scenario(std::vector<std::string> options) {
    scenario s;
    s.machine.files.push_back({"C:\\TAB.TXT", "x\tyz\n"});
    s.argv = {"TAVO"};
    s.argv.insert(s.argv.end(), options.begin(), options.end());
    s.argv.push_back("TAB.TXT");
    return s;
}

// The pager is left waiting for a key, the file's first line on row 0.
void expect_first_line(const scenario_result& r, const std::string& text, uint8_t attr) {
    ASSERT_TRUE(r.waiting) << r.describe();
    EXPECT_EQ(r.real_row(0), text + "\x19");
    const std::vector<uint8_t> shown(r.real_attrs[0].begin(),
                                     r.real_attrs[0].begin() + text.size());
    EXPECT_EQ(shown, std::vector<uint8_t>(text.size(), attr));
}

// Leaves in this process what a run (or a careless test) could leave behind:
// settings, a search, a lead-byte table, a held key, a mark, a text window,
// a glyph and a screen that no start would give.
void dirty_this_process() {
    settings.tab_size = 2;
    settings.text_attr = 0x1E;
    settings.status_attr = 0x4E;
    std::strcpy(last_pattern, "yz");
    last_search = search_forward;
    character_lengths['x' + 1] = 2;
    key_down[SCAN_CONVERT] = 1;
    last_scan = SCAN_CONVERT;
    marks[0] = mark_rec{text_pos{far_addr{0x1234, 0x5678}, 3}, 7};
    set_text_window(0, 5, 39, 10);
    glyph_table[0] = glyph_entry{'*', 0x4F};
    restore_screen = 0;
    program_mode = 0x12;
    screen_cols = 40;
    screen_rows = 12;
    saved_cursor_shape = 0x2000;
}

TEST(PagerStart, ScenarioChildStartsFromTheStartNotFromItsParent) {
    const scenario_result clean = run_scenario(tab_scenario({}));
    dirty_this_process();
    const scenario_result r = run_scenario(tab_scenario({}));
    expect_first_line(r, "x       yz", 0x0F);
    EXPECT_EQ(r.real_rows, clean.real_rows);
    EXPECT_EQ(r.real_attrs, clean.real_attrs);
    start_machine(pc_config{});  // nothing dirty stays for the next test in this process
}

// One process, several runs: each shows what its own options ask for, never
// what the run before it set.
TEST(PagerStart, ScenariosInOneProcessEachTakeOnlyTheirOwnOptions) {
    struct run_case {
        std::vector<std::string> options;
        std::string first_line;
        uint8_t attr;
    };
    const run_case runs[] = {
        {{"-T2", "-CT1E"}, "x yz", 0x1E},
        {{}, "x       yz", 0x0F},
        {{"-T4"}, "x   yz", 0x0F},
        {{"-CT1E"}, "x       yz", 0x1E},
    };
    for (const run_case& run : runs) {
        SCOPED_TRACE(run.first_line);
        expect_first_line(run_scenario(tab_scenario(run.options)), run.first_line, run.attr);
    }
}

// The bytes of each part of the state a test can see directly, by name.
template <typename T>
std::string bytes_of(const T& value) {
    std::string bytes(sizeof value, '\0');
    const auto* first = reinterpret_cast<const volatile char*>(&value);
    for (size_t i = 0; i < sizeof value; ++i) bytes[i] = first[i];  // key_down is volatile
    return bytes;
}

std::vector<std::pair<std::string, std::string>> visible_state() {
    return {
        {"settings", bytes_of(settings)},
        {"text_window", bytes_of(text_window)},
        {"character_lengths", bytes_of(character_lengths)},
        {"key_down", bytes_of(key_down)},
        {"last_scan", bytes_of(last_scan)},
        {"glyph_table", bytes_of(glyph_table)},
        {"marks", bytes_of(marks)},
        {"ems_pool", bytes_of(ems_pool)},
        {"last_pattern", bytes_of(last_pattern)},
        {"last_search", bytes_of(last_search)},
        {"program_mode", bytes_of(program_mode)},
        {"screen_cols", bytes_of(screen_cols)},
        {"screen_rows", bytes_of(screen_rows)},
        {"saved_cursor_shape", bytes_of(saved_cursor_shape)},
        {"restore_screen", bytes_of(restore_screen)},
    };
}

// In-process tests share this process's state: start_machine puts back
// everything one of them may have changed, through the options or by hand.
TEST(PagerStart, InProcessStartPutsBackWhatTheTestBeforeChanged) {
    pc_config config;
    config.files.push_back({"C:\\TAB.TXT", "x\tyz\n"});
    start_machine(config);
    const auto fresh = visible_state();

    option_run run = read_words({"-T2", "-CT1E", "-R", "-W40", "-X12"});
    ASSERT_EQ(run.result, 0) << run.stderr_text;
    file_rec file = file_rec{};
    file.stream = stream_open("TAB.TXT");
    file.tab_size = settings.tab_size;
    ASSERT_FALSE(pos_is_none(read_line(&file)));
    dirty_this_process();
    const auto dirty = visible_state();
    for (size_t i = 0; i < fresh.size(); ++i) EXPECT_NE(dirty[i], fresh[i]) << fresh[i].first;

    start_machine(config);
    const auto again = visible_state();
    for (size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(again[i], fresh[i]) << fresh[i].first;
}

void do_nothing_while_idle(file_rec*) {}

// The parts' own records, seen through their functions: a resize noted and
// not followed yet, an idle hook left installed by a prompt that never came
// back, and a layout of the view after a resize that gave up. None of them
// outlives the start.
TEST(PagerStart, InProcessStartForgetsWhatThePartsKeepToThemselves) {
    pc_config config;
    config.files.push_back({"C:\\TAB.TXT", "x\tyz\n"});
    // No memory for even one line of the text.
    config.ems_present = false;
    config.memory_block_limit = 0x1000;
    start_machine(config);
    note_if_resize(KEY_SCREEN_RESIZED);
    set_input_idle_hook(do_nothing_while_idle, nullptr);
    file_rec file = file_rec{};
    file.stream = stream_open("TAB.TXT");
    file.first_line = POS_NONE;
    view_rec view{};
    view.file = &file;
    view.top = POS_NONE;
    follow_resizes_in(&view);
    follow_resize_in_view();
    ASSERT_TRUE(resize_lost_view());

    start_machine(config);
    EXPECT_FALSE(take_resize_note());
    EXPECT_EQ(set_input_idle_hook(nullptr, nullptr).function, nullptr);
    EXPECT_FALSE(resize_lost_view());
}

}  // namespace
