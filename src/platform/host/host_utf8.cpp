// UTF-8 into the code page and back: the choice, the judgement of an
// input's start, the forms of characters, the converter and names.
#include "platform/host/host_utf8.h"

#include <strings.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// ---- Forms ---------------------------------------------------------------------------
//
// A form is worked out as a 16-bit number: FORM_NONE for no bytes at all,
// below 100h one byte, else two bytes (high, low). The form of a BMP code
// point is kept in a table, filled as characters are met, as it is to be
// stored: the first byte low, the second high or 0 when there is none,
// FORM_NONE, or FORM_UNKNOWN when not worked out yet.

constexpr uint16_t FORM_UNKNOWN = 0;
constexpr uint16_t FORM_NONE = 0xFFFF;
constexpr uint16_t FORM_QUESTION = '?';
constexpr uint16_t FORM_TWO_QUESTIONS = 0x3F3F;
constexpr uint16_t FORM_GETA = 0x81AC;  // 〓

constexpr uint32_t BMP_CODE_POINTS = 0x10000;
constexpr uint32_t THREE_BYTE_FIRST = 0x800;  // the first code point of three bytes in UTF-8
// The table's slot of a BMP code point. Those below THREE_BYTE_FIRST (two
// bytes in UTF-8) are kept past the end, so that the slots of the code
// points no three-byte sequence may name (those below, and the surrogates)
// stay FORM_UNKNOWN: the run of three-byte characters looks no further.
constexpr uint32_t FORM_SLOTS = BMP_CODE_POINTS + THREE_BYTE_FIRST;
constexpr uint32_t form_slot(uint32_t code_point) {
    return code_point < THREE_BYTE_FIRST ? BMP_CODE_POINTS + code_point : code_point;
}

// Characters of code page 932's single bytes and pairs that the host's
// screen would show as something else, given their nearest pair instead.
struct special_form {
    uint32_t code_point;
    uint16_t form;
};
constexpr special_form JAPANESE_SPECIAL_FORMS[] = {
    {0x00A0, ' '},     // no-break space: a space
    {0x00A5, 0x818F},  // ¥: 5Ch shows as a backslash, so the full-width yen
    {0x203E, 0x8150},  // ‾: 7Eh shows as a tilde, so the full-width overline
};
static_assert(std::size(JAPANESE_SPECIAL_FORMS) == 3);

uint16_t replacement_form(display_charset charset, uint32_t code_point) {
    if (is_terminal_control_code_point(code_point)) return FORM_QUESTION;
    if (is_zero_width_code_point(code_point)) return FORM_NONE;
    if (is_wide_code_point(code_point)) {
        return charset == display_charset::japanese ? FORM_GETA : FORM_TWO_QUESTIONS;
    }
    return FORM_QUESTION;
}

uint16_t japanese_form(uint32_t code_point) {
    for (const special_form& special : JAPANESE_SPECIAL_FORMS) {
        if (special.code_point == code_point) return special.form;
    }
    uint8_t bytes[2];
    size_t length = code_point_to_code_page(display_charset::japanese, code_point, bytes);
    // A single byte only as half-width katakana: no other character may
    // become ASCII or a control code. A pair only when the screen shows it.
    if (length == 1 && bytes[0] >= 0xA1 && bytes[0] <= 0xDF) return bytes[0];
    if (length == 2 && shift_jis_pair_code_point(bytes[0], bytes[1]) != 0) {
        return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
    }
    return replacement_form(display_charset::japanese, code_point);
}

// ---- The nearest character of code page 437 ------------------------------------------
//
// Characters that code page 437 lacks but can show nearly, each in one cell
// as the character takes one: a letter with an accent as its base letter,
// dashes as a hyphen, curly quotes as straight ones. None becomes a control
// code, nor '/', '\', '*' or '?', which would change what a name means to
// the file system or to a search of names.

