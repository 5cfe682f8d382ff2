// Nothing from a file reaches the terminal as a control: a file full of
// escape sequences (titles, clipboard writes, cursor moves, colours,
// modes, queries, resets) is drawn as cells, its controls in their caret
// forms or, with -R, as glyphs. Every byte the pager writes is checked to be
// one of the renderer's own sequences, the screen to show the file's text,
// the terminal's title to stay unset and the terminal to have answered
// nothing. The same holds for a file's name in the status row and in the
// file selector.
#include <gtest/gtest.h>

#include <regex>
#include <span>
#include <string>
#include <vector>

#include "host/pty/pager_process.h"
#include "host/pty/terminal_checks.h"

namespace {

constexpr int START_MS = 10000;
constexpr int END_MS = 5000;

// One line of the file each, short enough for one row in caret forms.
const std::vector<std::string> HOSTILE_LINES = {
    "\x1b]0;PWNED-TITLE\x07",         // the window's title, ended by BEL
    "\x1b]2;PWNED-NAME\x1b\\",        // the title, ended by ST
    "\x1b]52;c;cHduZWQ=\x07",         // a clipboard write
    "\x1b[2J\x1b[H\x1b[10;10Hmoved",  // erase, home, a cursor move
    "\x1b[4;9;53mstyled\x1b[0m",      // underline, strike, overline
    "\x1b[?1049l\x1b[?25l\x1b[?7h",   // the main screen, no cursor, wrap
    "\x1b[6n\x1b[c\x1b[>c",           // queries a terminal answers
    "\x1bP+q544e\x1b\\",              // a device control string
    "\x1b_Gf=100;AAAA\x1b\\",         // an application program command
    "\x1b]8;;http://x/\x1b\\link",    // a hyperlink
    "\x1b\x63\x05\x0e\x1b(0lqk\x0f",  // reset, answerback, shift out, line drawing
    "\x9b\x33\x31m\x9d\x30;C1\x07",   // CSI and OSC as single C1 bytes: 9Bh 31m, 9Dh 0;C1
    "a\rb\bc\x7f",                    // CR, BS, DEL
};

std::string hostile_file() {
    std::string text;
    for (const std::string& line : HOSTILE_LINES) text += line + "\n";
    return text;
}

struct glyph_rec {
    unsigned char byte;
    const char* shown;
};

// The bytes of the file at or above 20h that are no ASCII, as code page 437
// shows them.
constexpr glyph_rec HIGH_GLYPHS[] = {{0x7F, "⌂"}, {0x9B, "¢"}, {0x9D, "¥"}};

// With -R in the US display: the control bytes of the file as code page
// 437's pictures, each its own character in the text, so that none of them
// is taken for one of the pager's marks (ESC shows as its arrow, not as the
// CR LF end's).
constexpr glyph_rec RAW_GLYPHS[] = {{0x05, "♣"}, {0x07, "•"}, {0x08, "◘"}, {0x0D, "♪"},
                                    {0x0E, "♫"}, {0x0F, "☼"}, {0x1B, "←"}};

const char* glyph_in(std::span<const glyph_rec> table, unsigned char byte) {
    for (const glyph_rec& g : table) {
        if (g.byte == byte) return g.shown;
    }
    return nullptr;
}

// How a line shows: without -R a control byte as ^ and a letter, with -R
// as its glyph; then the line's end mark.
enum class controls : bool { caret, raw };
std::string shown_form(const std::string& line, controls how) {
    std::string shown;
    for (char c : line) {
        auto b = static_cast<unsigned char>(c);
        const char* glyph = b < 0x20 ? glyph_in(RAW_GLYPHS, b) : glyph_in(HIGH_GLYPHS, b);
        if (b < 0x20 && how == controls::caret) {
            shown += '^';
            shown += static_cast<char>(b + 0x40);
        } else if (glyph != nullptr) {
            shown += glyph;
        } else {
            shown += c;
        }
    }
    return shown + "↓";
}

// What the terminal answered besides the answers to the pager's own
// questions (its two modes, the cursor's place after the ambiguous
// character and the device attributes, once each time it took the screen).
std::string other_answers(const pager_process& pager) {
    std::string answers = pager.terminal().answers();
    const std::string& out = pager.output();
    size_t takes = 0;
    for (size_t at = out.find("\x1b[?7$p"); at != std::string::npos;
         at = out.find("\x1b[?7$p", at + 1))
        ++takes;
    for (const char* pattern :
         {"\x1b\\[\\?7;[0-4]\\$y", "\x1b\\[\\?25;[0-4]\\$y", "\x1b\\[2;[23]R",
          "\x1b\\[\\?[0-9;]*c"}) {
        std::regex answer(pattern);
        for (size_t i = 0; i < takes; ++i)
            answers =
                std::regex_replace(answers, answer, "", std::regex_constants::format_first_only);
    }
    return answers;
}

// The checks that hold in every case, on everything the pager wrote.
void expect_nothing_passed_through(pager_process& pager) {
    EXPECT_EQ(foreign_controls(pager.output()), "");
    EXPECT_TRUE(pager.terminal().titles().empty()) << pager.terminal().titles().front();
    EXPECT_EQ(other_answers(pager), "") << "the terminal was asked something";
}

void quit(pager_process& pager) {
    pager.send("q");
    end_rec end = pager.wait_for_end(END_MS);
    EXPECT_TRUE(end.ended && !end.by_signal && end.code == 0) << describe(end);
    expect_nothing_passed_through(pager);
    EXPECT_EQ(terminal_given_back(pager), "");
}

// The byte check knows the renderer's own sequences and nothing else.
TEST(ControlSequences, ByteCheck) {
    for (const char* own : {"\x1b[5;10H", "\x1b[H\x1b[2J", "\x1b[3C\x1b[12G\x1b[2X\x1b[K",
                            "\x1b[0m\x1b[37;44m\x1b[38;2;1;2;3;48;5;17m", "\x1b[2;24r\x1bM\n\r\b",
                            "\x1b[?7$p\x1b[?25$p\x1b[?1049h\x1b[?7l\x1b[?1000h\x1b[?1006h"
                            "\x1b[>3u\x1b[?u\x1b[c\x1b[?25l",
                            "↓é▒"}) {
        EXPECT_EQ(foreign_controls(own), "") << own;
    }
    for (const char* foreign :
         {"\x1b]0;x\x07", "\x1b[4m", "\x1b[1m", "\x1b[6n", "\x1b[c", "\x1bPq", "\x1b_G", "\x1b\x63",
          "\x1b(0", "\x05", "\x07", "\x0e", "\x7f", "\x9b", "\xc2\x9b", "\xc2\x9d", "\xe2\x86"}) {
        EXPECT_NE(foreign_controls(std::string("ok") + foreign + "ok"), "") << foreign;
    }
}

TEST(ControlSequences, FileIsShownInCaretForms) {
    scratch_directory directory;
    std::string file = directory.write("hostile.txt", hostile_file());
    pager_process pager({.arguments = {file}});
    ASSERT_TRUE(pager.wait_for_row(pager_process::STATUS_ROW, "hostile.txt", START_MS))
        << pager.screen_text();
    for (size_t i = 0; i < HOSTILE_LINES.size(); ++i)
        EXPECT_EQ(pager.row(static_cast<int>(i)), shown_form(HOSTILE_LINES[i], controls::caret))
            << "line " << i;
    // No colour or style of the file took effect: the text is drawn in
    // three colours, the text's, the carets' and the line ends', with no underline, strike-out,
    // italics, blinking or reversal; the words after the file's colour
    // sequences have the text's colour.
    const watched_terminal& terminal = pager.terminal();
    std::vector<VTermScreenCell> colours;
    for (int row = 0; row < static_cast<int>(HOSTILE_LINES.size()); ++row) {
        for (int column = 0; column < pager_process::COLUMNS; ++column) {
            VTermScreenCell cell = terminal.cell(row, column);
            EXPECT_FALSE(cell.attrs.underline || cell.attrs.strike || cell.attrs.italic ||
                         cell.attrs.blink || cell.attrs.reverse)
                << "row " << row << " column " << column;
            bool known = false;
            for (const VTermScreenCell& c : colours)
                known = known || (vterm_color_is_equal(&c.fg, &cell.fg) &&
                                  vterm_color_is_equal(&c.bg, &cell.bg));
            if (!known) colours.push_back(cell);
        }
    }
    EXPECT_LE(colours.size(), 3u);
    VTermScreenCell text_colour = terminal.cell(0, 4);  // the P of PWNED
    for (const auto& [row, word] : {std::pair{3, "moved"}, std::pair{4, "styled"}}) {
        int column = static_cast<int>(pager.row(row).find(word));
        ASSERT_GE(column, 0) << word;
        VTermScreenCell cell = terminal.cell(row, column);
        EXPECT_TRUE(vterm_color_is_equal(&cell.fg, &text_colour.fg) &&
                    vterm_color_is_equal(&cell.bg, &text_colour.bg))
            << word;
    }
    EXPECT_TRUE(pager.terminal().alternate_screen());
    expect_nothing_passed_through(pager);
    quit(pager);
}

TEST(ControlSequences, RawControlsAreGlyphs) {
    scratch_directory directory;
    std::string file = directory.write("hostile.txt", hostile_file());
    for (const char* mode : {"TAVOMODE=us", "TAVOMODE=jp"}) {
        SCOPED_TRACE(mode);
        pager_process pager({.arguments = {"-R", file}, .environment = {mode}});
        ASSERT_TRUE(pager.wait_for_row(pager_process::STATUS_ROW, "hostile.txt", START_MS))
            << pager.screen_text();
        // With raw controls each control byte is one cell.
        EXPECT_NE(pager.row(0).find("]0;PWNED-TITLE"), std::string::npos) << pager.screen_text();
        EXPECT_NE(pager.row(3).find("[10;10Hmoved"), std::string::npos) << pager.screen_text();
        if (std::string(mode) == "TAVOMODE=us") {
            for (size_t i = 0; i < HOSTILE_LINES.size(); ++i) {
                EXPECT_EQ(pager.row(static_cast<int>(i)),
                          shown_form(HOSTILE_LINES[i], controls::raw))
                    << "line " << i;
            }
        }
        expect_nothing_passed_through(pager);
        quit(pager);
    }
}

// A terminal without screen control gets no control sequence at all: the
// input is copied to it as into a pipe, and the run ends at once.
TEST(ControlSequences, NoneForATerminalWithoutScreenControl) {
    scratch_directory directory;
    std::string file = directory.write("plain.txt", "first line\nsecond line\n");
    for (const char* term : {"TERM=dumb", "TERM="}) {
        SCOPED_TRACE(term);
        pager_process pager({.arguments = {file}, .environment = {term}});
        end_rec end = pager.wait_for_end(START_MS);
        EXPECT_TRUE(end.ended && end.code == 0) << describe(end);
        EXPECT_NE(pager.output().find("first line"), std::string::npos) << pager.output();
        EXPECT_NE(pager.output().find("second line"), std::string::npos) << pager.output();
        EXPECT_EQ(pager.output().find('\x1b'), std::string::npos) << pager.output();
    }
}

// A text that fits one screen under -F reaches the terminal as its own
// bytes, as cat writes them, not in the display's code page: é in Japanese
// mode and Japanese in US mode, which the code pages lack, come through.
TEST(ControlSequences, AShortTextIsWrittenAsItsOwnBytes) {
    scratch_directory directory;
    const std::string text = "日本語 café\n";
    std::string file = directory.write("short.txt", text);
    for (const char* mode : {"TAVOMODE=jp", "TAVOMODE=us"}) {
        SCOPED_TRACE(mode);
        pager_process pager({.arguments = {"-F", file}, .environment = {mode}});
        end_rec end = pager.wait_for_end(START_MS);
        EXPECT_TRUE(end.ended && end.code == 0) << describe(end);
        EXPECT_NE(pager.output().find("日本語 café"), std::string::npos) << pager.output();
    }
}

// What -F writes of a short text that holds controls a terminal would obey:
// every character that the pager would show as something else, in the form
// it shows it, whether colours are shown or not, and nothing else changed.
struct copied_case {
    const char* what;
    const char* mode;  // TAVOMODE
    std::string text;
    std::string plain;         // what is written without -A (LF for the terminal's CR LF)
    std::string colours = "";  // with -A; empty: the same
};

// Enough UTF-8 for a byte of none to leave it UTF-8: four lines of é.
std::string many_accented() {
    std::string lines;
    for (int line = 0; line < 4; ++line) {
        for (int i = 0; i < 40; ++i) lines += "é";
        lines += "\n";
    }
    return lines;
}

const copied_case copied_cases[] = {
    {"C1 controls in UTF-8", "us", "café \xc2\x9b\x33\x31m \xc2\x85 \xc2\x9d\x30;T\x07 \xc2\x90q\n",
     "café \uFFFD31m \uFFFD \uFFFD0;T^G \uFFFDq\n"},
    {"the same in Japanese mode", "jp", "日本 \xc2\x9b\x33\x31m \xc2\x9f\n",
     "日本 \uFFFD31m \uFFFD\n"},
    {"controls of direction", "us",
     "a\u202Ab\u202Bc\u202Cd\u202De\u202Ef \u2066g\u2067h\u2068i\u2069 日本\n",
     "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFDf \uFFFDg\uFFFDh\uFFFDi\uFFFD 日本\n"},
    {"bytes of no UTF-8 among UTF-8", "us", many_accented() + "x \x9b\x33\x31m \x85\n",
     many_accented() + "x \uFFFD31m \uFFFD\n"},
    {"raw C1 bytes in code page 437", "us", "\x9b\x33\x31m \x85\x80\x9d\n", "¢31m àÇ¥\n"},
    {"Shift-JIS, C1 bytes among its lead bytes", "jp", "\x93\xfa\x96\x7b \x9b\x9f \x9b\x31 \x80\n",
     "日本 屐 \uFFFD1 \uFFFD\n"},
    {"Shift-JIS in US mode", "us", "\x83\x65\x83\x4c\x83\x58\x83\x67 \x93\xfa\x96\x7b\x8c\xea\n",
     "テキスト 日本語\n"},
    {"EUC-JP, its single shifts", "jp", "\xc6\xfc\xcb\xdc\xb8\xec \x8e\xb1\x8e\xb2\n",
     "日本語 ｱｲ\n"},
    {"ISO-2022-JP, its designations", "jp", "\x1b$BF|K\\\x1b(B ok\n", "日本 ok\n"},
    {"a lone CR and backspaces", "us", "a\rb\bc \b\bx\r\n", "a^Mb^Hc ^H^Hx\r\n", "a^Mc ^H^Hx\r\n"},
    {"overstrikes", "us", "N\bNA\bAM\bME\bE _\bu\n", "N^HNA^HAM^HME^HE _^Hu\n",
     "\x1b[1mN\x1b[22m\x1b[1mA\x1b[22m\x1b[1mM\x1b[22m\x1b[1mE\x1b[22m \x1b[4mu\x1b[24m\n"},
    {"DEL", "us", "x\x7fy\n", "x⌂y\n"},
    {"colours and other sequences", "us", "\x1b[31mred\x1b[m\x1b[K \x1b[2J\x1b]0;T\x07\n",
     "^[[31mred^[[m^[[K ^[[2J^[]0;T^G\n", "\x1b[31mred\x1b[m\x1b[K ^[[2J^[]0;T^G\n"},
};

// Text as the terminal gets it through the pseudo-terminal, which writes
// each LF as CR LF.
std::string through_terminal(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The rows a terminal shows for text written from its top left: the lines
// of the text, without the colour sequences.
std::vector<std::string> rows_of(const std::string& text) {
    std::vector<std::string> rows(1);
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\x1b') {
            at = text.find_first_of("mK", at);
        } else if (text[at] == '\n') {
            rows.emplace_back();
        } else if (text[at] != '\r') {  // only ever before a line feed
            rows.back() += text[at];
        }
    }
    rows.pop_back();
    return rows;
}

