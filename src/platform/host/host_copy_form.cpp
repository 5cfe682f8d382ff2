#include "platform/host/host_copy_form.h"

#include <cstring>

namespace {

constexpr uint8_t DEL = 0x7F;
// What the screen shows for a lead byte with no trail byte after it, one
// cell: the line builder stores the replacement in its place.
constexpr uint8_t LONE_LEAD_SHOWN = '?';

uint8_t* put_glyph(display_charset charset, uint8_t byte, uint8_t* out) {
    const glyph_text& glyph = single_cell_glyph(charset, byte);
    std::memcpy(out, glyph.bytes, glyph.length);
    return out + glyph.length;
}

uint8_t* put_code_point(uint32_t code_point, uint8_t* out) {
    return out + encode_utf8(code_point, reinterpret_cast<char*>(out));
}

// An ASCII byte: DEL as its glyph, every other one, controls included, as
// it is, for the program's own form to take.
uint8_t* put_ascii(display_charset charset, uint8_t byte, uint8_t* out) {
    if (byte == DEL) return put_glyph(charset, byte, out);
    *out = byte;
    return out + 1;
}

// The bytes of a replacement or a character's form, whole, as the screen
// shows them.
uint8_t* put_form(display_charset charset, const code_page_form& form, uint8_t* out) {
    if (charset == display_charset::japanese && form.length == 2 &&
        is_shift_jis_lead(form.bytes[0])) {
        return put_code_point(shown_pair_code_point(form.bytes[0], form.bytes[1]), out);
    }
    for (uint8_t i = 0; i < form.length; ++i) out = put_glyph(charset, form.bytes[i], out);
    return out;
}

}  // namespace

copy_form::copy_form(input_verdict verdict, display_charset charset)
    : charset_(charset), utf8_(verdict == input_verdict::utf8) {
    if (verdict == input_verdict::eucjp || verdict == input_verdict::iso2022jp) {
        converter_ = converter_for(verdict, charset);
    }
}

size_t copy_form::convert(const uint8_t* in, size_t length, uint8_t* out) {
    if (utf8_) return static_cast<size_t>(put_utf8(in, length, out) - out);
    if (!converter_) return static_cast<size_t>(put_code_page(in, length, out) - out);
    const size_t room = 2 * length + UTF8_CONVERT_SLACK;
    if (room > converted_room_) {
        converted_ = std::make_unique<uint8_t[]>(room);
        converted_room_ = room;
    }
    const size_t converted = converter_->convert(in, length, converted_.get());
    return static_cast<size_t>(put_code_page(converted_.get(), converted, out) - out);
}

size_t copy_form::finish(uint8_t* out) {
    uint8_t* next = out;
    if (converter_) {
        uint8_t rest[UTF8_CONVERT_SLACK];
        const size_t length = converter_->finish(rest);
        next = put_code_page(rest, length, next);
    }
    if (carry_length_ > 0) {
        carry_length_ = 0;
        next = utf8_ ? put_form(charset_, broken_bytes_form(charset_), next)
                     : put_glyph(charset_, LONE_LEAD_SHOWN, next);
    }
    return static_cast<size_t>(next - out);
}

// ---- UTF-8 -------------------------------------------------------------------------

uint8_t* copy_form::put_utf8(const uint8_t* in, size_t length, uint8_t* out) {
    size_t at = 0;
    auto put_character = [&](const uint8_t* bytes, int taken, uint32_t code_point) {
        if (is_terminal_control_code_point(code_point)) {
            out = put_form(charset_, code_page_form_of(charset_, code_point), out);
        } else {
            std::memcpy(out, bytes, static_cast<size_t>(taken));
            out += taken;
        }
    };
    // The start of a character that the last piece cut off, completed one
    // byte at a time: it always holds a valid start, so a byte that breaks
    // it is the one just added, which is read again.
    while (carry_length_ > 0) {
        uint32_t code_point = 0;
        const int taken = decode_utf8_sequence(carry_, carry_length_, &code_point);
        if (taken == 0) {
            if (at == length) return out;
            carry_[carry_length_++] = in[at++];
            continue;
        }
        if (taken > 0) {
            put_character(carry_, taken, code_point);
        } else {
            out = put_form(charset_, broken_bytes_form(charset_), out);
            at -= carry_length_ - static_cast<size_t>(-taken);
        }
        carry_length_ = 0;
    }
    while (at < length) {
        const uint8_t byte = in[at];
        if (byte < 0x80) {
            out = put_ascii(charset_, byte, out);
            at++;
            continue;
        }
        uint32_t code_point = 0;
        const int taken = decode_utf8_sequence(in + at, length - at, &code_point);
        if (taken == 0) {
            carry_length_ = static_cast<uint8_t>(length - at);
            std::memcpy(carry_, in + at, carry_length_);
            break;
        }
        if (taken < 0) {
            // As the screen shows them: one replacement for each maximal
            // part of a sequence that could have begun a character.
            out = put_form(charset_, broken_bytes_form(charset_), out);
            at += static_cast<size_t>(-taken);
            continue;
        }
        put_character(in + at, taken, code_point);
        at += static_cast<size_t>(taken);
    }
    return out;
}

// ---- The code page -------------------------------------------------------------------

// A lead byte and the byte after it, as the line builder takes them: any
// byte from 20h on is the trail, and the pair shows as its character;
// before a control code the lead stands alone. True when the trail was
// taken.
bool copy_form::put_double_byte(uint8_t lead, uint8_t next, uint8_t** out) {
    if (next >= 0x20) {
        *out = put_code_point(shown_pair_code_point(lead, next), *out);
        return true;
    }
    *out = put_glyph(charset_, LONE_LEAD_SHOWN, *out);
    return false;
}

uint8_t* copy_form::put_code_page(const uint8_t* in, size_t length, uint8_t* out) {
    size_t at = 0;
    if (carry_length_ > 0 && length > 0) {
        carry_length_ = 0;
        if (put_double_byte(carry_[0], in[0], &out)) at = 1;
    }
    while (at < length) {
        const uint8_t byte = in[at];
        if (byte < 0x80) {
            out = put_ascii(charset_, byte, out);
            at++;
            continue;
        }
        if (charset_ == display_charset::japanese && is_shift_jis_lead(byte)) {
            if (at + 1 == length) {
                carry_[0] = byte;
                carry_length_ = 1;
                break;
            }
            at += put_double_byte(byte, in[at + 1], &out) ? 2 : 1;
            continue;
        }
        out = put_glyph(charset_, byte, out);
        at++;
    }
    return out;
}
