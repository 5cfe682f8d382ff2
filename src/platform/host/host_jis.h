// The other encodings at the edge of the host machine, converted into UTF-8
// as they are read: the Japanese ones (Shift-JIS, EUC-JP, ISO-2022-JP) and
// the DOS code pages in which raw bytes are read (932 in Japanese mode, 437
// in US mode).
//
// EUC-JP and ISO-2022-JP encode the characters of JIS X 0208, which take
// the Unicode characters of their Shift-JIS pairs in code page 932;
// half-width katakana their half-width forms; JIS X 0212 (EUC-JP's
// three-byte characters, ISO-2022-JP's ESC $ ( D) its own. A character
// Unicode lacks, and each maximal part of a sequence that could have begun
// a character but is none, becomes one U+FFFD. The escape sequences of
// ISO-2022-JP take no cells. Code page 437 gives each byte beyond ASCII its
// character. ASCII, the control codes among it, stays as it is in all of
// them.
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
    shift_jis,  // none of those, but Shift-JIS with few bytes of no character
    other,      // none of them: read in the mode's DOS code page (Latin-1, say)
};
// The verdict on bytes from the first byte that may begin a character beyond
// ASCII (judge_from). UTF-8 wins over EUC-JP: its rules are the stricter,
// and Japanese text in EUC-JP breaks them at once (A4h, the lead byte of
// hiragana, is no UTF-8 lead), while the pairs that could be either (C2h-DFh
// and A1h-BFh, Latin letters in UTF-8) are rare kanji in EUC-JP. EUC-JP
// wins over Shift-JIS likewise: Shift-JIS's kana and most of its kanji
// begin with bytes (81h-9Fh) that EUC-JP has no use for.
input_verdict judge_input(const uint8_t* bytes, size_t length, judged_part part);

// How many bytes from the start read the same in every encoding: ASCII up
// to the first byte beyond it or the first ESC $ or ESC ( I, with which a
// designation of ISO-2022-JP begins (an ESC ending the bytes may be one).
size_t judge_from(const uint8_t* bytes, size_t length);

// The converter of an input judged or chosen, in the display's mode: null
// for one read as it is (ASCII, UTF-8); the mode's DOS code page for other.
std::unique_ptr<input_converter> converter_for(input_verdict verdict, display_charset charset);

// ---- The converters ------------------------------------------------------------------

struct utf8_form;  // a character's UTF-8 bytes (host_jis.cpp)

// What the Japanese converters share: the bytes of a character cut off by
// the end of one piece, carried into the next, and the characters of JIS.
class jis_converter : public input_converter {
  public:
    size_t convert(const uint8_t* in, size_t length, uint8_t* out) final;
    size_t finish(uint8_t* out) final;
    void reset() override;
    void fill_tables() final;
    bool double_cells() const final { return true; }

  protected:
    jis_converter();
    enum class input_end : uint8_t {
        follows,  // more input may follow: a character cut off at the end waits
        reached,  // nothing follows: a cut-off start is taken as it stands
    };
    // Converts whole characters from in on; returns the bytes taken, which
    // stops short of length only at a character cut off with more to follow
    // (at most three bytes). *out moves past the bytes written.
    virtual size_t convert_whole(const uint8_t* in, size_t length, uint8_t** out,
                                 input_end end) = 0;

    utf8_form* characters_;  // the UTF-8 form of each JIS character (host_jis.cpp)

  private:
    uint8_t carry_[4] = {};  // a character cut off by the last call
    uint8_t carry_length_ = 0;
};

class eucjp_converter final : public jis_converter {
  private:
    size_t convert_whole(const uint8_t* in, size_t length, uint8_t** out, input_end end) override;
};

class iso2022jp_converter final : public jis_converter {
  public:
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

// Shift-JIS as code page 932 has it: a lead byte and its trail byte are one
// character, A1h-DFh the half-width katakana. A lead byte before a byte
// that is no trail (a control code, a space) is no character.
class shift_jis_converter final : public input_converter {
  public:
    shift_jis_converter();
    size_t convert(const uint8_t* in, size_t length, uint8_t* out) override;
    size_t finish(uint8_t* out) override;
    void reset() override { lead_ = 0; }
    void fill_tables() override;
    bool double_cells() const override { return true; }

  private:
    utf8_form* pair_forms_;  // the UTF-8 form of each pair, as met (host_jis.cpp)
    uint8_t lead_ = 0;  // a lead byte that ended the last piece; 0 none
};

// Code page 437: each byte beyond ASCII one character of one cell.
class code_page_437_converter final : public input_converter {
  public:
    size_t convert(const uint8_t* in, size_t length, uint8_t* out) override;
    size_t finish(uint8_t*) override { return 0; }
    void reset() override {}
    bool double_cells() const override { return false; }
};