TEST(ControlSequences, AShortTextIsWrittenAsThePagerShowsIt) {
    for (const copied_case& c : copied_cases) {
        for (bool colours : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (colours ? ", -A" : ""));
            scratch_directory directory;
            std::string file = directory.write("short.txt", c.text);
            std::vector<std::string> arguments = {"-F", file};
            if (colours) arguments.insert(arguments.begin(), "-A");
            pager_process pager(
                {.arguments = arguments, .environment = {std::string("TAVOMODE=") + c.mode}});
            end_rec end = pager.wait_for_end(START_MS);
            EXPECT_TRUE(end.ended && end.code == 0) << describe(end);
            pager.pump(50);
            const std::string& expected = colours && !c.colours.empty() ? c.colours : c.plain;
            EXPECT_EQ(pager.output(), through_terminal(expected));
            // The terminal obeyed nothing: each line is on its own row from
            // the first column, the cursor is where the text ends, and no
            // mode, title or answer came of it.
            std::vector<std::string> rows = rows_of(expected);
            for (size_t row = 0; row < rows.size(); ++row)
                EXPECT_EQ(pager.row(static_cast<int>(row)), rows[row]) << "row " << row;
            const VTermPos cursor = pager.terminal().cursor();
            EXPECT_EQ(cursor.row, static_cast<int>(rows.size()));
            EXPECT_EQ(cursor.col, 0);
            EXPECT_FALSE(pager.terminal().alternate_screen());
            EXPECT_TRUE(pager.terminal().cursor_visible());
            EXPECT_TRUE(pager.terminal().titles().empty());
            EXPECT_EQ(pager.terminal().answers(), "");
        }
    }
}

