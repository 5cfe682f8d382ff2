// EUC-JP and ISO-2022-JP into the code page: the forms of JIS characters,
// the judgement of an input's start, and the two converters.
#include "platform/host/host_jis.h"

#include <cstring>
#include <iterator>

namespace {

// ---- Forms ---------------------------------------------------------------------------
//
// Each JIS character has a slot in one table per code page: the 94 x 94 of
// JIS X 0208, the 94 x 94 of JIS X 0212, then the 63 half-width katakana,
// each named by its bytes with the high bit clear (21h-7Eh). A slot holds
// the character's form as it is stored, the first byte low and the second
// high (0 when there is one byte), or FORM_UNKNOWN until the character is
// met; no JIS character becomes the byte 0, so that can stand for unknown.

constexpr uint16_t FORM_UNKNOWN = 0;
constexpr size_t JIS_CELLS = 94;
constexpr size_t PLANE_SLOTS = JIS_CELLS * JIS_CELLS;
constexpr size_t KANA_COUNT = 63;  // 21h-5Fh, as A1h-DFh in Shift-JIS
constexpr size_t JIS_X_0208_FIRST = 0;
constexpr size_t JIS_X_0212_FIRST = PLANE_SLOTS;
constexpr size_t KANA_FIRST = 2 * PLANE_SLOTS;
constexpr size_t FORM_SLOTS = KANA_FIRST + KANA_COUNT;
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

uint16_t stored(code_page_form form) {
    return static_cast<uint16_t>(form.bytes[0] | (form.length > 1 ? form.bytes[1] << 8 : 0));
}

// The form of a Unicode character met in JIS text: as from UTF-8, but never
// nothing (a JIS character always takes its cells).
code_page_form form_of_character(display_charset charset, uint32_t code_point) {
    if (code_point == 0) return missing_wide_form(charset);
    code_page_form form = code_page_form_of(charset, code_point);
    return form.length == 0 ? missing_wide_form(charset) : form;
}

code_page_form jis_x_0208_form(display_charset charset, size_t index) {
    auto row = static_cast<uint8_t>(0x21 + index / JIS_CELLS);
    auto cell = static_cast<uint8_t>(0x21 + index % JIS_CELLS);
    uint16_t pair = shift_jis_pair(row, cell);
    auto lead = static_cast<uint8_t>(pair >> 8), trail = static_cast<uint8_t>(pair);
    uint32_t code_point = shift_jis_pair_code_point(lead, trail);
    // In Japanese mode the pair itself, where the screen shows it.
    if (charset == display_charset::japanese && code_point != 0) {
        return code_page_form{{lead, trail}, 2};
    }
    return form_of_character(charset, code_point);
}

uint16_t compute_form(display_charset charset, size_t slot) {
    if (slot >= KANA_FIRST) {
        auto byte = static_cast<uint8_t>(0xA1 + (slot - KANA_FIRST));
        if (charset == display_charset::japanese) return byte;
        return stored(form_of_character(charset, 0xFF61 + (byte - 0xA1u)));
    }
    if (slot < JIS_X_0212_FIRST) return stored(jis_x_0208_form(charset, slot));
    size_t index = slot - JIS_X_0212_FIRST;
    uint32_t code_point = jis_x_0212_code_point(static_cast<uint8_t>(0x21 + index / JIS_CELLS),
                                                static_cast<uint8_t>(0x21 + index % JIS_CELLS));
    return stored(form_of_character(charset, code_point));
}

uint16_t* forms_table(display_charset charset) {
    static std::unique_ptr<uint16_t[]> tables[2];
    std::unique_ptr<uint16_t[]>& table = tables[charset == display_charset::japanese ? 1 : 0];
    if (!table) table = std::make_unique<uint16_t[]>(FORM_SLOTS);  // all FORM_UNKNOWN
    return table.get();
}

// The form in a slot, worked out when it is met first.
inline uint16_t form_in(uint16_t* forms, display_charset charset, size_t slot) {
    uint16_t& form = forms[slot];
    if (form == FORM_UNKNOWN) form = compute_form(charset, slot);
    return form;
}

inline uint8_t* put_broken(display_charset charset, uint8_t* out) {
    code_page_form form = broken_bytes_form(charset);
    std::memcpy(out, form.bytes, 2);
    return out + form.length;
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

bool looks_like_eucjp(const uint8_t* bytes, size_t length, judged_part part) {
    sequence_counts counts;
    size_t at = 0;
    for (;;) {
        at += ascii_prefix(bytes + at, length - at);
        if (at == length) break;
        size_t slot;
        int taken = euc_sequence(bytes + at, length - at, &slot);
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
    return looks_like_eucjp(bytes, length, part) ? input_verdict::eucjp : input_verdict::other;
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
        case input_verdict::utf8:
            return std::make_unique<utf8_converter>(charset);
        case input_verdict::eucjp:
            return std::make_unique<eucjp_converter>(charset);
        case input_verdict::iso2022jp:
            return std::make_unique<iso2022jp_converter>(charset);
        case input_verdict::ascii:
        case input_verdict::other:
            break;
    }
    return nullptr;
}

// ---- What the converters share -----------------------------------------------------------

jis_converter::jis_converter(display_charset charset)
    : forms_(forms_table(charset)), charset_(charset) {}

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

size_t jis_converter::finish(uint8_t* out) {
    uint8_t* o = out;
    if (carry_length_ > 0) convert_whole(carry_, carry_length_, &o, input_end::reached);
    carry_length_ = 0;
    return static_cast<size_t>(o - out);
}

// ---- EUC-JP -----------------------------------------------------------------------------------

eucjp_converter::eucjp_converter(display_charset charset) : jis_converter(charset) {}

size_t eucjp_converter::convert_whole(const uint8_t* in, size_t length, uint8_t** out,
                                      input_end end) {
    uint8_t* o = *out;
    size_t at = 0;
    while (at < length) {
        size_t ascii = copy_ascii_run(in + at, length - at, o);
        o += ascii;
        at += ascii;
        while (at < length && in[at] >= 0x80) {
            size_t slot;
            int taken = euc_sequence(in + at, length - at, &slot);
            if (taken > 0) {
                o = put_stored_bytes(form_in(forms_, charset_, slot), o);
                at += static_cast<size_t>(taken);
            } else if (taken < 0) {
                o = put_broken(charset_, o);
                at += static_cast<size_t>(-taken);
            } else if (end == input_end::reached) {
                o = put_broken(charset_, o);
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

iso2022jp_converter::iso2022jp_converter(display_charset charset) : jis_converter(charset) {}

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
                o = put_stored_bytes(form_in(forms_, charset_, plane_slot(plane, in[at], in[at + 1])), o);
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
            o = put_broken(charset_, o);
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
            o = byte <= 0x5F ? put_stored_bytes(form_in(forms_, charset_, kana_slot(byte)), o)
                             : put_broken(charset_, o);
            ++at;
        } else if (length - at < 2) {
            if (end == input_end::follows) break;
            o = put_broken(charset_, o);
            ++at;
        } else if (in[at + 1] <= ' ' || in[at + 1] >= 0x7F) {
            o = put_broken(charset_, o);
            ++at;
        } else {
            size_t plane = designation_ == designation::jis_x_0208 ? JIS_X_0208_FIRST
                                                                    : JIS_X_0212_FIRST;
            o = put_stored_bytes(form_in(forms_, charset_, plane_slot(plane, byte, in[at + 1])), o);
            at += 2;
        }
    }
    *out = o;
    return at;
}
