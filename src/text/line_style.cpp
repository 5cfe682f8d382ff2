// Colours and emphasis: the SGR parameters a style takes, and a run's bytes.
#include "text/line_style.h"

#include <bit>
#include <cstring>
#include <initializer_list>

namespace {

// ---- SGR parameters ------------------------------------------------------------

// One number of an SGR sequence. A parameter's sub-parameters (after ':')
// follow it, marked; an empty number reads as 0.
struct sgr_number {
    uint16_t value;
    bool sub;  // came after ':'
};
// More numbers than this in one sequence are passed over.
constexpr uint16_t SGR_NUMBERS_MOST = 32;
constexpr uint16_t SGR_VALUE_MOST = 9999;

uint16_t split_numbers(const uint8_t* parameters, uint16_t length, sgr_number* numbers) {
    uint16_t count = 0;
    sgr_number number{0, false};
    for (uint16_t i = 0; i <= length; i++) {
        const uint8_t c = i < length ? parameters[i] : ';';
        if (c >= '0' && c <= '9') {
            const uint16_t digit = static_cast<uint16_t>(c - '0');
            number.value =
                number.value > (SGR_VALUE_MOST - digit) / 10
                    ? SGR_VALUE_MOST
                    : static_cast<uint16_t>(number.value * 10 + digit);
            continue;
        }
        if (count == SGR_NUMBERS_MOST) return count;
        numbers[count++] = number;
        number = sgr_number{0, c == ':'};
    }
    return count;
}

uint8_t colour_byte(uint16_t value) {
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}

// A colour is written as one word, as same_style reads it.
void set_colour(text_colour* colour, uint8_t kind, uint8_t v0, uint8_t v1, uint8_t v2) {
    const uint32_t word = static_cast<uint32_t>(kind) | static_cast<uint32_t>(v0) << 8 |
                          static_cast<uint32_t>(v1) << 16 | static_cast<uint32_t>(v2) << 24;
    std::memcpy(colour, &word, sizeof word);
}
static_assert(std::endian::native == std::endian::little, "a colour's kind is its word's low byte");

void set_indexed(text_colour* colour, uint16_t index) {
    set_colour(colour, COLOUR_INDEXED, colour_byte(index), 0, 0);
}

// The colour of an extended colour parameter (38 or 48): from `numbers`, the
// values after it, either its sub-parameters (38:5:n, 38:2::r:g:b or
// 38:2:r:g:b) or the parameters that follow (38;5;n, 38;2;r;g;b). Returns how
// many numbers after it the colour took, or -1 when it is incomplete.
int extended_colour(const sgr_number* numbers, uint16_t count, text_colour* colour) {
    uint16_t subs = 0;
    while (subs < count && numbers[subs].sub) subs++;
    const bool sub_form = subs > 0;
    const uint16_t available = sub_form ? subs : count;
    if (available < 1) return -1;
    const uint16_t mode = numbers[0].value;
    if (mode == 5) {
        if (available < 2) return -1;
        set_indexed(colour, numbers[1].value);
        return sub_form ? subs : 2;
    }
    if (mode == 2) {
        // With sub-parameters a colour space may stand before red.
        const uint16_t first = sub_form && available >= 5 ? 2 : 1;
        if (available < first + 3) return -1;
        set_colour(colour, COLOUR_RGB, colour_byte(numbers[first].value),
                   colour_byte(numbers[first + 1].value), colour_byte(numbers[first + 2].value));
        return sub_form ? subs : first + 3;
    }
    return sub_form ? subs : 1;
}

}  // namespace

bool is_style_sequence(int final, const uint8_t* parameters, uint16_t length) {
    if (final == 'K') return length == 0 || (length == 1 && parameters[0] == '0');
    if (final != 'm') return false;
    for (uint16_t i = 0; i < length; i++) {
        const uint8_t c = parameters[i];
        if (!(c >= '0' && c <= '9') && c != ';' && c != ':') return false;
    }
    return true;
}

