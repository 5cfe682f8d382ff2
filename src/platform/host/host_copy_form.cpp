#include "platform/host/host_copy_form.h"

#include <cstring>

#include "platform/code_page.h"

namespace {

constexpr uint8_t DEL = 0x7F;

// The screen shows each byte of no character as U+FFFD.
uint8_t* put_replacements(size_t bytes, uint8_t* out) {
    for (size_t i = 0; i < bytes; i++) out = put_utf8(REPLACEMENT_CHARACTER, out);
    return out;
}

// An ASCII byte: DEL as its picture, every other one, controls included, as
// it is, for the program's own form to take.
uint8_t* put_ascii(uint8_t byte, uint8_t* out) {
    if (byte != DEL) {
        *out = byte;
        return out + 1;
    }
    const glyph_text& glyph = single_cell_glyph(display_charset::us, DEL);
    std::memcpy(out, glyph.bytes, glyph.length);
    return out + glyph.length;
}

// A whole UTF-8 character of `bytes` bytes: as it is, or U+FFFD where the
// screen shows that.
uint8_t* put_character(const uint8_t* character, int bytes, uint32_t code_point, uint8_t* out) {
    if (unicode_width_of(code_point) == UNICODE_SHOWN) return put_replacements(1, out);
    std::memcpy(out, character, static_cast<size_t>(bytes));
    return out + bytes;
}

}  // namespace

copy_form::copy_form(input_verdict verdict, display_charset charset)
    : converter_(converter_for(verdict, charset)) {}

size_t copy_form::convert(const uint8_t* in, size_t length, uint8_t* out) {
    if (!converter_) return static_cast<size_t>(put_utf8_form(in, length, out) - out);
    const size_t room = CONVERT_GROWTH * length + UTF8_CONVERT_SLACK;
    if (room > converted_room_) {
        converted_ = std::make_unique<uint8_t[]>(room);
        converted_room_ = room;
    }
    const size_t converted = converter_->convert(in, length, converted_.get());
    return static_cast<size_t>(put_utf8_form(converted_.get(), converted, out) - out);
}

size_t copy_form::finish(uint8_t* out) {
    uint8_t* next = out;
    if (converter_) {
        uint8_t rest[UTF8_CONVERT_SLACK];
        const size_t length = converter_->finish(rest);
        next = put_utf8_form(rest, length, next);
    }
    next = put_replacements(carry_length_, next);
    carry_length_ = 0;
    return static_cast<size_t>(next - out);
}

uint8_t* copy_form::put_utf8_form(const uint8_t* in, size_t length, uint8_t* out) {
    size_t at = 0;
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
            out = put_character(carry_, taken, code_point, out);
        } else {
            out = put_replacements(static_cast<size_t>(-taken), out);
            at -= carry_length_ - static_cast<size_t>(-taken);
        }
        carry_length_ = 0;
    }
    while (at < length) {
        const uint8_t byte = in[at];
        if (byte < 0x80) {
            out = put_ascii(byte, out);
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
            out = put_replacements(static_cast<size_t>(-taken), out);
            at += static_cast<size_t>(-taken);
            continue;
        }
        out = put_character(in + at, taken, code_point, out);
        at += static_cast<size_t>(taken);
    }
    return out;
}