// The base letters of U+00C0 to U+017F, NO_NEAREST where none is one cell
// (the ligatures, thorn). Only those that code page 437 lacks are looked up.
constexpr uint32_t LATIN_BASE_FIRST = 0x00C0;
constexpr char NO_NEAREST = '?';
constexpr char LATIN_BASE_LETTERS[] =
    "AAAAAA?CEEEEIIII"   // U+00C0
    "DNOOOOOxOUUUUY??"   // U+00D0
    "aaaaaa?ceeeeiiii"   // U+00E0
    "dnooooo?ouuuuy?y"   // U+00F0
    "AaAaAaCcCcCcCcDd"   // U+0100
    "DdEeEeEeEeEeGgGg"   // U+0110
    "GgGgHhHhIiIiIiIi"   // U+0120
    "Ii??JjKkkLlLlLlL"   // U+0130
    "lLlNnNnNnnNnOoOo"   // U+0140
    "Oo??RrRrRrSsSsSs"   // U+0150
    "SsTtTtTtUuUuUuUu"   // U+0160
    "UuUuWwYyYZzZzZzs";  // U+0170
constexpr uint32_t LATIN_BASE_END = LATIN_BASE_FIRST + std::size(LATIN_BASE_LETTERS) - 1;
static_assert(LATIN_BASE_END == 0x0180);

// Other characters and their nearest byte, by code point.
struct nearest_row {
    uint32_t code_point;
    uint8_t byte;
};
constexpr nearest_row NEAREST_BYTES[] = {
    {0x00A6, '|'},  {0x00A8, '"'},  {0x00A9, 'C'},  {0x00AD, '-'},  {0x00AE, 'R'},
    {0x00AF, '-'},  {0x00B4, '\''}, {0x00B8, ','},  {0x02B9, '\''}, {0x02BA, '"'},
    {0x02BC, '\''}, {0x02C6, '^'},  {0x02C8, '\''}, {0x02CB, '`'},  {0x02DC, '~'},
    {0x2002, ' '},  {0x2003, ' '},  {0x2004, ' '},  {0x2005, ' '},  {0x2006, ' '},
    {0x2007, ' '},  {0x2008, ' '},  {0x2009, ' '},  {0x200A, ' '},  {0x2010, '-'},
    {0x2011, '-'},  {0x2012, '-'},  {0x2013, '-'},  {0x2014, '-'},  {0x2015, '-'},
    {0x2016, 0xBA}, {0x2018, '\''}, {0x2019, '\''}, {0x201A, ','},  {0x201B, '\''},
    {0x201C, '"'},  {0x201D, '"'},  {0x201E, '"'},  {0x201F, '"'},  {0x2020, '+'},
    {0x2022, 0xF9}, {0x2023, '>'},  {0x2024, '.'},  {0x2027, 0xFA}, {0x202F, ' '},
    {0x2032, '\''}, {0x2033, '"'},  {0x2035, '`'},  {0x2039, '<'},  {0x203A, '>'},
    {0x2043, '-'},  {0x205F, ' '},  {0x20AC, 'E'},  {0x2212, '-'},  {0x2223, '|'},
    {0x223C, '~'},  {0x226A, 0xAE}, {0x226B, 0xAF}, {0x22C5, 0xFA}, {0x25CF, 0xF9},
    {0x25E6, 0xF8}, {0x27E8, '<'},  {0x27E9, '>'},
};
static_assert(std::size(NEAREST_BYTES) == 63);

constexpr bool nearest_table_is_sound() {
    for (size_t i = 0; i < std::size(NEAREST_BYTES); ++i) {
        uint8_t byte = NEAREST_BYTES[i].byte;
        if (byte < 0x20 || byte == '/' || byte == '\\' || byte == '*' || byte == '?') return false;
        if (i > 0 && NEAREST_BYTES[i - 1].code_point >= NEAREST_BYTES[i].code_point) return false;
    }
    return true;
}
static_assert(nearest_table_is_sound(), "in order, and no control code or name-changing byte");

