// The manual pages against the program: every option letter and every key
// that has a command is listed, and each entry of the lists names keys (or
// letters) that really do the same thing. The keys are read back from the
// key map on the emulated PC, the letters from the option table, so a key
// or an option added to the program without a line in the pages fails here.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/keymap.h"
#include "harness/machine_start.h"
#include "harness/scenario.h"
#include "platform/pc/pc_machine.h"
#include "start/options.h"

namespace {

// ---- Reading the pages ---------------------------------------------------------

// One character of formatted text and whether it is set in bold.
struct styled_char {
    char ch;
    bool bold;
};
using styled_text = std::vector<styled_char>;

std::string read_page(const std::string& relative) {
    std::ifstream in(std::string(TAVO_MANUAL_DIR) + "/" + relative);
    EXPECT_TRUE(in.good()) << relative;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The arguments of a macro line, double quotes grouping blanks.
std::vector<std::string> macro_arguments(const std::string& rest) {
    std::vector<std::string> arguments;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == ' ') ++i;
        if (i == rest.size()) break;
        std::string argument;
        if (rest[i] == '"') {
            for (++i; i < rest.size() && rest[i] != '"'; ++i) argument += rest[i];
            ++i;
        } else {
            for (; i < rest.size() && rest[i] != ' '; ++i) argument += rest[i];
        }
        arguments.push_back(argument);
    }
    return arguments;
}

// Appends text in the given font, with its escapes resolved. An escape the
// pages do not use in tags is a failure, so that it is noticed here.
void append_text(styled_text& out, const std::string& text, bool bold) {
    const bool font_bold = bold;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back({text[i], bold});
            continue;
        }
        const std::string rest = text.substr(i + 1);
        struct named {
            const char* escape;
            const char* text;
        };
        constexpr named NAMED[] = {{"-", "-"},   {"(aq", "'"}, {"(ha", "^"}, {"(dq", "\""},
                                   {"(ti", "~"}, {"e", "\\"},  {"&", ""},    {":", ""}};
        bool found = false;
        for (const named& n : NAMED) {
            if (rest.rfind(n.escape, 0) == 0) {
                for (const char* p = n.text; *p != 0; ++p) out.push_back({*p, bold});
                i += std::string(n.escape).size();
                found = true;
                break;
            }
        }
        if (found) continue;
        if (rest.size() >= 2 && rest[0] == 'f') {
            bold = rest[1] == 'B' || (rest[1] == 'P' && font_bold);
            i += 2;
            continue;
        }
        ADD_FAILURE() << "an escape the test does not know in a tag: " << text;
        return;
    }
}

// The text of a tag line as formatted: the font macros (one font, or two
// alternating ones) or plain text.
styled_text tag_text(const std::string& line) {
    styled_text out;
    if (line.empty() || line[0] != '.') {
        append_text(out, line, false);
        return out;
    }
    const size_t blank = line.find(' ');
    const std::string macro =
        line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
    const std::vector<std::string> arguments =
        macro_arguments(blank == std::string::npos ? "" : line.substr(blank + 1));
    if (macro.size() == 1) {  // .B, .I: one font, the arguments joined by blanks
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (i > 0) out.push_back({' ', macro == "B"});
            append_text(out, arguments[i], macro == "B");
        }
    } else if (macro.size() == 2) {  // .BR, .RB, .BI, .IB, .IR, .RI: alternating, no blanks
        for (size_t i = 0; i < arguments.size(); ++i)
            append_text(out, arguments[i], macro[i % 2] == 'B');
    } else {
        ADD_FAILURE() << "a tag line the test cannot read: " << line;
    }
    return out;
}

