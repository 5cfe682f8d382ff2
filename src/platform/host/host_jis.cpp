// The other encodings into UTF-8: the characters of JIS, the judgement of
// an input's start, and the converters of EUC-JP, ISO-2022-JP, Shift-JIS
// and code page 437.
#include "platform/host/host_jis.h"

#include <cstring>
#include <iterator>

// A character's UTF-8 form, as the converters write it: every character of
// JIS and of code page 932 lies below U+10000, so three bytes at most.
// Written as four bytes at once, the fourth (length) then overwritten by
// what follows or left in the slack beyond the text.
struct utf8_form {
    uint8_t bytes[3];
    uint8_t length;  // 0: not worked out yet
};
static_assert(sizeof(utf8_form) == 4);

namespace {

constexpr utf8_form form_of(uint32_t code_point) {
    if (code_point < 0x80) return {{static_cast<uint8_t>(code_point), 0, 0}, 1};
    if (code_point < 0x800) {
        return {{static_cast<uint8_t>(0xC0 | code_point >> 6),
                 static_cast<uint8_t>(0x80 | (code_point & 0x3F)), 0},
                2};
    }
    return {{static_cast<uint8_t>(0xE0 | code_point >> 12),
             static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F)),
             static_cast<uint8_t>(0x80 | (code_point & 0x3F))},
            3};
}
constexpr utf8_form REPLACED_FORM = form_of(REPLACEMENT_CHARACTER);

inline uint8_t* put_form(const utf8_form& form, uint8_t* out) {
    std::memcpy(out, &form, sizeof form);
    return out + form.length;
}

// The ASCII from in[at] on, copied to *out (moved past it); returns where
// it ends. Japanese text's ASCII comes in short runs (a space, a line end,
// a word): each step takes up to eight of its bytes, without a call.
inline size_t copy_short_ascii(const uint8_t* in, size_t at, size_t length, uint8_t** out) {
    uint8_t* o = *out;
    while (at < length && in[at] < 0x80) {
        size_t ascii = 1;
        if (length - at >= 8) {
            ascii = copy_ascii_word(in + at, o);
        } else {
            *o = in[at];
        }
        o += ascii;
        at += ascii;
    }
    *out = o;
    return at;
}

// ---- The characters of JIS ---------------------------------------------------------------
//
// Each JIS character has a slot in one table: the 94 x 94 of JIS X 0208,
// the 94 x 94 of JIS X 0212, then the 63 half-width katakana, each named by
// its bytes with the high bit clear (21h-7Eh). A slot holds the UTF-8 form
// of the character's Unicode code point, of REPLACEMENT_CHARACTER where
// Unicode has none, or nothing (length 0) until the character is met.

constexpr size_t JIS_CELLS = 94;
constexpr size_t PLANE_SLOTS = JIS_CELLS * JIS_CELLS;
constexpr size_t KANA_COUNT = 63;  // 21h-5Fh, as A1h-DFh in Shift-JIS
constexpr size_t JIS_X_0208_FIRST = 0;
constexpr size_t JIS_X_0212_FIRST = PLANE_SLOTS;
constexpr size_t KANA_FIRST = 2 * PLANE_SLOTS;
constexpr size_t CHARACTER_SLOTS = KANA_FIRST + KANA_COUNT;
constexpr uint8_t SEVEN_BITS = 0x7F;
constexpr uint8_t ESCAPE = 0x1B;

// A byte of a two-byte character of ISO-2022-JP: 21h to 7Eh.
constexpr bool is_jis_byte(uint8_t byte) {
    return static_cast<uint8_t>(byte - 0x21) < 0x5E;
}

constexpr size_t plane_slot(size_t plane_first, uint8_t row, uint8_t cell) {
    return plane_first + ((row & SEVEN_BITS) - 0x21u) * JIS_CELLS + ((cell & SEVEN_BITS) - 0x21u);
}
constexpr size_t kana_slot(uint8_t byte) {
    return KANA_FIRST + ((byte & SEVEN_BITS) - 0x21u);
}