void apply_sgr(text_style* style, const uint8_t* parameters, uint16_t length) {
    sgr_number numbers[SGR_NUMBERS_MOST];
    // The commonest sequences, a reset (ESC [ m) and one colour of the 16
    // (ESC [ 3 1 m), need no splitting.
    if (length == 0) {
        *style = STYLE_PLAIN;
        return;
    }
    uint16_t count;
    if (length == 2 && parameters[0] >= '0' && parameters[0] <= '9' && parameters[1] >= '0' &&
        parameters[1] <= '9') {
        numbers[0] = sgr_number{static_cast<uint16_t>((parameters[0] - '0') * 10 + parameters[1] - '0'),
                                false};
        count = 1;
    } else {
        count = split_numbers(parameters, length, numbers);
    }
    for (uint16_t i = 0; i < count;) {
        const uint16_t p = numbers[i].value;
        // This parameter's own sub-parameters, passed over unless it reads them.
        uint16_t next = static_cast<uint16_t>(i + 1);
        while (next < count && numbers[next].sub) next++;
        if (p == 0) {
            *style = STYLE_PLAIN;
        } else if (p == 1) {
            style->emphasis |= EMPHASIS_BOLD;
        } else if (p == 22) {
            style->emphasis &= static_cast<uint8_t>(~EMPHASIS_BOLD);
        } else if (p == 4) {
            // 4:0 is no underline; 4:1 to 4:5 are kinds of underline.
            const bool off = next > i + 1 && numbers[i + 1].value == 0;
            if (off) {
                style->emphasis &= static_cast<uint8_t>(~EMPHASIS_UNDERLINE);
            } else {
                style->emphasis |= EMPHASIS_UNDERLINE;
            }
        } else if (p == 24) {
            style->emphasis &= static_cast<uint8_t>(~EMPHASIS_UNDERLINE);
        } else if (p == 7) {
            style->emphasis |= EMPHASIS_REVERSE;
        } else if (p == 27) {
            style->emphasis &= static_cast<uint8_t>(~EMPHASIS_REVERSE);
        } else if (p >= 30 && p <= 37) {
            set_indexed(&style->fore, p - 30);
        } else if (p == 39) {
            set_colour(&style->fore, COLOUR_DEFAULT, 0, 0, 0);
        } else if (p >= 40 && p <= 47) {
            set_indexed(&style->back, p - 40);
        } else if (p == 49) {
            set_colour(&style->back, COLOUR_DEFAULT, 0, 0, 0);
        } else if (p >= 90 && p <= 97) {
            set_indexed(&style->fore, p - 90 + 8);
        } else if (p >= 100 && p <= 107) {
            set_indexed(&style->back, p - 100 + 8);
        } else if (p == 38 || p == 48) {
            const int taken = extended_colour(numbers + i + 1, static_cast<uint16_t>(count - i - 1),
                                              p == 38 ? &style->fore : &style->back);
            if (taken < 0) return;
            next = static_cast<uint16_t>(i + 1 + taken);
        }
        i = next;
    }
}

// ---- Runs ------------------------------------------------------------------------

namespace {

constexpr uint8_t FORE_KIND_SHIFT = 3;
constexpr uint8_t BACK_KIND_SHIFT = 5;
constexpr uint8_t KIND_MASK = 0x03;
constexpr uint8_t EMPHASIS_MASK = 0x07;

uint16_t value_bytes(uint8_t kind) {
    return kind == COLOUR_RGB ? 3 : kind == COLOUR_INDEXED ? 1 : 0;
}

}  // namespace

uint16_t encode_run(uint8_t* out, const style_run& run) {
    const text_style& s = run.style;
    out[0] = run.column;
    out[1] = static_cast<uint8_t>((s.emphasis & EMPHASIS_MASK) | s.fore.kind << FORE_KIND_SHIFT |
                                  s.back.kind << BACK_KIND_SHIFT);
    uint16_t at = 2;
    for (const text_colour* colour : {&s.fore, &s.back}) {
        for (uint16_t i = 0; i < value_bytes(colour->kind); i++) out[at++] = colour->value[i];
    }
    return at;
}

style_run_reader read_runs(const uint8_t* runs) {
    const uint16_t length = static_cast<uint16_t>(runs[0] | runs[1] << 8);
    return style_run_reader{runs + RUN_LENGTH_BYTES, runs + RUN_LENGTH_BYTES + length};
}

bool next_run(style_run_reader* reader, style_run* run) {
    if (reader->next >= reader->end) return false;
    const uint8_t* in = reader->next;
    *run = style_run{};
    run->column = in[0];
    run->style.emphasis = in[1] & EMPHASIS_MASK;
    run->style.fore.kind = (in[1] >> FORE_KIND_SHIFT) & KIND_MASK;
    run->style.back.kind = (in[1] >> BACK_KIND_SHIFT) & KIND_MASK;
    uint16_t at = 2;
    for (text_colour* colour : {&run->style.fore, &run->style.back}) {
        for (uint16_t i = 0; i < value_bytes(colour->kind); i++) colour->value[i] = in[at++];
    }
    reader->next = in + at;
    return true;
}