// The tags of the .TP entries of one section (the line after each .TP).
std::vector<styled_text> section_tags(const std::string& page, const std::string& section) {
    std::vector<styled_text> tags;
    std::istringstream lines(page);
    std::string line;
    bool inside = false;
    bool tag_next = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            std::string name = line.substr(4);
            if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
            inside = name == section;
            continue;
        }
        if (!inside || line.rfind(".\\\"", 0) == 0) continue;
        if (tag_next) {
            tags.push_back(tag_text(line));
            tag_next = false;
        } else if (line == ".TP" || line.rfind(".TP ", 0) == 0) {
            tag_next = true;
        }
    }
    EXPECT_FALSE(tags.empty()) << "no entries in the section " << section;
    return tags;
}

// A tag cut at the commas of its plain text: "j, ^N, Enter".
std::vector<styled_text> tag_items(const styled_text& tag) {
    std::vector<styled_text> items(1);
    for (const styled_char& c : tag) {
        if (c.ch == ',' && !c.bold) {
            items.emplace_back();
        } else if (c.ch != ' ' || c.bold) {
            items.back().push_back(c);
        }
    }
    return items;
}

std::string plain(const styled_text& text) {
    std::string out;
    for (const styled_char& c : text) out += c.ch;
    return out;
}

// ---- The program's keys ------------------------------------------------------------

// The command of every character and every scan code without a character,
// as read_command gives them; and of the held conversion keys.
struct key_commands {
    std::array<int, 256> by_char{};
    std::array<int, 128> by_scan{};
    int convert = CMD_NONE;
    int no_convert = CMD_NONE;
};

int held_key_command(key held) {
    pc_config config;
    press(config, 1000, held, 200000);
    start_machine(config);
    EXPECT_EQ(scankey_init(), 0);
    return read_command(nullptr);
}

const key_commands& program_keys() {
    static const key_commands keys = [] {
        key_commands seen;
        pc_config config;
        uint64_t at = 1000;
        for (int ch = 1; ch < 256; ++ch, at += 10000) {
            pc_key_event stuffed{at, 0, 0, false, false, ch};
            stuffed.stuffed = true;
            config.keys.push_back(stuffed);
        }
        for (int scan = 1; scan < 128; ++scan, at += 10000) {
            pc_key_event stuffed{at, 0, 0, false, false, scan << 8};
            stuffed.stuffed = true;
            config.keys.push_back(stuffed);
        }
        start_machine(config);
        EXPECT_EQ(scankey_init(), 0);
        seen.by_char[0] = CMD_NONE;
        for (int ch = 1; ch < 256; ++ch) seen.by_char[ch] = read_command(nullptr);
        seen.by_scan[0] = CMD_NONE;
        for (int scan = 1; scan < 128; ++scan) seen.by_scan[scan] = read_command(nullptr);
        seen.convert = held_key_command(KEY_CONVERT);
        seen.no_convert = held_key_command(KEY_NO_CONVERT);
        return seen;
    }();
    return keys;
}

// The keys that have no character, by the names the pages give them.
struct named_scan {
    const char* name;
    uint8_t scan;
};
constexpr named_scan NAMED_SCANS[] = {
    {"Down", 0x50}, {"Up", 0x48},   {"Right", 0x4D}, {"Left", 0x4B}, {"PgUp", 0x49},
    {"PgDn", 0x51}, {"Home", 0x47}, {"End", 0x4F},   {"F1", 0x3B},   {"Alt+F4", 0x6B},
};

// How the pages name the key that types a character.
std::string char_name(int ch) {
    switch (ch) {
        case 0x08:
            return "Backspace";
        case 0x09:
            return "Tab";
        case 0x0D:
            return "Enter";
        case 0x1B:
            return "Esc";
        case 0x20:
            return "Space";
        default:
            break;
    }
    if (ch < 0x20) return std::string("^") + static_cast<char>(ch + 0x40);
    if (ch < 0x7F) return std::string(1, static_cast<char>(ch));
    return "character " + std::to_string(ch);
}

std::string scan_name(int scan) {
    for (const named_scan& n : NAMED_SCANS) {
        if (n.scan == scan) return n.name;
    }
    return "scan code " + std::to_string(scan);
}

