// UTF-8 at the edge of the host machine: the choice of how input is read,
// the judgement whether an input is UTF-8, and what every converter of an
// input into UTF-8 shares. The program's text is UTF-8; an input in UTF-8
// is read as it is (the core shows bytes of no character itself), one in
// another encoding is converted as it is read (host_jis.h).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/host/host_charset.h"

// ---- The choice ----------------------------------------------------------------

// TAVOCODE: how input is read.
enum class input_code : uint8_t {
    raw,        // in the mode's DOS code page (932 or 437), converted
    utf8,       // UTF-8, as it is
    eucjp,      // EUC-JP, converted
    iso2022jp,  // ISO-2022-JP, converted
    automatic,  // as judge_input (host_jis.h) finds it
};
// "utf8" (or "utf-8"), "eucjp" (or "euc-jp"), "jis" (or "iso-2022-jp"),
// "raw" or "auto", in any case; anything else is auto.
input_code input_code_from_environment();

// An input is judged by this many bytes from its first byte beyond ASCII.
inline constexpr size_t UTF8_JUDGED_BYTES = 65536;

// Text that is UTF-8 but for a stray byte (one Latin-1 letter in a manual
// page) is still UTF-8: at most one in this many of its bytes above 7Fh may
// be no part of a character. Latin-1 and Shift-JIS text have far more.
inline constexpr size_t UTF8_BYTES_PER_INVALID = 100;

// What a judge counts of the bytes beyond ASCII it meets.
struct sequence_counts {
    size_t beyond_ascii = 0;  // bytes above 7Fh
    size_t invalid = 0;       // of them, those of no character
    bool multi_byte = false;  // a character of more than one byte came
    // A sequence that took `taken` bytes: negative, that many of no character.
    void count(int taken) {
        const size_t sequence = static_cast<size_t>(taken < 0 ? -taken : taken);
        beyond_ascii += sequence;
        if (taken < 0) {
            invalid += sequence;
        } else {
            multi_byte = true;
        }
    }
    // Few enough bytes of no character for the text to be taken as encoded.
    bool within_share() const { return invalid * UTF8_BYTES_PER_INVALID <= beyond_ascii; }
    // Too many already, whatever the `rest` bytes still to judge hold: the
    // judgement can end (a text in another encoding is told in a few hundred
    // bytes, not in all of them).
    bool beyond_share(size_t rest) const {
        return invalid * UTF8_BYTES_PER_INVALID > beyond_ascii + rest;
    }
};

enum class utf8_verdict : uint8_t {
    ascii,     // nothing but ASCII: both readings give the same bytes
    utf8,      // UTF-8 with at least one multi-byte character, and few
               // bytes of none (UTF8_BYTES_PER_INVALID)
    not_utf8,  // too many bytes are no part of UTF-8
};
// What follows the bytes judged.
enum class judged_part : uint8_t {
    start,  // more input follows: a sequence cut off at the end counts as valid
    whole,  // nothing: a sequence cut off at the end counts as valid only after
            // a whole multi-byte character (the input was cut there)
};
utf8_verdict judge_utf8(const uint8_t* bytes, size_t length, judged_part part);
// How many bytes from the start are ASCII.
size_t ascii_prefix(const uint8_t* bytes, size_t length);

// ---- One character -----------------------------------------------------------------

// One UTF-8 character at p, whose first byte is not ASCII, with `available`
// bytes there: the bytes it takes, its code point in *code_point; -k when
// the first k bytes are no character (the longest start of a sequence that
// could have been one, at least a byte); 0 when the bytes end inside a
// valid start.
int decode_utf8_sequence(const uint8_t* p, size_t available, uint32_t* code_point);

// The character shown for bytes of no character and for a character of the
// input's encoding that Unicode lacks.
inline constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Writes the UTF-8 form of a code point at out; returns the byte after it.
inline uint8_t* put_utf8(uint32_t code_point, uint8_t* out) {
    return out + encode_utf8(code_point, reinterpret_cast<char*>(out));
}

// ---- Streams of text -----------------------------------------------------------------

// A converter writes at most this many bytes for each byte given: a byte
// of a code page, a half-width kana of ISO-2022-JP, a byte of no character
// each become a character of three bytes in UTF-8.
inline constexpr size_t CONVERT_GROWTH = 3;
// The most a call of convert or finish writes beyond CONVERT_GROWTH bytes
// for each byte given.
inline constexpr size_t UTF8_CONVERT_SLACK = 16;

// Copies the ASCII bytes from the start of in to out, which has room for
// length bytes; returns how many there are.
size_t copy_ascii_run(const uint8_t* in, size_t length, uint8_t* out);

// Copies eight bytes from in to out; returns how many of them, from the
// first on, are ASCII.
inline size_t copy_ascii_word(const uint8_t* in, uint8_t* out) {
    constexpr uint64_t high_bits = 0x8080808080808080ull;
    uint64_t word;
    std::memcpy(&word, in, sizeof word);
    std::memcpy(out, &word, sizeof word);
    const uint64_t high = word & high_bits;
    if (high == 0) return 8;
    const int before = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                   : std::countl_zero(high);
    return static_cast<size_t>(before / 8);
}

// An input's bytes into UTF-8, in pieces as they are read: one converter
// for each encoding read, the stream's reading calls them alike. Control
// codes (00h-1Fh) and the other ASCII bytes stay as they are; a byte or
// sequence of no character becomes one REPLACEMENT_CHARACTER.
class input_converter {
  public:
    virtual ~input_converter() = default;
    // Converts `length` bytes to out, which has room for CONVERT_GROWTH *
    // length + UTF8_CONVERT_SLACK bytes; returns the bytes written. Pieces
    // cut anywhere give what the whole gives.
    virtual size_t convert(const uint8_t* in, size_t length, uint8_t* out) = 0;
    // The input has ended: what still waits is written (at most
    // UTF8_CONVERT_SLACK bytes).
    virtual size_t finish(uint8_t* out) = 0;
    // Back to the start of an input.
    virtual void reset() = 0;
    // Works out every character the tables shared by converters keep, which
    // are otherwise filled as characters are met: a conversion then only
    // reads them, and may run on a thread of its own.
    virtual void fill_tables() {}
    // True when the encoding is one of DOS/V's double-byte ones, whose
    // characters beyond ASCII keep two cells (half-width kana one).
    virtual bool double_cells() const = 0;
};
