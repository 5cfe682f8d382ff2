// The cells of an ambiguous character, asked of the terminal as the screen
// is taken: what the pager writes, what it makes of the answer, that the
// answer is no key, that TAVOAMBIGUOUS answers instead, and that an answer
// which changes text already laid out lays it out again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/virtual_terminal.h"
#include "platform/bios.h"
#include "platform/code_page.h"
#include "platform/host/host_machine.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace {

constexpr char PROBE[] = "\x1b[2;1H\xe2\x97\x8b\x1b[6n";

struct probe_case {
    const char* what;
    const char* variable;  // TAVOAMBIGUOUS; null: unset
    uint16_t columns, rows;
    const char* answer;  // what the terminal sends back; null: nothing
    bool probed;
    uint8_t cells;
};

const probe_case PROBE_CASES[] = {
    {"a narrow answer", nullptr, 80, 25, "\x1b[2;2R", true, 1},
    {"a wide answer", nullptr, 80, 25, "\x1b[2;3R", true, 2},
    {"a wide answer among the other answers", nullptr, 80, 25,
     "\x1b[?7;1$y\x1b[?25;1$y\x1b[2;3R\x1b[?62;22c", true, 2},
    {"no answer", nullptr, 80, 25, nullptr, true, 1},
    {"a column that tells nothing", nullptr, 80, 25, "\x1b[2;5R", true, 1},
    {"the variable says two", "2", 80, 25, "\x1b[2;2R", false, 2},
    {"the variable says one", "1", 80, 25, "\x1b[2;3R", false, 1},
    {"a variable of neither", "3", 80, 25, "\x1b[2;3R", true, 2},
    {"a screen of one row", nullptr, 80, 1, nullptr, false, 1},
    {"a screen too narrow", nullptr, 3, 25, nullptr, false, 1},
};

void set_variable(const char* value) {
    if (value != nullptr) {
        setenv("TAVOAMBIGUOUS", value, 1);
    } else {
        unsetenv("TAVOAMBIGUOUS");
    }
}

// Takes the screen of a host on a capture terminal that answers questions:
// the bytes of the take.
std::string take_screen(capture_terminal*& capture, uint16_t columns, uint16_t rows) {
    capture = &host_machine_start_capture(display_charset::us, columns, rows);
    capture->set_takes_questions(true);
    update_real_screen(get_video_buffer(TEXT_MEMORY), 1);
    events_show_screen();
    return capture->take_output();
}

void answer(const char* bytes) {
    events_input(reinterpret_cast<const uint8_t*>(bytes), std::strlen(bytes), host_now_us());
}

TEST(AmbiguousCells, TheTerminalIsAskedAndItsAnswerGivesTheCells) {
    for (const probe_case& c : PROBE_CASES) {
        SCOPED_TRACE(c.what);
        set_variable(c.variable);
        capture_terminal* capture = nullptr;
        const std::string taken = take_screen(capture, c.columns, c.rows);
        const size_t probe = taken.find(PROBE);
        EXPECT_EQ(probe != std::string::npos, c.probed) << taken;
        if (c.probed) {
            // On the alternate screen, before the device attributes, whose
            // answer ends the waiting; the screen is cleared after it.
            EXPECT_LT(taken.find("\x1b[?1049h"), probe);
            EXPECT_EQ(taken.find("\x1b[c"), probe + std::strlen(PROBE));
            EXPECT_NE(taken.find("\x1b[2J", probe), std::string::npos);
        }
        if (!c.probed) {
            EXPECT_EQ(taken.find("\x1b[6n"), std::string::npos);
        }
        if (c.answer != nullptr) answer(c.answer);
        EXPECT_EQ(machine_text_code_page().ambiguous_cells, c.cells);
        EXPECT_FALSE(key_waiting()) << "an answer was taken for a key";
        events_give_back();
    }
    unsetenv("TAVOAMBIGUOUS");
}

// The probe's character does not stay on the screen.
TEST(AmbiguousCells, TheProbesCharacterIsCleared) {
    unsetenv("TAVOAMBIGUOUS");
    capture_terminal* capture = nullptr;
    virtual_terminal terminal(25, 80);
    terminal.feed(take_screen(capture, 80, 25));
    EXPECT_EQ(terminal.row_text(1), "");
    events_give_back();
}

// Text laid out already with other cells for an ambiguous character is laid
// out again, as after a resize; an answer that changes nothing of it, or
// text on the DOS code page, is left as it is.
TEST(AmbiguousCells, AnAnswerThatChangesLaidOutTextLaysItOutAgain) {
    struct layout_case {
        const char* what;
        text_encoding laid_out;
        uint8_t cells_in_use;
        const char* answer;
        bool laid_out_again;
    };
    const layout_case cases[] = {
        {"UTF-8 text laid out narrow, a wide answer", text_encoding::utf8, 1, "\x1b[2;3R", true},
        {"UTF-8 text laid out wide, a narrow answer", text_encoding::utf8, 2, "\x1b[2;2R", true},
        {"UTF-8 text laid out as answered", text_encoding::utf8, 2, "\x1b[2;3R", false},
        {"text on the DOS code page", text_encoding::dos, 1, "\x1b[2;3R", false},
        {"another row's report", text_encoding::utf8, 1, "\x1b[3;3R", false},
    };
    unsetenv("TAVOAMBIGUOUS");
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.what);
        capture_terminal* capture = nullptr;
        take_screen(capture, 80, 25);
        // As the core's load of the code page left it.
        text_code_page = c.laid_out;
        ambiguous_cells = c.cells_in_use;
        answer(c.answer);
        EXPECT_EQ(key_waiting(), c.laid_out_again);
        if (c.laid_out_again) {
            EXPECT_EQ(read_key(), KEY_SCREEN_RESIZED);
        }
        events_give_back();
        code_page_start();
    }
}

}  // namespace