// The Shift-JIS pair of a JIS X 0208 character: two rows share a lead byte,
// the odd row taking the trail bytes 40h-9Eh (7Fh skipped), the even one
// 9Fh-FCh.
constexpr uint16_t shift_jis_pair(uint8_t row, uint8_t cell) {
    unsigned j1 = row & SEVEN_BITS, j2 = cell & SEVEN_BITS;
    unsigned lead = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    unsigned trail = (j1 & 1) != 0 ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E;
    return static_cast<uint16_t>(lead << 8 | trail);
}
static_assert(shift_jis_pair(0x30, 0x21) == 0x889F);  // 亜
static_assert(shift_jis_pair(0x24, 0x22) == 0x82A0);  // あ
static_assert(shift_jis_pair(0x74, 0x26) == 0xEAA4);  // the last of JIS X 0208

uint32_t known_or_replaced(uint32_t code_point) {
    return code_point != 0 ? code_point : REPLACEMENT_CHARACTER;
}

uint32_t compute_character(size_t slot) {
    if (slot >= KANA_FIRST) return 0xFF61 + (slot - KANA_FIRST);
    const auto row = static_cast<uint8_t>(0x21 + (slot % PLANE_SLOTS) / JIS_CELLS);
    const auto cell = static_cast<uint8_t>(0x21 + slot % JIS_CELLS);
    if (slot >= JIS_X_0212_FIRST) return known_or_replaced(jis_x_0212_code_point(row, cell));
    const uint16_t pair = shift_jis_pair(row, cell);
    return known_or_replaced(
        shift_jis_pair_code_point(static_cast<uint8_t>(pair >> 8), static_cast<uint8_t>(pair)));
}

utf8_form* characters_table() {
    static std::unique_ptr<utf8_form[]> table;
    if (!table) table = std::make_unique<utf8_form[]>(CHARACTER_SLOTS);  // all unknown
    return table.get();
}

// The character in a slot, worked out when it is met first, in UTF-8 at out.
inline uint8_t* put_character(utf8_form* characters, size_t slot, uint8_t* out) {
    utf8_form& character = characters[slot];
    if (character.length == 0) character = form_of(compute_character(slot));
    return put_form(character, out);
}

inline uint8_t* put_broken(uint8_t* out) {
    return put_form(REPLACED_FORM, out);
}

// ---- EUC-JP sequences --------------------------------------------------------------------

constexpr uint8_t SINGLE_SHIFT_KANA = 0x8E;
constexpr uint8_t SINGLE_SHIFT_SUPPLEMENT = 0x8F;

inline bool is_euc_byte(uint8_t byte) {
    return byte >= 0xA1 && byte <= 0xFE;
}

// One character at p, whose first byte is not ASCII, with `available` bytes
// there. Returns the bytes it takes and sets *slot; -k when the first k
// bytes are no character (the longest start of a sequence that could have
// been one, at least a byte); 0 when the bytes end inside a valid start.
inline int euc_sequence(const uint8_t* p, size_t available, size_t* slot) {
    uint8_t lead = p[0];
    if (is_euc_byte(lead)) {
        if (available < 2) return 0;
        if (!is_euc_byte(p[1])) return -1;
        *slot = plane_slot(JIS_X_0208_FIRST, lead, p[1]);
        return 2;
    }
    if (lead == SINGLE_SHIFT_KANA) {
        if (available < 2) return 0;
        if (p[1] < 0xA1 || p[1] > 0xDF) return -1;
        *slot = kana_slot(p[1]);
        return 2;
    }
    if (lead != SINGLE_SHIFT_SUPPLEMENT) return -1;
    if (available < 2) return 0;
    if (!is_euc_byte(p[1])) return -1;
    if (available < 3) return 0;
    if (!is_euc_byte(p[2])) return -2;
    *slot = plane_slot(JIS_X_0212_FIRST, p[1], p[2]);
    return 3;
}

// ---- Shift-JIS sequences --------------------------------------------------------------------

constexpr bool is_shift_jis_trail(uint8_t byte) {
    return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}