// The command of a key named in a page, or -1 for a name that is no key.
int command_of_name(const std::string& name) {
    const key_commands& keys = program_keys();
    if (name == "Conversion") return keys.convert;
    if (name == "Non-conversion") return keys.no_convert;
    for (int ch = 1; ch < 256; ++ch) {
        if (char_name(ch) == name) return keys.by_char[ch];
    }
    for (const named_scan& n : NAMED_SCANS) {
        if (n.name == name) return keys.by_scan[n.scan];
    }
    return -1;
}

// ---- The checks ------------------------------------------------------------------------

struct page_case {
    const char* file;
    const char* options_section;
    const char* keys_section;
};
const page_case PAGES[] = {
    {"tavo.1", "OPTIONS", "KEYS"},
    {"ja/tavo.1", "オプション", "キー"},
};

TEST(ManualPages, ListEveryKeyWithTheKeysThatDoTheSame) {
    const key_commands& keys = program_keys();
    for (const page_case& page : PAGES) {
        SCOPED_TRACE(page.file);
        std::set<std::string> listed;
        for (const styled_text& tag : section_tags(read_page(page.file), page.keys_section)) {
            std::set<int> commands;
            for (const styled_text& item : tag_items(tag)) {
                const std::string name = plain(item);
                const int command = command_of_name(name);
                EXPECT_GE(command, 0) << "\"" << name << "\" names no key, in " << plain(tag);
                EXPECT_NE(command, CMD_NONE) << name << " has no command, in " << plain(tag);
                EXPECT_TRUE(listed.insert(name).second) << name << " is listed twice";
                commands.insert(command);
            }
            EXPECT_EQ(commands.size(), 1u) << "keys with different commands: " << plain(tag);
        }
        for (int ch = 1; ch < 256; ++ch) {
            if (keys.by_char[ch] != CMD_NONE) {
                EXPECT_TRUE(listed.count(char_name(ch))) << char_name(ch) << " is not listed";
            }
        }
        for (int scan = 1; scan < 128; ++scan) {
            if (keys.by_scan[scan] != CMD_NONE) {
                EXPECT_TRUE(listed.count(scan_name(scan))) << scan_name(scan) << " is not listed";
            }
        }
        EXPECT_TRUE(listed.count("Conversion") && listed.count("Non-conversion"));
    }
}

// An option letter is the bold letter after a bold dash; an italic part
// after the dash ("-number") is a placeholder, not a letter.
TEST(ManualPages, ListEveryOptionLetterWithTheLettersThatDoTheSame) {
    for (const page_case& page : PAGES) {
        SCOPED_TRACE(page.file);
        std::set<char> listed;
        std::set<std::string> long_words;
        for (const styled_text& tag : section_tags(read_page(page.file), page.options_section)) {
            std::set<option_handler> handlers;
            for (const styled_text& item : tag_items(tag)) {
                if (item.size() < 2 || item[0].ch != '-' || !item[0].bold || !item[1].bold)
                    continue;
                if (item[1].ch == '-') {
                    long_words.insert(plain(item));
                    continue;
                }
                const char letter =
                    static_cast<char>(std::toupper(static_cast<unsigned char>(item[1].ch)));
                const option_row* row = nullptr;
                for (const option_row& r : option_table) {
                    if (r.letter == letter) row = &r;
                }
                ASSERT_NE(row, nullptr) << plain(item) << " is no option, in " << plain(tag);
                handlers.insert(row->handler);
                listed.insert(letter);
            }
            EXPECT_LE(handlers.size(), 1u) << "options with different effects: " << plain(tag);
        }
        for (const option_row& row : option_table) {
            EXPECT_TRUE(listed.count(row.letter)) << "-" << row.letter << " is not listed";
        }
        EXPECT_EQ(long_words, (std::set<std::string>{"--help", "--version"}));
    }
}

}  // namespace
