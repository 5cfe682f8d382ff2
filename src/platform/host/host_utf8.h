// UTF-8 at the edge of the host machine. The program's store and screen
// speak the display's code page (932 in Japanese mode, 437 in US mode);
// files, names and terminals on the host mostly speak UTF-8. Input in UTF-8
// is turned into the code page as it is read, typed characters as they are
// decoded, and names both ways.
//
// A character that the code page lacks becomes one replacement of the width
// a terminal gives it, so that the columns after it stay where they were:
// "?" for a narrow one; for a wide one "〓" (81ACh) in Japanese mode and "??"
// in US mode; nothing for a zero-width one (a combining mark, a joiner),
// but "?" for a control that a terminal would obey.
// Bytes that are no UTF-8 become the mode's replacement, "〓" or "?", one for
// each maximal part of a sequence that could have begun a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/host_charset.h"

// ---- The choice ----------------------------------------------------------------

// TAVOCODE: how input and names are read.
enum class input_code : uint8_t {
    raw,        // the bytes as they are
    utf8,       // UTF-8, always converted
    eucjp,      // EUC-JP, always converted (names are still judged as UTF-8)
    iso2022jp,  // ISO-2022-JP, always converted (names likewise)
    automatic,  // converted when it looks like UTF-8, EUC-JP or ISO-2022-JP
                // (judge_input in host_jis.h); names when they look like UTF-8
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

// The code page bytes that stand for one character: none, one, or two (a
// double-byte pair, or two replacements for a wide character in US mode).
struct code_page_form {
    uint8_t bytes[2];
    uint8_t length;
};
// The form of a code point, the replacements included.
code_page_form code_page_form_of(display_charset charset, uint32_t code_point);

// The replacement of bytes that are no character: "〓" or "?".
code_page_form broken_bytes_form(display_charset charset);
// The replacement of a wide character the code page lacks: "〓" or "??".
code_page_form missing_wide_form(display_charset charset);

// True for the characters a terminal shows in no column of their own.
bool is_zero_width_code_point(uint32_t code_point);

// True for the characters that a terminal obeys rather than shows: the C1
// controls (U+0080 to U+009F), which xterm acts on when they come as UTF-8,
// and the controls of direction that embed, override or isolate a run of
// text (U+202A to U+202E, U+2066 to U+2069). They take the replacement "?".
bool is_terminal_control_code_point(uint32_t code_point);

// One UTF-8 character at p, whose first byte is not ASCII, with `available`
// bytes there: the bytes it takes, its code point in *code_point; -k when
// the first k bytes are no character (the longest start of a sequence that
// could have been one, at least a byte); 0 when the bytes end inside a
// valid start.
int decode_utf8_sequence(const uint8_t* p, size_t available, uint32_t* code_point);

// A kana and a combining (semi-)voiced mark (U+3099, U+309A) as the one
// precomposed kana; 0 when there is none.
uint32_t compose_kana(uint32_t base, uint32_t mark);

// ---- Streams of text -----------------------------------------------------------------

// The most a call of convert or finish writes beyond twice the bytes given.
inline constexpr size_t UTF8_CONVERT_SLACK = 16;

// The bytes of a form as the converters' tables store it, its first byte
// low and a second one, where it has one, high: two are written, and out
// moves past the ones that count (a converter always has room for two).
inline uint8_t* put_stored_bytes(uint16_t stored, uint8_t* out) {
    out[0] = static_cast<uint8_t>(stored);
    out[1] = static_cast<uint8_t>(stored >> 8);
    return out + 1 + (stored >> 8 != 0);
}

// Copies the ASCII bytes from the start of in to out, which has room for
// length bytes; returns how many there are.
size_t copy_ascii_run(const uint8_t* in, size_t length, uint8_t* out);

// An input's bytes into code page bytes, in pieces as they are read: one
// converter for each encoding read, the stream's reading calls them alike.
class input_converter {
  public:
    virtual ~input_converter() = default;
    // Converts `length` bytes to out, which has room for 2 * length +
    // UTF8_CONVERT_SLACK bytes; returns the bytes written. Pieces cut
    // anywhere give what the whole gives.
    virtual size_t convert(const uint8_t* in, size_t length, uint8_t* out) = 0;
    // The input has ended: what still waits is written (at most
    // UTF8_CONVERT_SLACK bytes).
    virtual size_t finish(uint8_t* out) = 0;
    // Back to the start of an input.
    virtual void reset() = 0;
};

// UTF-8 into code page bytes.
class utf8_converter final : public input_converter {
  public:
    explicit utf8_converter(display_charset charset);

    // Converts `length` bytes to out, which has room for 2 * length +
    // UTF8_CONVERT_SLACK bytes; returns the bytes written. A sequence cut
    // off at the end waits for the next call, and so does a last kana that
    // a voiced mark could still join: pieces cut anywhere give what the
    // whole gives.
    size_t convert(const uint8_t* in, size_t length, uint8_t* out) override;
    // The input has ended: a kana still waiting is written, and a sequence
    // still waiting becomes the replacement (at most UTF8_CONVERT_SLACK bytes).
    size_t finish(uint8_t* out) override;
    void reset() override;

  private:
    uint8_t* put_code_point(uint32_t code_point, uint8_t* out);
    uint8_t* put_invalid(uint8_t* out);
    uint8_t* complete_carry(const uint8_t* in, size_t length, size_t* used, uint8_t* out);
    size_t known_run(const uint8_t* p, size_t available, uint8_t** out) const;

    display_charset charset_;
    uint16_t* forms_;        // the form of each BMP code point (see host_utf8.cpp)
    uint8_t carry_[4] = {};  // the start of a sequence cut off by the last call
    uint8_t carry_length_ = 0;
    uint32_t last_code_point_ = 0;   // the character written last in this call
    uint8_t* last_start_ = nullptr;  // where its bytes begin; null when none
    uint32_t held_kana_ = 0;         // the last call's last kana, not written yet; 0 none
};

// ---- Names -----------------------------------------------------------------------------

// The name as the program is shown it: in the code page when it is UTF-8
// (always with input_code::utf8, when it is valid with the others but raw),
// else its bytes as they are.
std::string name_for_display(display_charset charset, input_code code, const std::string& real);
// Code page text as UTF-8 (a name or a command typed on the keyboard);
// false when the bytes are not characters of the code page.
bool code_page_to_utf8(display_charset charset, const std::string& text, std::string* utf8);