constexpr bool is_half_width_kana_byte(uint8_t byte) {
    return byte >= 0xA1 && byte <= 0xDF;
}

// ---- Judging by the rule of UTF-8 -------------------------------------------------------------

// True when the bytes hold characters of more than one byte of the encoding
// whose sequences `sequence` reads (as euc_sequence), and few bytes of none.
template <typename read_sequence>
bool looks_like(const uint8_t* bytes, size_t length, judged_part part, read_sequence sequence) {
    sequence_counts counts;
    size_t at = 0;
    for (;;) {
        at += ascii_prefix(bytes + at, length - at);
        if (at == length) break;
        int taken = sequence(bytes + at, length - at);
        if (taken == 0) {  // cut off at the end: judged as UTF-8's would be
            size_t rest = length - at;
            counts.beyond_ascii += rest;
            if (part == judged_part::whole && !counts.multi_byte) counts.invalid += rest;
            break;
        }
        counts.count(taken);
        at += static_cast<size_t>(taken < 0 ? -taken : taken);
        if (taken < 0 && counts.beyond_share(length - at)) return false;
    }
    return counts.multi_byte && counts.within_share();
}

bool looks_like_eucjp(const uint8_t* bytes, size_t length, judged_part part) {
    return looks_like(bytes, length, part, [](const uint8_t* p, size_t available) {
        size_t slot;
        return euc_sequence(p, available, &slot);
    });
}

// A half-width kana counts as a character of one byte: text of nothing but
// them is no more Shift-JIS than Latin-1.
bool looks_like_shift_jis(const uint8_t* bytes, size_t length, judged_part part) {
    return looks_like(bytes, length, part, [](const uint8_t* p, size_t available) {
        if (is_half_width_kana_byte(p[0])) return 1;
        if (!is_shift_jis_lead(p[0])) return -1;
        if (available < 2) return 0;
        return is_shift_jis_trail(p[1]) ? 2 : -1;
    });
}

// ---- ISO-2022-JP escape sequences ----------------------------------------------------------

using designation = iso2022jp_converter::designation;

struct escape_row {
    uint8_t bytes[4];
    uint8_t length;
    designation set;
};
// The two that nearly every text uses come first: escapes are looked up at
// every change of set, several times a line.
constexpr escape_row DESIGNATIONS[] = {
    {{ESCAPE, '$', 'B'}, 3, designation::jis_x_0208},
    {{ESCAPE, '(', 'B'}, 3, designation::ascii},
    {{ESCAPE, '(', 'J'}, 3, designation::ascii},
    {{ESCAPE, '(', 'I'}, 3, designation::kana},
    {{ESCAPE, '$', '@'}, 3, designation::jis_x_0208},
    {{ESCAPE, '$', '(', 'B'}, 4, designation::jis_x_0208},
    {{ESCAPE, '$', '(', 'D'}, 4, designation::jis_x_0212},
};
static_assert(std::size(DESIGNATIONS) == 7);

constexpr size_t ESCAPE_CUT = static_cast<size_t>(-1);

// The designation at p, which holds ESC: its row, or null when there is none;
// *cut is set when the bytes end inside one.
const escape_row* designation_at(const uint8_t* p, size_t available, bool* cut) {
    *cut = false;
    for (const escape_row& row : DESIGNATIONS) {
        size_t compared = available < row.length ? available : row.length;
        size_t same = 0;
        while (same < compared && p[same] == row.bytes[same]) ++same;
        if (same != compared) continue;
        if (compared == row.length) return &row;
        *cut = true;
    }
    return nullptr;
}

bool has_designation_beyond_ascii(const uint8_t* bytes, size_t length) {
    size_t at = 0;
    while (const void* found = std::memchr(bytes + at, ESCAPE, length - at)) {
        at = static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes);
        bool cut;
        const escape_row* row = designation_at(bytes + at, length - at, &cut);
        if (row != nullptr && row->set != designation::ascii) return true;
        ++at;
    }
    return false;
}

}  // namespace

// ---- The judgement -------------------------------------------------------------------------

