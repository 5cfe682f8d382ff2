/*
 * Judges a pager's terminal by two kinds of evidence. terminal_given_back asks the harness for the
 * modes it tracks, then searches the recorded output for pairs of sequences that switch something
 * on and off, where order and count matter. foreign_controls walks a byte string from front to
 * back and stops at the first control outside a fixed grammar. Both rest on renderer_csi_length,
 * which measures an accepted sequence and gives 0 for anything else. Nothing here changes the
 * pager or keeps state between calls, and an empty string means no complaint.
 */
#include "host/pty/terminal_checks.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr char ESC = '\x1b';

// Moves on one byte after each hit, so overlapping matches would count too. The sequences counted
// here start with ESC and hold no other, so they cannot overlap.
size_t count_of(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// True when `later` occurs after the last `earlier`, or `earlier` never does.
bool undone(const std::string& text, const std::string& earlier, const std::string& later) {
    // Only the last occurrence of each counts. With wrap off at byte 10, on at 50 and off again at
    // 90, rfind gives 90 and 50, so the result is false.
    size_t done = text.rfind(earlier);
    if (done == std::string::npos) return true;
    size_t undo = text.rfind(later);
    return undo != std::string::npos && undo > done;
}

std::string printable(const std::string& bytes) {
    static const char HEX[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        // Unsigned, because a plain char may be signed: a byte from 0x80 up would then give a
        // negative index into HEX. ESC comes out as \x1b, from the halves 1 and 11.
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            text += c;
        } else {
            text += "\\x";
            text += HEX[b >> 4];
            text += HEX[b & 15];
        }
    }
    return text;
}

std::string excerpt(const std::string& bytes, size_t at) {
    // Up to 16 bytes of lead-in, so that 32 of the 48 are left for the offending byte and what
    // follows it. Near the start the lead-in shrinks instead of wrapping below zero.
    size_t from = at > 16 ? at - 16 : 0;
    return "at byte " + std::to_string(at) + ": ..." + printable(bytes.substr(from, 48)) + "...";
}

// Splits at semicolons and reads an empty field as 0, the default in a colour sequence. An empty
// string therefore gives one 0, which makes ESC [ m count as a reset, and "1;;2" gives 1, 0, 2.
std::vector<long> numbers_of(const std::string& parameters) {
    std::vector<long> numbers;
    size_t start = 0;
    for (;;) {
        size_t end = parameters.find(';', start);
        std::string field = parameters.substr(start, end == std::string::npos ? end : end - start);
        numbers.push_back(field.empty() ? 0 : std::strtol(field.c_str(), nullptr, 10));
        if (end == std::string::npos) return numbers;
        start = end + 1;
    }
}

bool in(long value, long first, long last) {
    return value >= first && value <= last;
}

// The colours the renderer sets: a reset, the 16 ANSI colours, and colours
// of a changed palette as 256-colour or 24-bit values.
bool renderer_colours(const std::string& parameters) {
    std::vector<long> p = numbers_of(parameters);
    for (size_t i = 0; i < p.size(); ++i) {
        long v = p[i];
        if (v == 0 || in(v, 30, 37) || in(v, 40, 47) || in(v, 90, 97) || in(v, 100, 107)) continue;
        if (v != 38 && v != 48) return false;
        // An extended colour takes its operands with it, so that they are not judged as colours
        // themselves. In "0;38;5;200" the 38 is at index 1; i moves to 3, the loop's own step
        // makes it 4, and the list is done. A form cut short, such as "38;5", is refused.
        if (i + 2 < p.size() && p[i + 1] == 5 && in(p[i + 2], 0, 255)) {
            i += 2;
        } else if (i + 4 < p.size() && p[i + 1] == 2 && in(p[i + 2], 0, 255) &&
                   in(p[i + 3], 0, 255) && in(p[i + 4], 0, 255)) {
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// Decides on the marker, parameters and final byte together; a marker of 0 means there was none.
// Private modes must come one to a sequence, as the parameters are compared whole: "25" passes,
// "25;7" does not.
bool renderer_csi(char marker, const std::string& parameters, char final) {
    if (marker == '?') {
        if (final == 'u') return parameters.empty();  // asks for the keyboard protocol
        return (final == 'h' || final == 'l') &&
               (parameters == "25" || parameters == "1049" || parameters == "7" ||
                parameters == "1000" || parameters == "1006");
    }
    if (marker == '>') return final == 'u' && parameters == "3";
    if (marker == '<') return final == 'u' && parameters.empty();
    if (marker != 0) return false;
    switch (final) {
        case 'H':
        case 'C':
        case 'D':
        case 'G':
        case 'X':
        case 'K':
        case 'r':
            return parameters.find_first_not_of("0123456789;") == std::string::npos;
        case 'J':
            return parameters == "2";
        case 'm':
            return renderer_colours(parameters);
        default:
            return false;
    }
}

// The questions the pager asks as it takes the screen: its modes before it
// changes them, and the device attributes last, after the keyboard
// protocol's question and the cursor's column after an ambiguous character
// (unless TAVOAMBIGUOUS answers that). A device attributes or cursor
// question anywhere else is no question of the pager's.
constexpr const char* PAGER_QUESTIONS[] = {
    "\x1b[?7$p\x1b[?25$p", "\x1b[?u\x1b[c", "\x1b[?u\x1b[2;1H\xe2\x97\x8b\x1b[6n\x1b[c"};

// The length of the CSI sequence at `at`, or 0 when it is not the
// renderer's.
size_t renderer_csi_length(const std::string& bytes, size_t at) {
    // Tried before the general grammar, which refuses the finals p, n and c. Each question matches
    // only as a whole, so one of its parts on its own gets no pass from here.
    for (std::string_view question : PAGER_QUESTIONS) {
        if (bytes.compare(at, question.size(), question) == 0) return question.size();
    }
    size_t i = at + 2;
    char marker = 0;
    if (i < bytes.size() && (bytes[i] == '?' || bytes[i] == '>' || bytes[i] == '<'))
        marker = bytes[i++];
    size_t start = i;
    while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) ++i;
    // The bytes ended before a final one came: a sequence cut short is refused.
    if (i >= bytes.size()) return 0;
    if (!renderer_csi(marker, bytes.substr(start, i - start), bytes[i])) return 0;
    return i + 1 - at;
}

// The length of the UTF-8 character at `at`, or 0 when it is malformed or a
// C1 control (which some terminals obey as written with ESC).
size_t character_length(const std::string& bytes, size_t at) {
    auto b = static_cast<unsigned char>(bytes[at]);
    size_t length = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (length == 0 || at + length > bytes.size()) return 0;
    // The mask keeps the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    // For C2 9B that is 2, then 2 << 6 | 0x1B makes 0x9B, a C1 control, which is refused below
    // although its encoding is well formed.
    uint32_t code_point = b & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        auto c = static_cast<unsigned char>(bytes[at + k]);
        if ((c & 0xC0) != 0x80) return 0;
        code_point = code_point << 6 | (c & 0x3F);
    }
    if (code_point >= 0x80 && code_point <= 0x9F) return 0;
    return length;
}

}  // namespace

