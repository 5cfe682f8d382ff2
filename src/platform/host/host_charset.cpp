// Cell bytes to UTF-8, and the characters of code page 932's pairs.
#include "platform/host/host_charset.h"

#include <iconv.h>

#include <array>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

// ---- Code page 437 ---------------------------------------------------------

// Every byte of code page 437 as shown: the control codes as the graphic
// characters of the PC's character set, 00h as a blank and 7Fh as a house.
constexpr char16_t CP437[256] = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
    u' ',      u'!',      u'"',      u'#',      u'$',      u'%',      u'&',      u'\'',
    u'(',      u')',      u'*',      u'+',      u',',      u'-',      u'.',      u'/',
    u'0',      u'1',      u'2',      u'3',      u'4',      u'5',      u'6',      u'7',
    u'8',      u'9',      u':',      u';',      u'<',      u'=',      u'>',      u'?',
    u'@',      u'A',      u'B',      u'C',      u'D',      u'E',      u'F',      u'G',
    u'H',      u'I',      u'J',      u'K',      u'L',      u'M',      u'N',      u'O',
    u'P',      u'Q',      u'R',      u'S',      u'T',      u'U',      u'V',      u'W',
    u'X',      u'Y',      u'Z',      u'[',      u'\\',     u']',      u'^',      u'_',
    u'`',      u'a',      u'b',      u'c',      u'd',      u'e',      u'f',      u'g',
    u'h',      u'i',      u'j',      u'k',      u'l',      u'm',      u'n',      u'o',
    u'p',      u'q',      u'r',      u's',      u't',      u'u',      u'v',      u'w',
    u'x',      u'y',      u'z',      u'{',      u'|',      u'}',      u'~',      u'\u2302',
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};
static_assert(std::size(CP437) == 256);

// Japanese mode draws frames with 01h-06h: the four corners, then the
// vertical and the horizontal line.
constexpr char16_t JAPANESE_LINE_CODES[6] = {u'\u250C', u'\u2510', u'\u2514',
                                             u'\u2518', u'\u2502', u'\u2500'};

// A single byte of code page 932 that is not ASCII, not a control code and
// not half-width katakana: a lead byte without its trail, or no character.
constexpr char16_t NO_SINGLE_CHARACTER = u'?';

// The frame codes are tested first, because CP437 also has pictures for 01h-06h. The other bytes
// below 80h share CP437's pictures, so 5Ch stays a backslash. B1h gives FF61h + 10h = U+FF71.
uint32_t japanese_single_code_point(uint8_t byte) {
    if (byte >= 0x01 && byte <= 0x06) return JAPANESE_LINE_CODES[byte - 1];
    if (byte < 0x80) return CP437[byte];
    if (byte >= 0xA1 && byte <= 0xDF) return 0xFF61 + (byte - 0xA1);  // half-width katakana
    // Reached by 80h, A0h and E0h-FFh, and by 81h-9Fh, whose lead bytes get here only when shown
    // as single cells.
    return NO_SINGLE_CHARACTER;
}

using glyph_table = std::array<glyph_text, 256>;

// The bytes go straight into the glyph's four-byte array, which the longest UTF-8 form fills
// exactly, so no terminator fits and readers must go by the length.
glyph_text glyph_of(uint32_t code_point) {
    glyph_text glyph{};
    glyph.length = static_cast<uint8_t>(encode_utf8(code_point, glyph.bytes));
    return glyph;
}

glyph_table build_glyphs(display_charset charset) {
    glyph_table table{};
    // The counter is wider than a byte: a uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (unsigned byte = 0; byte < 256; ++byte) {
        auto b = static_cast<uint8_t>(byte);
        table[byte] =
            glyph_of(charset == display_charset::us ? CP437[b] : japanese_single_code_point(b));
    }
    return table;
}

// ---- Code page 932 through iconv ------------------------------------------------

// One conversion direction, opened on first use.
struct converter {
    const char* to;
    const char* from;
    // The value iconv_open returns on failure, so a handle not yet opened and one that failed look
    // the same; `tried` tells them apart.
    iconv_t handle = reinterpret_cast<iconv_t>(-1);
    bool tried = false;

    bool ready() {
        if (!tried) {
            // Set before the outcome is known, so that a conversion the system lacks is asked for
            // once and every later convert returns 0 at once.
            tried = true;
            handle = iconv_open(to, from);
        }
        return handle != reinterpret_cast<iconv_t>(-1);
    }
    // Converts in to out; returns the bytes written, 0 on failure.
    size_t convert(const char* in, size_t in_length, char* out, size_t out_room) {
        if (!ready()) return 0;
        // Puts the descriptor back in its initial state, so that nothing left by an earlier call,
        // a failed one included, affects this one.
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        // iconv takes a pointer to non-const input, though it only reads the bytes.
        char* in_next = const_cast<char*>(in);
        char* out_next = out;
        size_t in_left = in_length;
        size_t out_left = out_room;
        // An invalid or cut-off sequence and a full output all return -1. The result is all or
        // nothing: bytes already written to out before a failure are not counted.
        if (iconv(handle, &in_next, &in_left, &out_next, &out_left) == static_cast<size_t>(-1) ||
            in_left != 0) {
            return 0;
        }
        return out_room - out_left;
    }
};