input_verdict judge_input(const uint8_t* bytes, size_t length, judged_part part) {
    if (ascii_prefix(bytes, length) == length) {
        return has_designation_beyond_ascii(bytes, length) ? input_verdict::iso2022jp
                                                           : input_verdict::ascii;
    }
    if (judge_utf8(bytes, length, part) == utf8_verdict::utf8) return input_verdict::utf8;
    if (looks_like_eucjp(bytes, length, part)) return input_verdict::eucjp;
    return looks_like_shift_jis(bytes, length, part) ? input_verdict::shift_jis
                                                     : input_verdict::other;
}

size_t judge_from(const uint8_t* bytes, size_t length) {
    size_t ascii = ascii_prefix(bytes, length);
    size_t at = 0;
    while (const void* found = std::memchr(bytes + at, ESCAPE, ascii - at)) {
        at = static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes);
        // ESC ( B, which ends a colour of many programs, is no reason to judge.
        const uint8_t* next = bytes + at + 1;
        size_t after = length - at - 1;
        if (after == 0 || next[0] == '$') return at;
        if (next[0] == '(' && (after == 1 || next[1] == 'I')) return at;
        ++at;
    }
    return ascii;
}

std::unique_ptr<input_converter> converter_for(input_verdict verdict, display_charset charset) {
    switch (verdict) {
        case input_verdict::eucjp:
            return std::make_unique<eucjp_converter>();
        case input_verdict::iso2022jp:
            return std::make_unique<iso2022jp_converter>();
        case input_verdict::shift_jis:
            return std::make_unique<shift_jis_converter>();
        case input_verdict::other:
            if (charset == display_charset::japanese)
                return std::make_unique<shift_jis_converter>();
            return std::make_unique<code_page_437_converter>();
        case input_verdict::ascii:
        case input_verdict::utf8:
            break;
    }
    return nullptr;
}

// ---- What the converters share -----------------------------------------------------------

jis_converter::jis_converter() : characters_(characters_table()) {}

void jis_converter::reset() {
    carry_length_ = 0;
}

// A character the last call left cut off is completed from `in` a byte at
// a time. What follows the part taken then came from `in` and is read again
// from there, unless it still reaches back into the carry.
size_t jis_converter::convert(const uint8_t* in, size_t length, uint8_t* out) {
    uint8_t* o = out;
    size_t at = 0;
    while (carry_length_ > 0 && at < length) {
        carry_[carry_length_++] = in[at++];
        size_t taken = convert_whole(carry_, carry_length_, &o, input_end::follows);
        size_t left = carry_length_ - taken;
        if (taken == 0) continue;
        if (left <= at) {
            at -= left;
            carry_length_ = 0;
        } else {
            std::memmove(carry_, carry_ + taken, left);
            carry_length_ = static_cast<uint8_t>(left);
        }
    }
    if (carry_length_ > 0) return static_cast<size_t>(o - out);
    at += convert_whole(in + at, length - at, &o, input_end::follows);
    carry_length_ = static_cast<uint8_t>(length - at);
    std::memcpy(carry_, in + at, carry_length_);
    return static_cast<size_t>(o - out);
}

void jis_converter::fill_tables() {
    for (size_t slot = 0; slot < CHARACTER_SLOTS; ++slot) {
        utf8_form& character = characters_[slot];
        if (character.length == 0) character = form_of(compute_character(slot));
    }
}

size_t jis_converter::finish(uint8_t* out) {
    uint8_t* o = out;
    if (carry_length_ > 0) convert_whole(carry_, carry_length_, &o, input_end::reached);
    carry_length_ = 0;
    return static_cast<size_t>(o - out);
}

// ---- EUC-JP -----------------------------------------------------------------------------------