std::string terminal_given_back(const pager_process& pager) {
    const std::string& out = pager.output();
    std::string problems;
    // Every check adds to the same text and none returns early, so one call reports all that is
    // wrong. The SIGKILL test counts on this, looking for several problems in one result.
    if (pager.terminal_settings() != pager.settings_before())
        problems += "the terminal's settings differ:\n" + pager.terminal_settings() + "\n";
    if (pager.terminal().alternate_screen()) problems += "the alternate screen is still shown\n";
    if (!pager.terminal().cursor_visible()) problems += "the cursor is hidden\n";
    if (pager.terminal().mouse_reported()) problems += "the mouse is still reported\n";
    if (!undone(out, "\x1b[?1006h", "\x1b[?1006l"))
        problems += "the mouse's SGR form is still on\n";
    // Equal counts alone would pass a pop that came before its push, and order alone would pass
    // two pushes with one pop, so both are asked for.
    if (count_of(out, "\x1b[>3u") != count_of(out, "\x1b[<u") ||
        !undone(out, "\x1b[>3u", "\x1b[<u"))
        problems += "the keyboard protocol is still pushed\n";
    if (!undone(out, "\x1b[?7l", "\x1b[?7h")) problems += "automatic wrap is still off\n";
    // A region set last must be reset after it.
    size_t region = std::string::npos;
    for (size_t at = out.find(ESC); at != std::string::npos; at = out.find(ESC, at + 1)) {
        size_t length = renderer_csi_length(out, at);
        // A bare reset, ESC [ r, is 3 bytes long, so only a sequence with parameters counts as
        // setting a region. The last one found wins.
        if (length > 3 && out[at + length - 1] == 'r') region = at;
    }
    if (region != std::string::npos && out.find("\x1b[r", region) == std::string::npos)
        problems += "the scroll region is still set\n";
    size_t colours = std::string::npos;
    for (size_t at = out.find(ESC); at != std::string::npos; at = out.find(ESC, at + 1)) {
        size_t length = renderer_csi_length(out, at);
        if (length > 0 && out[at + length - 1] == 'm') colours = at;
    }
    // The last colour sequence of all must be exactly the plain reset; one that resets and then
    // sets a colour, such as "0;37", does not pass.
    if (colours != std::string::npos && out.compare(colours, 4, "\x1b[0m") != 0)
        problems += "the colours are not reset\n";
    return problems;
}

std::string foreign_controls(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        auto b = static_cast<unsigned char>(bytes[at]);
        if (b == ESC) {
            if (at + 1 < bytes.size() && bytes[at + 1] == 'M') {
                at += 2;  // reverse index
                continue;
            }
            size_t length =
                at + 1 < bytes.size() && bytes[at + 1] == '[' ? renderer_csi_length(bytes, at) : 0;
            if (length == 0) return "a foreign escape sequence " + excerpt(bytes, at);
            at += length;
        } else if (b < 0x20 || b == 0x7F) {
            // Tab, bell and form feed count as foreign here: the only bare controls let through
            // are carriage return, line feed and backspace.
            if (b != '\r' && b != '\n' && b != '\b')
                return "a foreign control character " + excerpt(bytes, at);
            ++at;
        } else if (b < 0x80) {
            ++at;
        } else {
            // Steps over the whole character, since its continuation bytes would be taken for
            // malformed text if looked at one by one.
            size_t length = character_length(bytes, at);
            if (length == 0) return "a C1 control or malformed UTF-8 " + excerpt(bytes, at);
            at += length;
        }
    }
    return "";
}
