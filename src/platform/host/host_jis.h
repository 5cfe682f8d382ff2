// The other Japanese encodings at the edge of the host machine: EUC-JP and
// ISO-2022-JP, turned into the display's code page as they are read, with
// the replacements of UTF-8 (host_utf8.h).
//
// Both encode the characters of JIS X 0208, which in Japanese mode become
// their Shift-JIS pairs by arithmetic; half-width katakana become their
// single bytes; JIS X 0212 (EUC-JP's three-byte characters, ISO-2022-JP's
// ESC $ ( D) become code page 932's pair where it has the character. In US
// mode each becomes what its Unicode character becomes from UTF-8. A
// character that the code page lacks takes the replacement of its width, so
// that columns stay: "〓" or "??" for a kanji. Bytes that are no character
// become one "〓" or "?" for each maximal part of a sequence that could
// have begun one. The escape sequences of ISO-2022-JP take no cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/host/host_utf8.h"

// ---- The judgement -----------------------------------------------------------------

enum class input_verdict : uint8_t {
    ascii,      // nothing but ASCII, and no designation of two-byte characters
    utf8,       // judge_utf8's verdict utf8
    eucjp,      // not UTF-8, but EUC-JP with few bytes of no character
    iso2022jp,  // 7-bit text holding a designation of two-byte characters
    other,      // none of them: read as it is (Shift-JIS, Latin-1)
};
// The verdict on bytes from the first byte that may begin a character beyond
// ASCII (judge_from). UTF-8 wins over EUC-JP: its rules are the stricter,
// and Japanese text in EUC-JP breaks them at once (A4h, the lead byte of
// hiragana, is no UTF-8 lead), while the pairs that could be either (C2h-DFh
// and A1h-BFh, Latin letters in UTF-8) are rare kanji in EUC-JP.
input_verdict judge_input(const uint8_t* bytes, size_t length, judged_part part);

// How many bytes from the start read the same in every encoding: ASCII up
// to the first byte beyond it or the first ESC $ or ESC ( I, with which a
// designation of ISO-2022-JP begins (an ESC ending the bytes may be one).
size_t judge_from(const uint8_t* bytes, size_t length);

// The converter of an input judged or chosen; null for one read as it is.
std::unique_ptr<input_converter> converter_for(input_verdict verdict, display_charset charset);

// ---- The converters ------------------------------------------------------------------

// What the two converters share: the bytes of a character cut off by the
// end of one piece, carried into the next.
class jis_converter : public input_converter {
  public:
    size_t convert(const uint8_t* in, size_t length, uint8_t* out) final;
    size_t finish(uint8_t* out) final;
    void reset() override;

  protected:
    explicit jis_converter(display_charset charset);
    enum class input_end : uint8_t {
        follows,  // more input may follow: a character cut off at the end waits
        reached,  // nothing follows: a cut-off start is taken as it stands
    };
    // Converts whole characters from in on; returns the bytes taken, which
    // stops short of length only at a character cut off with more to follow
    // (at most three bytes). *out moves past the bytes written.
    virtual size_t convert_whole(const uint8_t* in, size_t length, uint8_t** out,
                                 input_end end) = 0;

    uint16_t* forms_;          // the stored form of each JIS character (host_jis.cpp)
    display_charset charset_;  // the code page written

  private:
    uint8_t carry_[4] = {};  // a character cut off by the last call
    uint8_t carry_length_ = 0;
};

class eucjp_converter final : public jis_converter {
  public:
    explicit eucjp_converter(display_charset charset);

  private:
    size_t convert_whole(const uint8_t* in, size_t length, uint8_t** out, input_end end) override;
};

class iso2022jp_converter final : public jis_converter {
  public:
    explicit iso2022jp_converter(display_charset charset);
    void reset() override;

    // The character set designated to the bytes 21h-7Eh.
    enum class designation : uint8_t {
        ascii,       // ESC ( B, and ESC ( J (JIS X 0201 Roman, read as ASCII)
        kana,        // ESC ( I: JIS X 0201 half-width katakana, one byte each
        jis_x_0208,  // ESC $ B, ESC $ @: two bytes each
        jis_x_0212,  // ESC $ ( D: two bytes each
    };

  private:
    size_t convert_whole(const uint8_t* in, size_t length, uint8_t** out, input_end end) override;
    size_t take_escape(const uint8_t* in, size_t length, input_end end);

    designation designation_ = designation::ascii;  // in force after the bytes converted
};
