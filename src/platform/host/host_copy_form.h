// An input as a copy of it is written to the terminal (a short text under
// -F), before the program's own form of it (its controls in caret form):
// every character that the pager's screen would show as something else is
// written as the screen shows it, so that the terminal, taken as UTF-8 in
// every locale, obeys nothing of the text and shows what the pager shows.
//
// - Text read as UTF-8 keeps its own bytes, which show every character the
//   code page lacks; but a control the terminal would obey
//   (is_terminal_control_code_point) is written as its replacement, and so
//   are bytes that are no UTF-8, as the screen shows them.
// - Text read in the display's code page (Shift-JIS or code page 437), and
//   EUC-JP or ISO-2022-JP converted into it, is written as the screen shows
//   each character: the raw bytes 80h-9Fh are C1 controls to a terminal, and
//   any byte beyond ASCII is no UTF-8.
// - DEL (7Fh) is its glyph, as the screen shows it, in both.
// Other ASCII, the control codes among it, is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/host/host_charset.h"
#include "platform/host/host_jis.h"

// A call of convert writes at most COPY_FORM_GROWTH bytes for each byte
// given, and COPY_FORM_SLACK more; finish at most COPY_FORM_SLACK. A
// character of the code page is at most three bytes of UTF-8, and a
// converter gives at most two bytes of the code page for each byte.
inline constexpr size_t COPY_FORM_GROWTH = 6;
inline constexpr size_t COPY_FORM_SLACK = 3 * UTF8_CONVERT_SLACK + 8;

class copy_form {
  public:
    // For an input read as `verdict` says: utf8 as UTF-8; eucjp and
    // iso2022jp converted; ascii and other in the code page as it is.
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
    uint8_t* put_utf8(const uint8_t* in, size_t length, uint8_t* out);
    uint8_t* put_code_page(const uint8_t* in, size_t length, uint8_t* out);
    bool put_double_byte(uint8_t lead, uint8_t next, uint8_t** out);

    display_charset charset_;
    bool utf8_;
    std::unique_ptr<input_converter> converter_;  // EUC-JP or ISO-2022-JP into the code page
    std::unique_ptr<uint8_t[]> converted_;        // its output, for one piece
    size_t converted_room_ = 0;
    uint8_t carry_[4] = {};  // the start of a character cut off by the last piece
    uint8_t carry_length_ = 0;
};