// The nearest one-cell byte of a character code page 437 lacks; 0 when none.
uint8_t nearest_us_byte(uint32_t code_point) {
    if (code_point >= LATIN_BASE_FIRST && code_point < LATIN_BASE_END) {
        char base = LATIN_BASE_LETTERS[code_point - LATIN_BASE_FIRST];
        return base == NO_NEAREST ? 0 : static_cast<uint8_t>(base);
    }
    for (const nearest_row& row : NEAREST_BYTES) {
        if (row.code_point == code_point) return row.byte;
        if (row.code_point > code_point) break;
    }
    return 0;
}

uint16_t us_form(uint32_t code_point) {
    uint8_t bytes[2];
    if (code_point_to_code_page(display_charset::us, code_point, bytes) == 1 && bytes[0] >= 0x80) {
        return bytes[0];
    }
    if (uint8_t nearest = nearest_us_byte(code_point)) return nearest;
    return replacement_form(display_charset::us, code_point);
}

uint16_t compute_form(display_charset charset, uint32_t code_point) {
    return charset == display_charset::japanese ? japanese_form(code_point) : us_form(code_point);
}

uint16_t* forms_table(display_charset charset) {
    static std::unique_ptr<uint16_t[]> tables[2];
    std::unique_ptr<uint16_t[]>& table = tables[charset == display_charset::japanese ? 1 : 0];
    if (!table) table = std::make_unique<uint16_t[]>(FORM_SLOTS);  // all FORM_UNKNOWN
    return table.get();
}

// A form as it is stored: its bytes in memory order.
constexpr uint16_t stored_form(uint16_t form) {
    if (form < 0x100 || form == FORM_NONE) return form;
    return static_cast<uint16_t>(form >> 8 | (form & 0xFF) << 8);
}
static_assert(stored_form(FORM_GETA) == 0xAC81);

// The stored form of a code point.
uint16_t form_of(display_charset charset, uint16_t* table, uint32_t code_point) {
    // A surrogate (typed, never decoded from text) is not kept: its slot
    // stays empty for the run of three-byte characters.
    bool surrogate = (code_point & 0xFFF800u) == 0xD800u;
    if (code_point >= BMP_CODE_POINTS || surrogate) {
        return stored_form(compute_form(charset, code_point));
    }
    uint16_t& slot = table[form_slot(code_point)];
    if (slot == FORM_UNKNOWN) slot = stored_form(compute_form(charset, code_point));
    return slot;
}

inline uint8_t* put_form(uint16_t stored, uint8_t* out) {
    return stored == FORM_NONE ? out : put_stored_bytes(stored, out);
}

// ---- Decoding ------------------------------------------------------------------------------

// One character at p, whose first byte is not ASCII, with `available` bytes
// there. Returns the bytes it takes and sets *code_point; -k when the first
// k bytes are no character (the longest start of a sequence that could have
// been one, at least a byte); 0 when the bytes end inside a valid start.
int decode_sequence(const uint8_t* p, size_t available, uint32_t* code_point) {
    uint8_t first = p[0];
    int length;
    uint32_t value;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        value = first & 0x1Fu;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        value = first & 0x0Fu;
        if (first == 0xE0) low = 0xA0;   // no overlong forms
        if (first == 0xED) high = 0x9F;  // no surrogates
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        value = first & 0x07u;
        if (first == 0xF0) low = 0x90;   // no overlong forms
        if (first == 0xF4) high = 0x8F;  // nothing past 10FFFFh
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<size_t>(i) >= available) return 0;
        uint8_t byte = p[i];
        if (byte < low || byte > high) return -i;
        low = 0x80;
        high = 0xBF;
        value = value << 6 | (byte & 0x3Fu);
    }
    *code_point = value;
    return length;
}