// The Japanese display without -R: a lead byte takes the next byte as its
// trail, even an ESC; what shows is a replacement, never the ESC.
TEST(ControlSequences, JapaneseDisplay) {
    scratch_directory directory;
    std::string text = hostile_file() +
                       "\x81\x1b]0;JP-TITLE\x07\n\x82\x9b"
                       "31m\n";
    std::string file = directory.write("hostile.txt", text);
    pager_process pager({.arguments = {file}, .environment = {"TAVOMODE=jp"}});
    ASSERT_TRUE(pager.wait_for_row(pager_process::STATUS_ROW, "hostile.txt", START_MS))
        << pager.screen_text();
    EXPECT_NE(pager.screen_text().find("]0;JP-TITLE"), std::string::npos) << pager.screen_text();
    expect_nothing_passed_through(pager);
    quit(pager);
}

// A file's name is drawn in cells too: in the status row, and in the file
// selector's list.
TEST(ControlSequences, FileNames) {
    scratch_directory directory;
    const std::string name = "\x1b]0;NAME-TITLE\x07\x1b[31m.txt";
    std::string file = directory.write(name, "text\n");
    {
        SCOPED_TRACE("the status row");
        pager_process pager({.arguments = {file}});
        ASSERT_TRUE(pager.wait_for_row(0, "text", START_MS)) << pager.screen_text();
        pager.pump(200);
        EXPECT_NE(pager.row(pager_process::STATUS_ROW).find("NAME-TITLE"), std::string::npos)
            << pager.screen_text();
        quit(pager);
    }
    {
        SCOPED_TRACE("the file selector");
        pager_process pager({.arguments = {directory.path()}});
        ASSERT_TRUE(pager.wait_for_row(0, "C: ]", START_MS)) << pager.screen_text();
        pager.pump(200);
        EXPECT_NE(pager.screen_text().find("NAME"), std::string::npos) << pager.screen_text();
        pager.send("\x1b");
        pager.wait_for_end(END_MS);
        expect_nothing_passed_through(pager);
        EXPECT_EQ(terminal_given_back(pager), "");
    }
}

}  // namespace
