// An input as a copy of it is written to the terminal (a short text under
// -F), before the program's own form of it (its controls in caret form):
// in UTF-8, the terminal's encoding, with every character that the pager's
// screen would show as something else written as the screen shows it, so
// that the terminal, taken as UTF-8 in every locale, obeys nothing of the
// text and shows what the pager shows.
//
// - Text read as it is (ASCII, UTF-8) keeps its bytes; but a character the
//   screen shows as U+FFFD (a C1 control, a control of direction, another
//   format character: UNICODE_SHOWN) is written as U+FFFD, and so is each
//   byte that is no part of a character.
// - Text converted as it is read (Shift-JIS, EUC-JP, ISO-2022-JP, the DOS
//   code page of raw bytes) is converted the same way first.
// - DEL (7Fh) is its picture, as the screen shows it.
// Other ASCII, the control codes among it, is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/host/host_charset.h"
#include "platform/host/host_jis.h"

// A call of convert writes at most COPY_FORM_GROWTH bytes for each byte
// given, and COPY_FORM_SLACK more; finish at most COPY_FORM_SLACK. A
// converter gives at most CONVERT_GROWTH bytes for each byte, and a byte of
// UTF-8 becomes at most three (a DEL, a byte of no character).
inline constexpr size_t COPY_FORM_GROWTH = 3 * CONVERT_GROWTH;
inline constexpr size_t COPY_FORM_SLACK = 3 * UTF8_CONVERT_SLACK + 8;

class copy_form {
  public:
    // For an input read as `verdict` says, in the display's mode: ascii and
    // utf8 as they are, the others converted (converter_for).
    copy_form(input_verdict verdict, display_charset charset);

    // Writes the form of `length` bytes to out (room: COPY_FORM_GROWTH *
    // length + COPY_FORM_SLACK); returns the bytes written. A character cut
    // off at the end waits for the next call: pieces cut anywhere give what
    // the whole gives.
    size_t convert(const uint8_t* in, size_t length, uint8_t* out);
    // The input has ended: a character still waiting is written as the
    // screen shows a cut-off one.
    size_t finish(uint8_t* out);

  private:
    uint8_t* put_utf8_form(const uint8_t* in, size_t length, uint8_t* out);

    std::unique_ptr<input_converter> converter_;  // into UTF-8; null for UTF-8 itself
    std::unique_ptr<uint8_t[]> converted_;        // its output, for one piece
    size_t converted_room_ = 0;
    uint8_t carry_[4] = {};  // the start of a sequence cut off by the last piece
    uint8_t carry_length_ = 0;
};