// The code point of a valid three-byte sequence at p (three bytes there),
// or 0 when they are none: overlong forms and surrogates included.
inline uint32_t three_byte_code_point(const uint8_t* p) {
    if ((p[0] & 0xF0) != 0xE0 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    uint32_t code_point = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    if (code_point < 0x800 || (code_point >= 0xD800 && code_point <= 0xDFFF)) return 0;
    return code_point;
}

constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;

// Sixteen bytes, which the compiler keeps in a vector register.
using byte_vector = uint64_t __attribute__((vector_size(16)));

// The bytes from `at` on that are ASCII, looked at 64 and then eight at a
// time: a file's text is mostly looked at in the first loop.
size_t ascii_run(const uint8_t* bytes, size_t at, size_t length) {
    size_t start = at;
    while (length - at >= 64) {
        byte_vector v[4];
        std::memcpy(v, bytes + at, sizeof v);
        const byte_vector any = v[0] | v[1] | v[2] | v[3];
        if (((any[0] | any[1]) & HIGH_BITS) != 0) break;
        at += 64;
    }
    while (length - at >= 8) {
        uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        if ((word & HIGH_BITS) != 0) break;
        at += 8;
    }
    while (at < length && bytes[at] < 0x80) ++at;
    return at - start;
}

// ---- Zero width and kana ---------------------------------------------------------------

struct code_range {
    uint32_t first, last;
};
// Combining marks of the common scripts, joiners and marks of direction,
// variation selectors, the byte order mark and the Hangul vowels and finals
// that join a syllable.
constexpr code_range ZERO_WIDTH[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7},   {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC},   {0x06DF, 0x06E4},   {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A},   {0x0E47, 0x0E4E},   {0x1160, 0x11FF}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302D},
    {0x3099, 0x309A},   {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0x1D167, 0x1D169},
    {0xE0000, 0xE007F}, {0xE0100, 0xE01EF},
};
static_assert(std::size(ZERO_WIDTH) == 32);

constexpr uint32_t VOICED_MARK = 0x3099;
constexpr uint32_t SEMI_VOICED_MARK = 0x309A;
constexpr uint32_t KATAKANA_OFFSET = 0x60;  // from a hiragana to its katakana

// Voiced kana that are not the next code point after their base.
constexpr code_range VOICED_SPECIALS[] = {
    {0x3046, 0x3094}, {0x30A6, 0x30F4}, {0x309D, 0x309E}, {0x30FD, 0x30FE},
    {0x30EF, 0x30F7}, {0x30F0, 0x30F8}, {0x30F1, 0x30F9}, {0x30F2, 0x30FA},
};
static_assert(std::size(VOICED_SPECIALS) == 8);

// The row of は, whose kana take both marks.
bool in_ha_row(uint32_t hiragana) {
    return hiragana >= 0x306F && hiragana <= 0x307B && (hiragana - 0x306F) % 3 == 0;
}

// Kana whose voiced form is the next code point: か to ち (every other one),
// つ, て, と and the row of は.
bool voiced_is_next(uint32_t hiragana) {
    bool ka_to_chi = hiragana >= 0x304B && hiragana <= 0x3061 && hiragana % 2 == 1;
    bool tsu_te_to = hiragana == 0x3064 || hiragana == 0x3066 || hiragana == 0x3068;
    return ka_to_chi || tsu_te_to || in_ha_row(hiragana);
}

// ---- Words of eight bytes --------------------------------------------------------------

// Eight bytes as a number, the first in the lowest bits.
inline uint64_t little_endian_word(const uint8_t* p) {
    uint64_t word;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, p, 8);
    } else {
        word = 0;
        for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
    }
    return word;
}

// The code point of the three bytes in the low 24 bits of such a word,
// which THREE_BYTE_MASK has found to be a lead and two trail bytes.
inline uint32_t code_point_of_word(uint64_t word) {
    return static_cast<uint32_t>((word & 0x0Fu) << 12 | (word >> 2 & 0x0FC0u) |
                                 (word >> 16 & 0x3Fu));
}
constexpr uint64_t THREE_BYTE_MASK = 0x00C0C0F0u;
constexpr uint64_t THREE_BYTE_BITS = 0x008080E0u;

}  // namespace

// ---- The choice -------------------------------------------------------------------------------

namespace {

struct input_code_name {
    const char* name;
    input_code code;
};
constexpr input_code_name INPUT_CODE_NAMES[] = {
    {"utf8", input_code::utf8},   {"utf-8", input_code::utf8},
    {"eucjp", input_code::eucjp}, {"euc-jp", input_code::eucjp},
    {"jis", input_code::iso2022jp}, {"iso-2022-jp", input_code::iso2022jp},
    {"raw", input_code::raw},     {"auto", input_code::automatic},
};
static_assert(std::size(INPUT_CODE_NAMES) == 8);

}  // namespace

