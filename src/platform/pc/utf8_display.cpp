// The UTF-8 display's own rules: how long a sequence is, the cells it gives
// a character, a joining character kept in the cell before it, and a
// cell as text: a character as the display shows it, a DOS glyph as its
// code page 437 picture.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/code_page.h"
#include "platform/pc/machine.h"

namespace pc {

namespace {

// Code page 437's pictures: the control codes' graphic characters, the
// ASCII range, then the accented letters, the frames and the symbols.
// clang-format off
constexpr char16_t CODE_PAGE_437[256] = {
    u' ', u'☺', u'☻', u'♥', u'♦', u'♣', u'♠', u'•', u'◘', u'○', u'◙', u'♂', u'♀', u'♪', u'♫', u'☼',
    u'►', u'◄', u'↕', u'‼', u'¶', u'§', u'▬', u'↨', u'↑', u'↓', u'→', u'←', u'∟', u'↔', u'▲', u'▼',
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'⌂',
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};
// clang-format on
static_assert(std::size(CODE_PAGE_437) == 256);

// DOS/V's Japanese display draws 01h-06h as the line characters.
constexpr char16_t JAPANESE_LINES[6] = {u'┌', u'┐', u'└', u'┘', u'│', u'─'};

constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";

void append_utf8(std::string& out, uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | code_point >> 6);
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | code_point >> 12);
        out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// The length of the whole, valid UTF-8 sequence at `text` of `available`
// bytes, or 1 where none begins there (a byte of no character).
uint16_t sequence_at(const uint8_t* text, uint16_t available) {
    const uint16_t length = utf8_sequence_length(text[0]);
    return length == 1 ? 1 : utf8_sequence_bytes(text, length, available);
}

// One character of a cell's text as the display shows it: a control code,
// a byte of no character and a character a terminal would obey or not show
// as the replacement character.
void append_character(std::string& out, const uint8_t* text, uint16_t bytes) {
    if (bytes == 1) {
        if (text[0] < 0x20 || text[0] >= 0x7F) {
            out += REPLACEMENT;
        } else {
            out += static_cast<char>(text[0]);
        }
        return;
    }
    if (unicode_width_of(utf8_code_point(text, bytes)) == UNICODE_SHOWN) {
        out += REPLACEMENT;
        return;
    }
    out.append(reinterpret_cast<const char*>(text), bytes);
}

}  // namespace

uint16_t utf8_sequence_length(uint8_t first) {
    if (first >= 0xC2 && first <= 0xDF) return 2;
    if (first >= 0xE0 && first <= 0xEF) return 3;
    if (first >= 0xF0 && first <= 0xF4) return 4;
    return 1;
}

uint16_t display_cells(const uint8_t* bytes, uint16_t length) {
    if (length == 1) return bytes[0] < 0x80 ? 1 : machine.dos.ambiguous_cells;
    switch (unicode_width_of(utf8_code_point(bytes, length))) {
        case UNICODE_JOINS:
            return 0;
        case UNICODE_WIDE:
            return 2;
        case UNICODE_SHOWN:
        case UNICODE_AMBIGUOUS:
            return machine.dos.ambiguous_cells;
        default:
            return 1;
    }
}

void join_character(character_cell& cell, const uint8_t* bytes, uint16_t count) {
    if (cell.kind != character_kind::text || cell.length + count > CHARACTER_CELL_BYTES) return;
    std::memcpy(cell.bytes + cell.length, bytes, count);
    cell.length = static_cast<uint8_t>(cell.length + count);
}

std::string glyph_picture(uint8_t glyph, bool japanese) {
    std::string out;
    const bool line = japanese && glyph >= 0x01 && glyph <= 0x06;
    append_utf8(out, line ? JAPANESE_LINES[glyph - 1] : CODE_PAGE_437[glyph]);
    return out;
}

std::string shown_character(const character_cell& cell, bool japanese) {
    switch (cell.kind) {
        case character_kind::right_half:
            return std::string();
        case character_kind::glyph:
            return glyph_picture(cell.bytes[0], japanese);
        case character_kind::text:
            break;
    }
    std::string out;
    for (uint16_t at = 0; at < cell.length;) {
        const uint16_t bytes =
            sequence_at(cell.bytes + at, static_cast<uint16_t>(cell.length - at));
        append_character(out, cell.bytes + at, bytes);
        at = static_cast<uint16_t>(at + bytes);
    }
    return out;
}

}  // namespace pc