// The byte order is named so that iconv puts no byte order mark before the text: one character is
// then exactly four bytes, which the callers test for, in the order read_utf32 expects.
converter from_shift_jis{"UTF-32LE", "CP932"};
converter from_euc_jp{"UTF-32LE", "EUC-JP"};

// Code points of the pairs met so far, by (lead - 80h) * 256 + trail: 0 not
// yet converted, PAIR_INVALID when the pair names no character.
constexpr uint32_t PAIR_INVALID = 0xFFFFFFFF;
// Allocated at the first valid pair: 32768 entries of four bytes, 128 KiB, which US mode need not
// pay for.
std::unique_ptr<uint32_t[]> pair_cache;

uint32_t read_utf32(const char* bytes) {
    // Each byte passes through uint8_t first: where char is signed, a byte of 80h or more would
    // otherwise extend its sign over the higher bytes. 42h 30h 00h 00h gives 3042h.
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24;
}

uint32_t convert_pair(uint8_t lead, uint8_t trail) {
    const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char out[8];
    // Four bytes are one code point. A failure gives 0 and a pair that became two code points
    // gives 8, and both count as no character.
    if (from_shift_jis.convert(in, 2, out, sizeof out) != 4) return PAIR_INVALID;
    uint32_t code_point = read_utf32(out);
    // Controls and private use are no characters to show.
    if (code_point < 0x20 || (code_point >= 0xE000 && code_point <= 0xF8FF)) return PAIR_INVALID;
    return code_point;
}

}  // namespace

const glyph_text& single_cell_glyph(display_charset charset, uint8_t byte) {
    // Both tables are built at the first call, whichever charset it asks for, and are never
    // changed afterwards, so the references returned stay valid while the program runs.
    static const glyph_table us = build_glyphs(display_charset::us);
    static const glyph_table japanese = build_glyphs(display_charset::japanese);
    return charset == display_charset::us ? us[byte] : japanese[byte];
}

uint32_t shift_jis_pair_code_point(uint8_t lead, uint8_t trail) {
    // These ranges also keep the cache index in bounds: 82h A0h gives 2 * 256 + 160 = 672, and the
    // highest pair, FCh FCh, gives 31996 of 32768.
    if (!is_shift_jis_lead(lead) || trail < 0x40 || trail == 0x7F || trail > 0xFC) return 0;
    // make_unique zeroes the array, which marks every pair as not yet converted.
    if (!pair_cache) pair_cache = std::make_unique<uint32_t[]>(0x80 * 0x100);
    uint32_t& entry = pair_cache[(lead - 0x80) * 0x100 + trail];
    // A converted entry is never 0, since convert_pair refuses code points below 20h. A pair
    // without a character is stored as PAIR_INVALID, so it is not converted again either.
    if (entry == 0) entry = convert_pair(lead, trail);
    return entry == PAIR_INVALID ? 0 : entry;
}

uint32_t shown_pair_code_point(uint8_t lead, uint8_t trail) {
    // Two columns wide, as the pair's cells are.
    constexpr uint32_t NO_PAIR_CHARACTER = 0x30FB;  // ・
    const uint32_t code_point = shift_jis_pair_code_point(lead, trail);
    return code_point != 0 ? code_point : NO_PAIR_CHARACTER;
}

uint32_t jis_x_0212_code_point(uint8_t row, uint8_t cell) {
    // EUC-JP writes this set as 8Fh and then both bytes with the high bit set: row 30h, cell 21h
    // becomes 8Fh B0h A1h. Nothing is cached here, so each call converts anew.
    const char in[3] = {'\x8F', static_cast<char>(row | 0x80), static_cast<char>(cell | 0x80)};
    char out[8];
    if (from_euc_jp.convert(in, 3, out, sizeof out) != 4) return 0;
    return read_utf32(out);
}

// Needs room for up to four bytes and writes no terminator. The code point is not checked, so the
// caller must pass a valid one.
size_t encode_utf8(uint32_t c, char* out) {
    auto byte = [](uint32_t v) { return static_cast<char>(static_cast<uint8_t>(v)); };
    if (c < 0x80) {
        out[0] = byte(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = byte(0xC0 | (c >> 6));
        out[1] = byte(0x80 | (c & 0x3F));
        return 2;
    }
    // U+30FB, for example, becomes E3h 83h BBh.
    if (c < 0x10000) {
        out[0] = byte(0xE0 | (c >> 12));
        out[1] = byte(0x80 | ((c >> 6) & 0x3F));
        out[2] = byte(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = byte(0xF0 | (c >> 18));
    out[1] = byte(0x80 | ((c >> 12) & 0x3F));
    out[2] = byte(0x80 | ((c >> 6) & 0x3F));
    out[3] = byte(0x80 | (c & 0x3F));
    return 4;
}