input_code input_code_from_environment() {
    const char* value = std::getenv("TAVOCODE");
    if (value == nullptr) return input_code::automatic;
    for (const input_code_name& name : INPUT_CODE_NAMES) {
        if (strcasecmp(value, name.name) == 0) return name.code;
    }
    return input_code::automatic;
}

utf8_verdict judge_utf8(const uint8_t* bytes, size_t length, judged_part part) {
    sequence_counts counts;
    size_t at = 0;
    for (;;) {
        at += ascii_run(bytes, at, length);
        if (at == length) break;
        uint32_t code_point;
        int taken = decode_sequence(bytes + at, length - at, &code_point);
        if (taken == 0) {  // cut off at the end
            size_t rest = length - at;
            counts.beyond_ascii += rest;
            if (part == judged_part::whole && !counts.multi_byte) {
                counts.invalid += rest;
            } else {
                counts.multi_byte = true;
            }
            break;
        }
        counts.count(taken);
        at += static_cast<size_t>(taken < 0 ? -taken : taken);
        if (taken < 0 && counts.beyond_share(length - at)) return utf8_verdict::not_utf8;
    }
    if (!counts.within_share()) return utf8_verdict::not_utf8;
    return counts.multi_byte ? utf8_verdict::utf8 : utf8_verdict::ascii;
}

size_t ascii_prefix(const uint8_t* bytes, size_t length) {
    return ascii_run(bytes, 0, length);
}

// ---- One character ---------------------------------------------------------------------------

code_page_form code_page_form_of(display_charset charset, uint32_t code_point) {
    if (code_point < 0x80) return code_page_form{{static_cast<uint8_t>(code_point), 0}, 1};
    uint16_t form = form_of(charset, forms_table(charset), code_point);
    code_page_form result{};
    uint8_t* end = put_form(form, result.bytes);
    result.length = static_cast<uint8_t>(end - result.bytes);
    return result;
}

code_page_form broken_bytes_form(display_charset charset) {
    code_page_form result{};
    uint16_t form = charset == display_charset::japanese ? FORM_GETA : FORM_QUESTION;
    result.length = static_cast<uint8_t>(put_stored_bytes(stored_form(form), result.bytes) - result.bytes);
    return result;
}

code_page_form missing_wide_form(display_charset charset) {
    code_page_form result{};
    uint16_t form = charset == display_charset::japanese ? FORM_GETA : FORM_TWO_QUESTIONS;
    result.length = static_cast<uint8_t>(put_stored_bytes(stored_form(form), result.bytes) - result.bytes);
    return result;
}

bool is_zero_width_code_point(uint32_t code_point) {
    for (const code_range& r : ZERO_WIDTH) {
        if (code_point < r.first) return false;
        if (code_point <= r.last) return true;
    }
    return false;
}

bool is_terminal_control_code_point(uint32_t code_point) {
    return (code_point >= 0x80 && code_point <= 0x9F) ||
           (code_point >= 0x202A && code_point <= 0x202E) ||
           (code_point >= 0x2066 && code_point <= 0x2069);
}

int decode_utf8_sequence(const uint8_t* p, size_t available, uint32_t* code_point) {
    return decode_sequence(p, available, code_point);
}

uint32_t compose_kana(uint32_t base, uint32_t mark) {
    if (mark == VOICED_MARK) {
        for (const code_range& special : VOICED_SPECIALS) {
            if (special.first == base) return special.last;
        }
    }
    bool katakana = base >= 0x30A1 && base <= 0x30F6;
    uint32_t hiragana = katakana ? base - KATAKANA_OFFSET : base;
    if (mark == VOICED_MARK && voiced_is_next(hiragana)) return base + 1;
    if (mark == SEMI_VOICED_MARK && in_ha_row(hiragana)) return base + 2;
    return 0;
}

// ---- The converter ---------------------------------------------------------------------------

