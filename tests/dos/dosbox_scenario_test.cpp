// The same scenarios on two machines: the emulated PC and a real DOS program
// (TAVO.EXE) in DOSBox. Every screen at which the program waits for the
// next key, and the screen it leaves at the end, must be equal cell for
// cell, characters and attributes, on both.
//
// In DOSBox, KEYFEED.COM (keyfeed.S) stays resident, gives each key when the
// program is idle and copies the colour text memory just before. On the
// emulated PC, the screen before key i is the one a run with the first i
// keys stops at, waiting for a key the script will never bring; the last
// screen is the one the run with every key leaves.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/scenario.h"
#include "harness/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// One key of a script: pressed and let go, or held for timer ticks. In
// DOSBox a key is let go as soon as it is pressed, on the PC 50 ms later: a
// key that scrolls for as long as it is held (the gray cursor keys) moves as
// far as the machine's speed goes, so the shared scripts hold such keys for
// given ticks only, or use the keys that move by a fixed amount.
struct step {
    key k;
    uint8_t held_ticks = 0;
};
step press(char c) {
    return step{key_for_char(c)};
}
step press(key k) {
    return step{k};
}
step hold(key k, uint8_t ticks) {
    return step{k, ticks};
}
std::vector<step> typed(std::string_view text) {
    std::vector<step> steps;
    for (char c : text) steps.push_back(press(c));
    return steps;
}
std::vector<step> operator+(std::vector<step> a, const std::vector<step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct shared_scenario {
    const char* name;
    std::vector<pc_file> files;     // full DOS paths on C:
    std::string arguments;          // the command line after TAVO
    std::vector<std::string> environment;  // besides COMSPEC and PATH
    std::vector<step> keys;
    int exit_code;                  // -1: the run ends waiting
    std::string directory = "";     // the current directory of C: at the start
};

// A screen: columns, rows and the cells (character | attribute << 8).
struct screen {
    int columns = 0, rows = 0;
    std::vector<uint16_t> cells;
    bool operator==(const screen&) const = default;
};

std::string show(const screen& s) {
    std::ostringstream out;
    for (int r = 0; r < s.rows; ++r) {
        std::string text;
        for (int c = 0; c < s.columns; ++c) {
            const uint8_t ch = static_cast<uint8_t>(s.cells[r * s.columns + c]);
            text += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : '.';
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << text << "\n";
    }
    return out.str();
}

// The first cell where the screens differ, readable.
std::string first_difference(const screen& a, const screen& b) {
    if (a.columns != b.columns || a.rows != b.rows) return "the screens differ in size";
    for (size_t i = 0; i < a.cells.size(); ++i) {
        if (a.cells[i] == b.cells[i]) continue;
        char text[96];
        std::snprintf(text, sizeof text, "row %zu column %zu: PC %04X, DOSBox %04X",
                      i / a.columns, i % a.columns, a.cells[i], b.cells[i]);
        return text;
    }
    return "";
}

// ---- The emulated PC -------------------------------------------------------------------
constexpr uint64_t KEY_GAP_US = 1000000;
constexpr uint64_t TICK_US = 54925;

pc_config pc_machine(const shared_scenario& s, size_t key_count) {
    pc_config c;
    c.files = s.files;
    c.current_directory_c = s.directory;
    for (const std::string& e : s.environment) c.environment.push_back(e);
    for (size_t i = 0; i < key_count; ++i) {
        const step& k = s.keys[i];
        const uint64_t at = KEY_GAP_US * (i + 1);
        if (k.held_ticks != 0) {
            c.keys.push_back(pc_key_event{at, k.k.scan, k.k.ch, false, k.k.extended});
            c.keys.push_back(
                pc_key_event{at + k.held_ticks * TICK_US, k.k.scan, k.k.ch, true, k.k.extended});
        } else {
            ::press(c, at, k.k);
        }
    }
    return c;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

screen real_screen(const scenario_result& r) {
    screen s;
    s.rows = static_cast<int>(r.real_rows.size());
    s.columns = r.columns;
    for (int row = 0; row < s.rows; ++row) {
        for (int col = 0; col < s.columns; ++col) {
            const uint8_t ch = static_cast<uint8_t>(r.real_rows[row][col]);
            s.cells.push_back(static_cast<uint16_t>(ch | r.real_attrs[row][col] << 8));
        }
    }
    return s;
}

std::vector<screen> pc_screens(const shared_scenario& s, int* exit_code) {
    std::vector<screen> screens;
    std::vector<std::string> argv = {"TAVO"};
    for (const std::string& w : words_of(s.arguments)) argv.push_back(w);
    for (size_t k = 0; k <= s.keys.size(); ++k) {
        scenario run;
        run.machine = pc_machine(s, k);
        run.argv = argv;
        const scenario_result r = run_scenario(run);
        screens.push_back(real_screen(r));
        if (r.end != pc_end::waiting) {
            *exit_code = r.end == pc_end::exited ? r.exit_code : -2;
            break;
        }
        *exit_code = -1;
    }
    return screens;
}

// ---- DOSBox ----------------------------------------------------------------------------
std::string dos_name(const std::string& path) {
    // "C:\\DOCS\\A.TXT" -> "DOCS/A.TXT"
    std::string name = path.substr(3);
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    return name;
}

void write_file(const fs::path& path, const std::string& data) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

std::string script_of(const shared_scenario& s) {
    std::string script;
    for (const step& k : s.keys) {
        if (k.held_ticks != 0) {
            script += 'H';
            script += static_cast<char>(k.k.scan);
            script += static_cast<char>(k.held_ticks);
        } else {
            script += 'K';
            script += static_cast<char>(k.k.scan);
            script += static_cast<char>(k.k.ch);
            script += static_cast<char>(k.k.extended ? 1 : 0);
            script += static_cast<char>(k.k.modifier);
        }
    }
    return script + 'E';
}

std::vector<screen> dosbox_screens(const shared_scenario& s, int* exit_code) {
    // C: holds the scenario's files only, as on the PC; the program, the
    // driver and their files are on D:.
    scratch_directory dir;
    const fs::path root = dir.path();
    const fs::path c = root / "c", d = root / "d";
    fs::create_directories(c);
    fs::create_directories(d);
    fs::copy_file(TAVO_DOS_PROGRAM, d / "TAVO.EXE");
    fs::copy_file(KEYFEED_PROGRAM, d / "KEYFEED.COM");
    for (const pc_file& f : s.files) {
        if (!f.path.empty() && f.path.back() == '\\')
            fs::create_directories(c / dos_name(f.path));
        else
            write_file(c / dos_name(f.path), f.data);
    }
    write_file(d / "SCRIPT.BIN", script_of(s));
    std::string batch = "@ECHO OFF\r\n";
    // A % in a value is written %%%%: DOSBox's batch file makes %% of it,
    // and its SET, which expands variables as DOS's does not, makes %.
    for (const std::string& e : s.environment) {
        std::string escaped;
        for (char ch : e) escaped += ch == '%' ? std::string("%%%%") : std::string(1, ch);
        batch += "SET " + escaped + "\r\n";
    }
    if (!s.directory.empty()) batch += "CD \\" + s.directory + "\r\n";
    batch += "CLS\r\nD:\\KEYFEED D:\\SCRIPT.BIN\r\nD:\\TAVO " + s.arguments + "\r\n";
    for (int code : {255, 3, 2, 1})
        batch += "IF ERRORLEVEL " + std::to_string(code) + " GOTO E" + std::to_string(code) + "\r\n";
    batch += "ECHO 0>D:\\EXIT.TXT\r\nGOTO DUMP\r\n";
    for (int code : {255, 3, 2, 1})
        batch += ":E" + std::to_string(code) + "\r\nECHO " + std::to_string(code) +
                 ">D:\\EXIT.TXT\r\nGOTO DUMP\r\n";
    batch += ":DUMP\r\nD:\\KEYFEED /W D:\\DUMPS.BIN\r\n";
    write_file(d / "RUN.BAT", batch);
    write_file(root / "dosbox.conf",
               "[sdl]\nfullscreen=false\n[dosbox]\nmemsize=16\n[cpu]\ncore=auto\ncycles=max\n"
               "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[dos]\nems=true\nxms=true\n"
               "[autoexec]\nmount c \"" + c.string() + "\"\nmount d \"" + d.string() +
                   "\"\nc:\ncall D:\\RUN.BAT\nexit\n");
    const std::string command = "cd '" + root.string() + "' && SDL_VIDEODRIVER=dummy HOME='" +
                                root.string() + "' timeout 60 " DOSBOX_PROGRAM
                                " -conf dosbox.conf -noconsole >dosbox.log 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "DOSBox did not end by itself";

    std::vector<screen> screens;
    std::ifstream in(d / "DUMPS.BIN", std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at + 2 <= data.size();) {
        screen sc;
        sc.columns = static_cast<uint8_t>(data[at]);
        sc.rows = static_cast<uint8_t>(data[at + 1]);
        at += 2;
        for (int i = 0; i < sc.columns * sc.rows && at + 1 < data.size(); ++i, at += 2)
            sc.cells.push_back(static_cast<uint16_t>(static_cast<uint8_t>(data[at]) |
                                                     static_cast<uint8_t>(data[at + 1]) << 8));
        screens.push_back(sc);
    }
    std::ifstream exit_text(d / "EXIT.TXT");
    *exit_code = -1;
    exit_text >> *exit_code;
    return screens;
}

// ---- The scenarios ------------------------------------------------------------------
std::string numbered_lines(int count, const char* word = "line") {
    std::string text;
    for (int i = 1; i <= count; ++i) text += std::string(word) + " " + std::to_string(i) + " of the text\r\n";
    return text;
}

const shared_scenario SCENARIOS[] = {
    {"first_screen_lines_pages_and_quit",
     {{"C:\\TEXT.TXT", numbered_lines(100)}},
     "TEXT.TXT",
     {},
     typed("jjk") + std::vector<step>{press(KEY_PGDN), press(KEY_PGDN), press(KEY_PGUP)} +
         typed("30G") + typed("Gq"),
     0},
    {"search_highlight_and_repeats",
     {{"C:\\TEXT.TXT", numbered_lines(120)}},
     "TEXT.TXT",
     {},
     typed("/1?\r") + typed("nnNq"),
     0},
    {"held_conversion_key_paced_by_the_retrace",
     {{"C:\\TEXT.TXT", numbered_lines(40)}},
     "-V TEXT.TXT",
     {},
     std::vector<step>{hold(KEY_CONVERT, 6)} + typed("kq"),
     0},
    {"help_and_tab_size",
     {{"C:\\TABS.TXT", "a\tb\tc\r\n\tindented\r\n"}},
     "TABS.TXT",
     {},
     typed("h") + std::vector<step>{press(KEY_ESC), press(KEY_TAB)} + typed("q"),
     0},
    // DOSBox lists a folder's entries as DOS does after they were made in
    // this order: folders first, each part by name. It also lists "." and
    // ".." in the root of a mounted host folder, which no DOS drive has: the
    // selector starts in a folder, where both machines list them.
    {"file_selector_in_a_folder_and_a_subfolder",
     {{"C:\\WORK\\", ""},
      {"C:\\WORK\\DOCS\\", ""},
      {"C:\\WORK\\A.TXT", numbered_lines(5, "a")},
      {"C:\\WORK\\DOCS\\B.TXT", numbered_lines(5, "b")}},
     "A.TXT",
     {},
     typed("E\r") + std::vector<step>{press(KEY_DOWN), press(KEY_DOWN)} + typed("\r") +
         std::vector<step>{press(KEY_DOWN), press(KEY_DOWN)} + typed("\rq"),
     0,
     "WORK"},
    {"a_dos_command_through_the_command_interpreter_and_back",
     {{"C:\\TEXT.TXT", numbered_lines(30)}},
     "TEXT.TXT",
     {},
     typed("j!REM\r") + typed(" q"),
     0},
    {"the_editor_from_tavoedit_ends_the_pager",
     {{"C:\\TEXT.TXT", numbered_lines(30)}},
     "TEXT.TXT",
     {"TAVOEDIT=REM %s +%d"},
     typed("jjv\r"),
     0},
    {"a_missing_file",
     {{"C:\\A.TXT", numbered_lines(5, "a")}},
     "NONE.TXT",
     {},
     typed("\x1b"),
     1},
};

// gtest names a case by this, not by its bytes.
void PrintTo(const shared_scenario& s, std::ostream* out) {
    *out << s.name;
}

class dosbox_scenario : public testing::TestWithParam<shared_scenario> {};

TEST_P(dosbox_scenario, screens_equal_the_emulated_pcs) {
    const shared_scenario& s = GetParam();
    int pc_exit = 0, dosbox_exit = 0;
    const std::vector<screen> pc = pc_screens(s, &pc_exit);
    const std::vector<screen> dosbox = dosbox_screens(s, &dosbox_exit);
    EXPECT_EQ(pc_exit, s.exit_code);
    EXPECT_EQ(dosbox_exit, s.exit_code);
    ASSERT_EQ(pc.size(), dosbox.size()) << "screens: PC " << pc.size() << ", DOSBox " << dosbox.size()
                                        << (dosbox.empty() ? "" : "\nDOSBox's last:\n" + show(dosbox.back()));
    for (size_t i = 0; i < pc.size(); ++i) {
        EXPECT_TRUE(pc[i] == dosbox[i])
            << "screen " << i << " (after " << i << " keys): " << first_difference(pc[i], dosbox[i])
            << "\nPC:\n" << show(pc[i]) << "DOSBox:\n" << show(dosbox[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(shared, dosbox_scenario, testing::ValuesIn(SCENARIOS),
                         [](const testing::TestParamInfo<shared_scenario>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