size_t eucjp_converter::convert_whole(const uint8_t* in, size_t length, uint8_t** out,
                                      input_end end) {
    uint8_t* o = *out;
    size_t at = 0;
    while (at < length) {
        at = copy_short_ascii(in, at, length, &o);
        while (at < length && in[at] >= 0x80) {
            size_t slot;
            int taken = euc_sequence(in + at, length - at, &slot);
            if (taken > 0) {
                o = put_character(characters_, slot, o);
                at += static_cast<size_t>(taken);
            } else if (taken < 0) {
                o = put_broken(o);
                at += static_cast<size_t>(-taken);
            } else if (end == input_end::reached) {
                o = put_broken(o);
                at = length;
            } else {
                *out = o;
                return at;
            }
        }
    }
    *out = o;
    return at;
}

// ---- ISO-2022-JP ------------------------------------------------------------------------------

void iso2022jp_converter::reset() {
    jis_converter::reset();
    designation_ = designation::ascii;
}

// The escape sequence at in: the bytes of a designation, which takes
// effect; 0 for an ESC that begins none, which is text as it is;
// ESCAPE_CUT when the bytes end inside one and more may follow.
size_t iso2022jp_converter::take_escape(const uint8_t* in, size_t length, input_end end) {
    bool cut;
    const escape_row* row = designation_at(in, length, &cut);
    if (row != nullptr) {
        designation_ = row->set;
        return row->length;
    }
    return cut && end == input_end::follows ? ESCAPE_CUT : 0;
}

size_t iso2022jp_converter::convert_whole(const uint8_t* in, size_t length, uint8_t** out,
                                          input_end end) {
    uint8_t* o = *out;
    size_t at = 0;
    while (at < length) {
        if (designation_ == designation::ascii) {
            // Up to the next escape only: all of the text is 7-bit.
            size_t before_escape = length - at;
            if (const void* escape = std::memchr(in + at, ESCAPE, before_escape)) {
                before_escape = static_cast<size_t>(static_cast<const uint8_t*>(escape) - (in + at));
            }
            size_t ascii = copy_ascii_run(in + at, before_escape, o);
            o += ascii;
            at += ascii;
            if (at == length) break;
        } else if (designation_ != designation::kana) {
            // The run of whole two-byte characters, most of such a text.
            const size_t plane = designation_ == designation::jis_x_0208 ? JIS_X_0208_FIRST
                                                                          : JIS_X_0212_FIRST;
            while (length - at >= 2 && is_jis_byte(in[at]) && is_jis_byte(in[at + 1])) {
                o = put_character(characters_, plane_slot(plane, in[at], in[at + 1]), o);
                at += 2;
            }
            if (at == length) break;
        }
        uint8_t byte = in[at];
        if (byte == ESCAPE) {
            size_t taken = take_escape(in + at, length - at, end);
            if (taken == ESCAPE_CUT) break;
            if (taken == 0) *o++ = ESCAPE;
            at += taken == 0 ? 1 : taken;
        } else if (byte >= 0x80) {
            o = put_broken(o);
            ++at;
        } else if (byte == '\n' || byte == '\r') {
            // A line starts in ASCII whatever the last one left designated.
            designation_ = designation::ascii;
            *o++ = byte;
            ++at;
        } else if (byte <= ' ' || byte == 0x7F) {
            *o++ = byte;
            ++at;
        } else if (designation_ == designation::kana) {
            o = byte <= 0x5F ? put_character(characters_, kana_slot(byte), o) : put_broken(o);
            ++at;
        } else if (length - at < 2) {
            if (end == input_end::follows) break;
            o = put_broken(o);
            ++at;
        } else if (in[at + 1] <= ' ' || in[at + 1] >= 0x7F) {
            o = put_broken(o);
            ++at;
        } else {
            size_t plane = designation_ == designation::jis_x_0208 ? JIS_X_0208_FIRST
                                                                    : JIS_X_0212_FIRST;
            o = put_character(characters_, plane_slot(plane, byte, in[at + 1]), o);
            at += 2;
        }
    }
    *out = o;
    return at;
}

// ---- Shift-JIS --------------------------------------------------------------------------------