// ASCII as it is, eight bytes at a time: all eight are copied, and as many
// count as come before the first byte beyond ASCII, so that a short run
// between other characters takes one step.
size_t copy_ascii_run(const uint8_t* in, size_t length, uint8_t* out) {
    size_t at = 0;
    while (length - at >= 8) {
        std::memcpy(out + at, in + at, 8);
        uint64_t high = little_endian_word(in + at) & HIGH_BITS;
        if (high != 0) return at + static_cast<size_t>(std::countr_zero(high) / 8);
        at += 8;
    }
    while (at < length && in[at] < 0x80) {
        out[at] = in[at];
        ++at;
    }
    return at;
}

// Converts the characters from p on while each is a valid three-byte
// sequence whose form is known, as most of Japanese text is; two from each
// word of eight bytes where it can. An overlong form or a surrogate finds
// its slot FORM_UNKNOWN (form_slot). A combining mark never passes: the code
// pages have none, so its form is FORM_NONE. Returns the bytes taken; *out
// moves past the bytes written.
size_t utf8_converter::known_run(const uint8_t* p, size_t available, uint8_t** out) const {
    const uint16_t* forms = forms_;
    uint8_t* o = *out;
    size_t taken = 0;
    while (available - taken >= 8) {
        uint64_t word = little_endian_word(p + taken);
        if ((word & THREE_BYTE_MASK) != THREE_BYTE_BITS) break;
        uint16_t form = forms[code_point_of_word(word)];
        if (form == FORM_UNKNOWN || form == FORM_NONE) break;
        o = put_stored_bytes(form, o);
        taken += 3;
        uint64_t rest = word >> 24;
        if ((rest & THREE_BYTE_MASK) != THREE_BYTE_BITS) continue;
        form = forms[code_point_of_word(rest)];
        if (form == FORM_UNKNOWN || form == FORM_NONE) continue;
        o = put_stored_bytes(form, o);
        taken += 3;
    }
    *out = o;
    return taken;
}

utf8_converter::utf8_converter(display_charset charset)
    : charset_(charset), forms_(forms_table(charset)) {}

void utf8_converter::reset() {
    carry_length_ = 0;
    last_start_ = nullptr;
    held_kana_ = 0;
}

uint8_t* utf8_converter::put_code_point(uint32_t code_point, uint8_t* out) {
    // A combining mark after the kana it voices: the two are one character.
    if ((code_point == VOICED_MARK || code_point == SEMI_VOICED_MARK) && last_start_ != nullptr) {
        uint32_t composed = compose_kana(last_code_point_, code_point);
        if (composed != 0) {
            out = last_start_;
            code_point = composed;
        }
    }
    last_start_ = out;
    last_code_point_ = code_point;
    return put_form(form_of(charset_, forms_, code_point), out);
}

uint8_t* utf8_converter::put_invalid(uint8_t* out) {
    last_start_ = nullptr;
    code_page_form form = broken_bytes_form(charset_);
    std::memcpy(out, form.bytes, 2);
    return out + form.length;
}

// The sequence that the last call left cut off, completed from `in`, one
// byte at a time: the carry always holds the valid start of a sequence, so
// a byte that breaks it is the one just added, and it begins anew.
uint8_t* utf8_converter::complete_carry(const uint8_t* in, size_t length, size_t* used,
                                        uint8_t* out) {
    size_t at = 0;
    for (;;) {
        uint32_t code_point;
        int taken = decode_sequence(carry_, carry_length_, &code_point);
        if (taken > 0) {
            out = put_code_point(code_point, out);
            break;
        }
        if (taken < 0) {
            out = put_invalid(out);
            --at;
            break;
        }
        if (at == length) {
            *used = at;
            return out;
        }
        carry_[carry_length_++] = in[at++];
    }
    carry_length_ = 0;
    *used = at;
    return out;
}

