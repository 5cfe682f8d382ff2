// Real terminals' keys replayed with their timing through the host's
// decoder and keyboard, into a model of the pager's held-key scroll: a
// Down key word read while the key is down steps one line a frame for as
// long as the intercept says the key is down, and the key test comes after
// each step's frame, as the host paces it. The fixtures are the bytes that
// kitty (releases reported) and xterm (releases inferred) sent under Xvfb
// for xdotool's keydown and keyup, logged by bench/keys/key-recorder; each
// section of a fixture, after its "# name" line, is one case.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/host/host_machine.h"
#include "platform/keyboard.h"

namespace {

struct recorded_read {
    uint64_t at_us;
    std::string bytes;
};
using fixture = std::map<std::string, std::vector<recorded_read>>;

fixture load_fixture(const std::string& name) {
    fixture sections;
    std::ifstream in(std::string(TAVO_KEY_FIXTURES) + "/" + name);
    std::string line, section = "start";
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0) {
            section = line.substr(2);
            continue;
        }
        std::istringstream words(line);
        recorded_read read;
        std::string hex;
        words >> read.at_us >> hex;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            read.bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        sections[section].push_back(read);
    }
    return sections;
}

uint8_t down_now[128];
void tracking_intercept(int15_regs& regs) {
    if (regs.al != 0xE0) down_now[regs.al & 0x7F] = (regs.al & 0x80) == 0;
}

constexpr uint8_t SCAN_DOWN = 0x50;
constexpr uint64_t IDLE_STEP_US = 1000;
constexpr uint64_t SETTLE_US = 600000;

// Lines that the Down keys of the reads moved.
int lines_moved(const std::vector<recorded_read>& reads, bool kitty) {
    host_machine_start_capture(display_charset::us);
    set_int15_handler(tracking_intercept);
    std::fill(std::begin(down_now), std::end(down_now), 0);
    const uint64_t base = host_now_us();
    if (kitty) events_input(reinterpret_cast<const uint8_t*>("\x1b[?3u"), 5, base);
    const uint64_t start = reads.front().at_us;
    size_t next = 0;
    uint64_t now = 0;
    auto advance = [&](uint64_t to) {
        for (; next < reads.size() && reads[next].at_us - start <= to; ++next) {
            uint64_t at = base + reads[next].at_us - start;
            events_expire(at);
            events_input(reinterpret_cast<const uint8_t*>(reads[next].bytes.data()),
                         reads[next].bytes.size(), at);
        }
        events_expire(base + to);
        now = to;
    };
    int lines = 0;
    const uint64_t end = reads.back().at_us - start + SETTLE_US;
    while (now < end) {
        advance(now);
        if (!key_waiting()) {
            advance(now + IDLE_STEP_US);
            continue;
        }
        if (read_key() >> 8 != SCAN_DOWN || !down_now[SCAN_DOWN]) continue;
        do {
            keyboard_window_scrolled();
            ++lines;
            advance(now + FRAME_US);
            set_bios_data_word(BDA_KEYBOARD_HEAD, bios_data_word(BDA_KEYBOARD_START));
            set_bios_data_word(BDA_KEYBOARD_TAIL, bios_data_word(BDA_KEYBOARD_START));
        } while (down_now[SCAN_DOWN]);
    }
    return lines;
}

struct replay_case {
    const char* fixture;
    const char* section;
    int least, most;  // lines moved by the whole section
};

// Five taps of each length, three pairs of taps, ten taps and two holds of
// a second (each press as xdotool made it, some 12 ms longer than asked).
const replay_case CASES[] = {
    // Releases reported: a tap over before its command runs moves one line;
    // a longer press one a frame while it is down, and none after.
    {"kitty-30.keys", "tap 2 ms", 5, 5},
    {"kitty-30.keys", "tap 50 ms", 5 * 3, 5 * 4},
    {"kitty-30.keys", "tap 100 ms", 5 * 6, 5 * 7},
    {"kitty-30.keys", "two taps 106 ms apart", 3 * 2 * 2, 3 * 2 * 3},
    {"kitty-30.keys", "hold 1 s at 30/s", 2 * 60, 2 * 62},
    // Releases inferred: each tap one line, however quickly the next
    // follows; a hold scrolls from its third repeat and ends soon after the
    // repeats stop.
    {"xterm-30.keys", "tap 2 ms", 5, 5},
    {"xterm-30.keys", "tap 100 ms", 5, 5},
    {"xterm-30.keys", "two taps 106 ms apart", 3 * 2, 3 * 2},
    {"xterm-30.keys", "ten taps 106 ms apart", 10, 10},
    {"xterm-30.keys", "hold 1 s at 30/s", 2 * 42, 2 * 50},
    // At 5 repeats a second a hold still scrolls smoothly.
    {"xterm-5.keys", "hold 1 s at 5/s", 2 * 30, 2 * 42},
};

TEST(KeyReplay, LinesMovedByRecordedTapsAndHolds) {
    std::map<std::string, fixture> fixtures;
    for (const replay_case& c : CASES) {
        SCOPED_TRACE(std::string(c.fixture) + ": " + c.section);
        if (!fixtures.count(c.fixture)) fixtures[c.fixture] = load_fixture(c.fixture);
        const auto& reads = fixtures[c.fixture][c.section];
        ASSERT_FALSE(reads.empty());
        int lines = lines_moved(reads, std::string(c.fixture).rfind("kitty", 0) == 0);
        EXPECT_GE(lines, c.least);
        EXPECT_LE(lines, c.most);
    }
}

}  // namespace
