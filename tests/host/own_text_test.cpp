// The pager's own texts on the host: on the UTF-8 code page converted once
// from the code page they are written in, on the DOS code page as they are.
#include "platform/own_text.h"

#include <gtest/gtest.h>

#include <string>

#include "host/text_encoding_seam.h"

namespace {

// Own texts live for the run, as the program's constant texts do.
constexpr char JAPANESE[] = "\x89\xf0\x90\xe0: \xb5\xcc\xdf\xbc\xae\xdd \x81\x40";  // 解説: ｵﾌﾟｼｮﾝ
constexpr char BANNER[] = "\xc9\xcd\xbb tavo \x01";

TEST(OwnText, OnUtf8EachTextIsConvertedOnceFromItsCodePage) {
    scoped_text_encoding utf8(text_encoding::utf8);
    const char* japanese = own_text(JAPANESE, written_in::shift_jis);
    EXPECT_EQ(std::string(japanese), "解説: ｵﾌﾟｼｮﾝ \u3000");
    const char* banner = own_text(BANNER, written_in::code_page_437);
    EXPECT_EQ(std::string(banner), "╔═╗ tavo \x01") << "a control code stays for the core";
    EXPECT_EQ(own_text(JAPANESE, written_in::shift_jis), japanese) << "kept, not made again";
    EXPECT_EQ(own_text(BANNER, written_in::code_page_437), banner);
    scoped_text_encoding dos(text_encoding::dos);
    EXPECT_EQ(own_text(JAPANESE, written_in::shift_jis), JAPANESE);
}

}  // namespace