namespace {

// The forms of the bytes 80h-FFh that stand alone: the half-width katakana,
// and a replacement for the rest (the lead bytes are never looked up here).
struct single_forms {
    utf8_form forms[128];
    constexpr single_forms() : forms{} {
        for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
            forms[byte - 0x80] = is_half_width_kana_byte(static_cast<uint8_t>(byte))
                                     ? form_of(0xFF61 + (byte - 0xA1))
                                     : REPLACED_FORM;
        }
    }
};
constexpr single_forms SINGLE_FORMS;

// The forms of the pairs, by lead byte (81h-9Fh, then E0h-FCh) and trail
// byte, each worked out when it is met first.
constexpr size_t SHIFT_JIS_LEADS = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);

constexpr size_t pair_slot(uint8_t lead, uint8_t trail) {
    const size_t row = lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + (0x9F - 0x81 + 1);
    return row << 8 | trail;
}

utf8_form* pair_forms_table() {
    static std::unique_ptr<utf8_form[]> table;
    if (!table) table = std::make_unique<utf8_form[]>(SHIFT_JIS_LEADS << 8);  // all unknown
    return table.get();
}

// A lead byte and a trail byte: the pair's character, or a replacement
// for a pair Unicode lacks.
inline const utf8_form& pair_form(utf8_form* forms, uint8_t lead, uint8_t trail) {
    utf8_form& form = forms[pair_slot(lead, trail)];
    if (form.length == 0) {
        const uint32_t code_point = shift_jis_pair_code_point(lead, trail);
        form = code_point != 0 ? form_of(code_point) : REPLACED_FORM;
    }
    return form;
}

}  // namespace

shift_jis_converter::shift_jis_converter() : pair_forms_(pair_forms_table()) {}

// A lead byte before a byte that is no trail is a replacement of its own,
// and the byte after it is read again.
size_t shift_jis_converter::convert(const uint8_t* in, size_t length, uint8_t* out) {
    utf8_form* const forms = pair_forms_;
    uint8_t* o = out;
    size_t at = 0;
    if (lead_ != 0 && length > 0) {
        const bool pair = is_shift_jis_trail(in[0]);
        o = put_form(pair ? pair_form(forms, lead_, in[0]) : REPLACED_FORM, o);
        at = pair ? 1 : 0;
        lead_ = 0;
    }
    while (at < length) {
        at = copy_short_ascii(in, at, length, &o);
        while (at < length && in[at] >= 0x80) {
            const uint8_t lead = in[at];
            if (!is_shift_jis_lead(lead)) {
                o = put_form(SINGLE_FORMS.forms[lead - 0x80], o);
                ++at;
            } else if (at + 1 == length) {
                lead_ = lead;
                return static_cast<size_t>(o - out);
            } else if (is_shift_jis_trail(in[at + 1])) {
                o = put_form(pair_form(forms, lead, in[at + 1]), o);
                at += 2;
            } else {
                o = put_form(REPLACED_FORM, o);
                ++at;
            }
        }
    }
    return static_cast<size_t>(o - out);
}

void shift_jis_converter::fill_tables() {
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!is_shift_jis_lead(static_cast<uint8_t>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (is_shift_jis_trail(static_cast<uint8_t>(trail))) {
                pair_form(pair_forms_, static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
            }
        }
    }
}

size_t shift_jis_converter::finish(uint8_t* out) {
    if (lead_ == 0) return 0;
    lead_ = 0;
    return static_cast<size_t>(put_utf8(REPLACEMENT_CHARACTER, out) - out);
}

// ---- Code page 437 ----------------------------------------------------------------------------

size_t code_page_437_converter::convert(const uint8_t* in, size_t length, uint8_t* out) {
    uint8_t* o = out;
    size_t at = 0;
    while (at < length) {
        const size_t ascii = copy_ascii_run(in + at, length - at, o);
        o += ascii;
        at += ascii;
        for (; at < length && in[at] >= 0x80; ++at) {
            // Above 7Fh the glyph of a byte is its character in code page 437.
            const glyph_text& glyph = single_cell_glyph(display_charset::us, in[at]);
            std::memcpy(o, glyph.bytes, glyph.length);
            o += glyph.length;
        }
    }
    return static_cast<size_t>(o - out);
}
