// ^L draws the screen again: what another program wrote over the pager goes
// away, in both display modes, and nothing else changes.
#include <gtest/gtest.h>

#include <string>

#include "harness/scenario.h"

namespace {

scenario scribbled_scenario(bool dosv, bool redraw) {
    scenario s;
    s.machine.dosv = dosv;
    std::string data;
    for (int i = 1; i <= 60; ++i) data += "line " + std::to_string(i) + "\n";
    s.machine.files.push_back({"C:\\DOC.TXT", data});
    s.argv = {"TAVO", "DOC.TXT"};
    // A message from elsewhere over a text row and over the status row.
    s.machine.others.push_back({400000, pc_other_action::write_screen, "NETWORK MESSAGE", "", 3, 2});
    s.machine.others.push_back({400000, pc_other_action::write_screen, "XXXXXXXX", "", 24, 70});
    typist t(s);
    t.press(key_for_char('j')).pause(300000);
    if (redraw) t.press(key_for_char('\x0c'));
    return s;
}

TEST(Redraw, CtrlLBringsBackWhatAnotherProgramWroteOver) {
    for (bool dosv : {false, true}) {
        SCOPED_TRACE(dosv ? "DOS/V" : "US");
        scenario clean = scribbled_scenario(dosv, false);
        clean.machine.others.clear();
        scenario_result expected = run_scenario(clean);
        scenario_result scribbled = run_scenario(scribbled_scenario(dosv, false));
        scenario_result redrawn = run_scenario(scribbled_scenario(dosv, true));
        ASSERT_TRUE(redrawn.waiting) << redrawn.describe();
        ASSERT_NE(scribbled.real_rows, expected.real_rows);
        EXPECT_EQ(scribbled.real_rows[3].substr(2, 15), "NETWORK MESSAGE");
        EXPECT_EQ(redrawn.real_rows, expected.real_rows);
        EXPECT_EQ(redrawn.real_attrs, expected.real_attrs);
        EXPECT_EQ(redrawn.real_rows[0].substr(0, 6), "line 2");
    }
}

}  // namespace