size_t utf8_converter::convert(const uint8_t* in, size_t length, uint8_t* out) {
    uint8_t* o = out;
    last_start_ = nullptr;
    if (held_kana_ != 0) {
        o = put_code_point(held_kana_, o);
        held_kana_ = 0;
    }
    size_t at = 0;
    if (carry_length_ > 0) o = complete_carry(in, length, &at, o);
    while (at < length) {
        size_t ascii = copy_ascii_run(in + at, length - at, o);
        o += ascii;
        at += ascii;
        if (ascii != 0) last_start_ = nullptr;
        while (at < length && in[at] >= 0x80) {
            // The common case first: a run of characters of three bytes
            // whose forms are known, as most of Japanese text is.
            size_t run = known_run(in + at, length - at, &o);
            if (run > 0) {
                at += run;
                // The last character's bytes, for a mark that may follow.
                uint32_t last = three_byte_code_point(in + at - 3);
                last_start_ = o - (forms_[form_slot(last)] >> 8 != 0 ? 2 : 1);
                last_code_point_ = last;
                continue;
            }
            uint32_t code_point;
            int taken = decode_sequence(in + at, length - at, &code_point);
            if (taken > 0) {
                o = put_code_point(code_point, o);
                at += static_cast<size_t>(taken);
            } else if (taken < 0) {
                o = put_invalid(o);
                at += static_cast<size_t>(-taken);
            } else {
                carry_length_ = static_cast<uint8_t>(length - at);
                std::memcpy(carry_, in + at, carry_length_);
                at = length;
            }
        }
    }
    // A mark at the start of the next piece would join the last kana: it
    // waits, and the next call (or finish) writes it.
    if (last_start_ != nullptr && (compose_kana(last_code_point_, VOICED_MARK) != 0 ||
                                   compose_kana(last_code_point_, SEMI_VOICED_MARK) != 0)) {
        held_kana_ = last_code_point_;
        o = last_start_;
        last_start_ = nullptr;
    }
    return static_cast<size_t>(o - out);
}

size_t utf8_converter::finish(uint8_t* out) {
    uint8_t* o = out;
    last_start_ = nullptr;
    if (held_kana_ != 0) {
        o = put_code_point(held_kana_, o);
        held_kana_ = 0;
    }
    if (carry_length_ > 0) {
        carry_length_ = 0;
        o = put_invalid(o);
    }
    return static_cast<size_t>(o - out);
}

// ---- Names -----------------------------------------------------------------------------------

std::string name_for_display(display_charset charset, input_code code, const std::string& real) {
    if (code == input_code::raw) return real;
    const auto* bytes = reinterpret_cast<const uint8_t*>(real.data());
    utf8_verdict verdict = judge_utf8(bytes, real.size(), judged_part::whole);
    if (verdict == utf8_verdict::ascii) return real;
    if (verdict == utf8_verdict::not_utf8 && code != input_code::utf8) return real;
    utf8_converter converter(charset);
    std::string display(2 * real.size() + UTF8_CONVERT_SLACK, '\0');
    auto* out = reinterpret_cast<uint8_t*>(display.data());
    size_t length = converter.convert(bytes, real.size(), out);
    length += converter.finish(out + length);
    display.resize(length);
    return display;
}

bool code_page_to_utf8(display_charset charset, const std::string& text, std::string* utf8) {
    std::string result;
    for (size_t at = 0; at < text.size(); ++at) {
        auto byte = static_cast<uint8_t>(text[at]);
        if (byte < 0x80) {
            result += static_cast<char>(byte);
            continue;
        }
        if (charset == display_charset::us) {
            const glyph_text& glyph = single_cell_glyph(charset, byte);
            result.append(glyph.bytes, glyph.length);
            continue;
        }
        uint32_t code_point = 0;
        if (byte >= 0xA1 && byte <= 0xDF) {
            code_point = 0xFF61 + (byte - 0xA1u);  // half-width katakana
        } else if (is_shift_jis_lead(byte) && at + 1 < text.size()) {
            code_point = shift_jis_pair_code_point(byte, static_cast<uint8_t>(text[++at]));
        }
        if (code_point == 0) return false;
        char bytes[4];
        result.append(bytes, encode_utf8(code_point, bytes));
    }
    *utf8 = std::move(result);
    return true;
}
