// UTF-8 at the edge of the host: the judgement of an input's start, its
// ASCII prefix, and the choice TAVOCODE makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/host/host_utf8.h"

namespace {

// The ASCII before the first byte beyond it, wherever that byte lies
// against the words and blocks the bytes are looked at in.
TEST(Utf8, TheAsciiPrefixEndsAtTheFirstByteBeyondAscii) {
    // Nine starts shift the pointer through every alignment against an 8-byte word, and the count
    // expected is from the shifted pointer: start 3 with the byte at 10 gives 7.
    for (size_t start = 0; start < 9; ++start) {
        // Runs from a byte in first place, where the prefix is 0, to one in the last of the 201
        // bytes.
        for (size_t at = start; at <= 200; ++at) {
            std::string text(201, 'a');
            // Even places take the lowest byte beyond ASCII, odd ones the highest.
            text[at] = static_cast<char>(at % 2 == 0 ? 0x80 : 0xFF);
            const auto* bytes = reinterpret_cast<const uint8_t*>(text.data()) + start;
            ASSERT_EQ(ascii_prefix(bytes, text.size() - start), at - start) << start << " " << at;
        }
    }
    // With no byte to stop at, the answer is the full length; 300 is no multiple of 8, so four
    // bytes are left after the last whole word.
    const std::string ascii(300, 'z');
    EXPECT_EQ(ascii_prefix(reinterpret_cast<const uint8_t*>(ascii.data()), ascii.size()), 300u);
}

std::string repeated(const std::string& text, size_t times) {
    std::string all;
    for (size_t i = 0; i < times; ++i) all += text;
    return all;
}

// Lines of Japanese: 33 bytes beyond ASCII each.
std::string japanese_text(size_t lines) {
    return repeated("日本語のテキスト、漢字\n", lines);
}

TEST(Utf8, TheStartOfAnInputTellsUtf8) {
    // The part decides how a cut character at the end counts: "abc\xe6\x97" is UTF-8 as a start,
    // since the rest may follow, but not as a whole. A whole text with such an end still passes
    // when complete characters come before it.
    constexpr judged_part START = judged_part::start;
    constexpr judged_part WHOLE = judged_part::whole;
    struct verdict_case {
        const char* what;
        // A \x escape takes in every hex digit after it, so a new case with a letter from a to f
        // or a digit there must split its literal.
        std::string bytes;
        judged_part part;
        utf8_verdict verdict;
    };
    // The broken byte counts among those beyond ASCII: 1 + 33 * 3 = 100 just passes, 1 + 32 * 3 =
    // 97 does not.
    const verdict_case cases[] = {
        {"nothing", "", WHOLE, utf8_verdict::ascii},
        {"ASCII only", "plain text\r\n", START, utf8_verdict::ascii},
        {"Japanese in UTF-8", "日本語\n", WHOLE, utf8_verdict::utf8},
        {"one accent in a long text", std::string(60000, 'a') + "é", START, utf8_verdict::utf8},
        {"the start, cut inside a character", "abc\xe6\x97", START, utf8_verdict::utf8},
        {"the whole, cut after a character", "日本\xe6\x97", WHOLE, utf8_verdict::utf8},
        {"the whole, cut before any", "abc\xe6\x97", WHOLE, utf8_verdict::not_utf8},
        {"Latin-1 ending in a letter", "caf\xe9", WHOLE, utf8_verdict::not_utf8},
        {"Shift-JIS", "\x93\xfa\x96\x7b\x8c\xea\n", START, utf8_verdict::not_utf8},
        {"Latin-1", "caf\xe9\n", START, utf8_verdict::not_utf8},
        {"short UTF-8 with one broken byte", "日本\xff語", START, utf8_verdict::not_utf8},
        // At most one invalid byte for every hundred bytes beyond ASCII.
        {"one Latin-1 byte, then Japanese UTF-8", "caf\xe9 " + japanese_text(40), START,
         utf8_verdict::utf8},
        {"one broken byte in a hundred", "\xff" + repeated("日", 33), WHOLE, utf8_verdict::utf8},
        {"one broken byte in 97", "\xff" + repeated("日", 32), WHOLE, utf8_verdict::not_utf8},
        {"Latin-1 with a UTF-8 character", "caf\xe9 cr\xe8me " + japanese_text(1), START,
         utf8_verdict::not_utf8},
        {"Latin-1 only", repeated("caf\xe9 ", 500), START, utf8_verdict::not_utf8},
        {"a surrogate", "\xed\xa0\x80", START, utf8_verdict::not_utf8},
    };
    for (const verdict_case& c : cases) {
        EXPECT_EQ(
            judge_utf8(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), c.part),
            c.verdict)
            << c.what;
    }
}

TEST(Utf8, TavocodeChoosesHowInputIsRead) {
    struct choice_case {
        const char* value;  // null: not set
        input_code code;
    };
    // Case does not matter in a name, and an unknown one reads as if none were set.
    const choice_case cases[] = {
        {nullptr, input_code::automatic},  {"auto", input_code::automatic},
        {"utf8", input_code::utf8},        {"UTF-8", input_code::utf8},
        {"raw", input_code::raw},          {"RAW", input_code::raw},
        {"latin1", input_code::automatic},
    };
    for (const choice_case& c : cases) {
        if (c.value == nullptr) {
            unsetenv("TAVOCODE");
        } else {
            // The last argument replaces the value left by the case before; without it each later
            // case would read the old one.
            setenv("TAVOCODE", c.value, 1);
        }
        EXPECT_EQ(input_code_from_environment(), c.code) << (c.value ? c.value : "(not set)");
    }
    // The environment belongs to the whole process, so a value left here would reach tests run
    // after this one.
    unsetenv("TAVOCODE");
}

}  // namespace
