// The pager's own texts as the screen and standard error take them.
//
// The pager's own texts (its messages, prompts, help and usage texts, the
// banner) are kept in the program byte for byte as they were written: the
// Japanese ones in Shift-JIS (code page 932), the English ones in code page
// 437, whose box characters draw the English banner. A text is given to
// own_text where it is chosen, before it is joined with a name, and what
// own_text returns is what is shown or written.
//
// own_text returns the text in the machine's text code page, for as long as
// the program runs. On the emulated PC and the DOS machine the text code
// page is the DOS one and the text is returned as it is. The host converts
// a text from the code page it is written in once, keeps the result in a
// small table keyed by the text's address, and returns that on every later
// call. While the host too keeps its text in the DOS code page, it returns
// the text as it is.
//
// Only texts that live unchanged for the whole run (the program's constant
// texts) may be given: a buffer's contents would be taken for the text that
// stood at its address before.
#pragma once

#include <cstdint>

// The code page an own text is written in.
enum class written_in : uint8_t {
    shift_jis,      // a Japanese text
    code_page_437,  // an English text (ASCII, and 437's box characters)
};

const char* own_text(const char* text, written_in code_page);
