// The terminal's input decoder: byte strings that real terminals send, and
// the PC keys (key word, make code, gray key, action) they must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host_input.h"

namespace {

// What one decoded key must look like. The defaults describe a plain press of a key that is not
// gray, so most rows give only a key word and a make code. Rows fill the fields by position, so a
// new field belongs at the end, with a default, or the tables shift their meaning.
struct expected_key {
    // Often the make code in the high byte and the character in the low one: 0x1E61 is make code
    // 0x1E with 'a', 0x61. Ctrl+Down is 0x9100 while its make code stays 0x50, which is why scan
    // is checked on its own. A release has key word 0.
    uint16_t key_word;
    uint8_t scan;
    bool extended = false;
    key_action action = key_action::press;
    // True for keys that arrive as escape sequences while the kitty protocol reports event types.
    // Text keys stay false even then, because no release will follow them.
    bool reported = false;
};

// One call stands for one read from the terminal. The decoder keeps an unfinished sequence between
// calls, so the result holds just the keys that this read completed. The time is in microseconds.
std::vector<key_event> decode(input_decoder& decoder, const std::string& bytes, uint64_t at = 0) {
    std::vector<key_event> keys;
    // The length is passed along with the pointer, so a NUL byte, which is Ctrl+Space, reaches the
    // decoder like any other byte.
    decoder.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), at, keys);
    return keys;
}

void expect_keys(const std::vector<key_event>& got, const std::vector<expected_key>& want,
                 const std::string& what) {
    // A fatal check: on a different count it returns from this helper before the loop could index
    // past the end of got. The calling test goes on with its next case.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].key_word, want[i].key_word) << what << " key " << i;
        EXPECT_EQ(got[i].scan, want[i].scan) << what << " key " << i;
        EXPECT_EQ(got[i].extended, want[i].extended) << what << " key " << i;
        EXPECT_EQ(got[i].action, want[i].action) << what << " key " << i;
        EXPECT_EQ(got[i].reported, want[i].reported) << what << " key " << i;
    }
}

struct decoder_case {
    const char* what;
    // A hex escape swallows any hex digits that follow it, so ESC and 1 are written as two
    // adjacent literals. A literal converted to a string ends at its first NUL, so Ctrl+Space is
    // built by count instead.
    std::string bytes;
    std::vector<expected_key> keys;
};

constexpr bool GRAY = true;

// A notch of the wheel: taps of Up or Down.
std::vector<expected_key> wheel_notch(uint16_t key_word, uint8_t scan) {
    // Each line of the notch is one tap event, with no separate release, so the size check also
    // catches a decoder that sends both.
    return std::vector<expected_key>(WHEEL_NOTCH_LINES, {key_word, scan, GRAY, key_action::tap});
}

// Shared by the whole-read and the byte-by-byte test. Modifier parameters are 1 plus Shift 1, Alt
// 2 and Ctrl 4, so 5 is Ctrl and 3 is Alt. X10 mouse bytes carry 32 extra: '`' is 96, so button
// 64, wheel back. In SGR form 81 is 65 plus 16 for Ctrl. Many rows for input that is no key end in
// q: a decoder that eats too much loses it, and one that stops early types stray characters.
const std::vector<decoder_case> LEGACY_CASES = {
    // Characters and control characters.
    {"letter", "a", {{0x1E61, 0x1E}}},
    {"capital", "A", {{0x1E41, 0x1E}}},
    {"two keys in one read", "jk", {{0x246A, 0x24}, {0x256B, 0x25}}},
    {"space", " ", {{0x3920, 0x39}}},
    {"DEL is Backspace", "\x7f", {{0x0E08, 0x0E}}},
    {"^H stays Ctrl+H", "\x08", {{0x2308, 0x23}}},
    {"Enter", "\r", {{0x1C0D, 0x1C}}},
    {"Tab", "\t", {{0x0F09, 0x0F}}},
    {"Ctrl+C", "\x03", {{0x2E03, 0x2E}}},
    {"Ctrl+J", "\n", {{0x240A, 0x24}}},
    {"Ctrl+Space", std::string(1, '\0'), {{0x0300, 0x03}}},
    {"Ctrl+backslash", "\x1c", {{0x2B1C, 0x2B}}},
    // xterm's cursor keys, normal and application mode, with modifiers.
    {"Up", "\x1b[A", {{0x4800, 0x48, GRAY}}},
    {"Down in application mode", "\x1bOB", {{0x5000, 0x50, GRAY}}},
    {"Ctrl+Down", "\x1b[1;5B", {{0x9100, 0x50, GRAY}}},
    {"Alt+Left", "\x1b[1;3D", {{0x9B00, 0x4B, GRAY}}},
    {"Home", "\x1b[H", {{0x4700, 0x47, GRAY}}},
    {"End", "\x1b[F", {{0x4F00, 0x4F, GRAY}}},
    // Editing keys: tmux and screen send 1~ and 4~ for Home and End, rxvt 7~ and 8~.
    {"Home as tmux sends it", "\x1b[1~", {{0x4700, 0x47, GRAY}}},
    {"End as tmux sends it", "\x1b[4~", {{0x4F00, 0x4F, GRAY}}},
    {"Home as rxvt sends it", "\x1b[7~", {{0x4700, 0x47, GRAY}}},
    {"End as rxvt sends it", "\x1b[8~", {{0x4F00, 0x4F, GRAY}}},
    {"Insert", "\x1b[2~", {{0x5200, 0x52, GRAY}}},
    {"Delete", "\x1b[3~", {{0x5300, 0x53, GRAY}}},
    {"PgUp", "\x1b[5~", {{0x4900, 0x49, GRAY}}},
    {"PgDn", "\x1b[6~", {{0x5100, 0x51, GRAY}}},
    {"Ctrl+PgDn", "\x1b[6;5~", {{0x7600, 0x51, GRAY}}},
    {"rxvt Shift+Insert", "\x1b[2$", {{0x5200, 0x52, GRAY}}},
    {"rxvt Ctrl+Up", "\x1bOa", {{0x8D00, 0x48, GRAY}}},
    // Function keys in their several spellings.
    {"F1 as SS3", "\x1bOP", {{0x3B00, 0x3B}}},
    {"F1 as 11~", "\x1b[11~", {{0x3B00, 0x3B}}},
    {"F1 on the Linux console", "\x1b[[A", {{0x3B00, 0x3B}}},
    {"F5", "\x1b[15~", {{0x3F00, 0x3F}}},
    {"F12", "\x1b[24~", {{0x8600, 0x58}}},
    {"Shift+F1", "\x1b[1;2P", {{0x5400, 0x3B}}},
    {"Alt+F4", "\x1b[1;3S", {{0x6B00, 0x3E}}},
    {"Ctrl+F3", "\x1b[1;5R", {{0x6000, 0x3D}}},
    {"plain CSI R is no key", "\x1b[Rq", {{0x1071, 0x10}}},
    {"rxvt Shift+Right", "\x1b[c", {{0x4D00, 0x4D, GRAY}}},
    // Alt as an ESC prefix.
    {"Alt+j", "\x1bj", {{0x2400, 0x24}}},
    {"Alt+1",
     "\x1b"
     "1",
     {{0x7800, 0x02}}},
    {"Alt+Backspace", "\x1b\x7f", {{0x0E00, 0x0E}}},
    {"Shift+Tab", "\x1b[Z", {{0x0F00, 0x0F}}},
    // xterm's modifyOtherKeys.
    {"Ctrl+j by modifyOtherKeys", "\x1b[27;5;106~", {{0x240A, 0x24}}},
    // What the terminal sends that is no key is dropped; the key after it stays.
    {"device attributes answer", "\x1b[?62;22cq", {{0x1071, 0x10}}},
    {"focus report", "\x1b[Iq", {{0x1071, 0x10}}},
    {"colour answer (OSC)", "\x1b]11;rgb:0000/0000/0000\x07q", {{0x1071, 0x10}}},
    {"string ended by ST", "\x1bP>|xterm\x1b\\q", {{0x1071, 0x10}}},
    {"bracketed paste marks", "\x1b[200~q\x1b[201~", {{0x1071, 0x10}}},
    // The mouse: a notch of the wheel is three taps of Up or Down, in SGR's
    // form and X10's; buttons, their releases and a sideways wheel are no keys.
    {"wheel back (SGR)", "\x1b[<64;10;5M", wheel_notch(0x4800, 0x48)},
    {"wheel forward (SGR)", "\x1b[<65;1;1M", wheel_notch(0x5000, 0x50)},
    {"wheel forward with Ctrl (SGR)", "\x1b[<81;200;60M", wheel_notch(0x5000, 0x50)},
    {"wheel back (X10)", "\x1b[M`!!", wheel_notch(0x4800, 0x48)},
    {"wheel forward (X10)", "\x1b[Ma\x7f\x7f", wheel_notch(0x5000, 0x50)},
    {"left button and its release (SGR)", "\x1b[<0;3;4M\x1b[<0;3;4mq", {{0x1071, 0x10}}},
    {"sideways wheel (SGR)", "\x1b[<66;3;4Mq", {{0x1071, 0x10}}},
    {"left button and its release (X10)", "\x1b[M !!\x1b[M#!!q", {{0x1071, 0x10}}},
};

TEST(InputDecoder, LegacySequencesGiveTheirPcKeys) {
    for (const decoder_case& c : LEGACY_CASES) {
        input_decoder decoder;
        expect_keys(decode(decoder, c.bytes), c.keys, c.what);
        // The right keys could still leave bytes pending, which would spoil the next key typed.
        // Being back in the ground state shows that the sequence was consumed to its end.
        EXPECT_EQ(decoder.state(), input_state::ground) << c.what;
    }
}

// Byte by byte, as a slow line delivers them, the keys are the same; only
// Alt, an ESC with its key in one write, then reads as Esc and the key.
TEST(InputDecoder, SequencesSplitAcrossReadsGiveTheSameKeys) {
    for (const decoder_case& c : LEGACY_CASES) {
        // The length picks out the Alt rows, as the cursor and function key sequences have at
        // least three bytes. Any new two-byte row starting with ESC is skipped here too.
        if (c.bytes.size() == 2 && c.bytes[0] == '\x1b') continue;
        input_decoder decoder;
        std::vector<key_event> keys;
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            // Bytes arrive 1000 microseconds apart, byte 5 at 5000. Nothing calls expire, so no
            // prefix is asked to time out between them.
            for (const key_event& k : decode(decoder, c.bytes.substr(i, 1), i * 1000)) {
                keys.push_back(k);
            }
        }
        expect_keys(keys, c.keys, c.what);
    }
}

TEST(InputDecoder, KittyProtocolReportsRepeatsAndReleases) {
    input_decoder decoder;
    // The terminal's answer carries flags: 3 is 1 for unambiguous escape codes plus 2 for event
    // types. It must switch the mode without producing a key.
    EXPECT_TRUE(decode(decoder, "\x1b[?3u").empty());
    EXPECT_TRUE(decoder.kitty_active());
    // The number after the colon is the event type, 2 for a repeat and 3 for a release; without
    // one it is a press. So 1;1:3B is Down released with no modifiers. Keypad keys share make code
    // 0x50 with the gray Down and differ from it in the extended flag.
    const std::vector<decoder_case> cases = {
        {"Down pressed", "\x1b[B", {{0x5000, 0x50, GRAY, key_action::press, true}}},
        {"Down repeated", "\x1b[1;1:2B", {{0x5000, 0x50, GRAY, key_action::repeat, true}}},
        {"Down released", "\x1b[1;1:3B", {{0, 0x50, GRAY, key_action::release, true}}},
        {"PgDn released", "\x1b[6;1:3~", {{0, 0x51, GRAY, key_action::release, true}}},
        {"Esc", "\x1b[27u", {{0x011B, 0x01, false, key_action::press, true}}},
        {"Ctrl+j", "\x1b[106;5u", {{0x240A, 0x24, false, key_action::press, true}}},
        {"Ctrl+Shift+a", "\x1b[97;6u", {{0x1E01, 0x1E, false, key_action::press, true}}},
        {"Alt+j released", "\x1b[106;3:3u", {{0, 0x24, false, key_action::release, true}}},
        {"keypad 2 with NumLock", "\x1b[57401u", {{0x5032, 0x50, false, key_action::press, true}}},
        {"keypad Down without NumLock",
         "\x1b[57420u",
         {{0x5000, 0x50, false, key_action::press, true}}},
        {"a modifier key alone", "\x1b[57441;2u", {}},
        // Text keys still come as text: their releases are not reported.
        {"text", "j", {{0x246A, 0x24}}},
    };
    // All cases go through the one decoder, since the mode set above must outlast each sequence.
    for (const decoder_case& c : cases) expect_keys(decode(decoder, c.bytes), c.keys, c.what);
}

TEST(InputDecoder, KittyWithoutEventTypesReportsNothing) {
    input_decoder decoder;
    // Flag 1 alone lacks event types, so releases would never come. The decoder must then treat
    // keys as in legacy mode, with reported left false.
    decode(decoder, "\x1b[?1u");
    EXPECT_FALSE(decoder.kitty_active());
    expect_keys(decode(decoder, "\x1b[B"), {{0x5000, 0x50, GRAY}}, "Down");
}

// The bytes of each read, with the moment they arrived; after each read, and
// at `until`, the decoder is told the time, as the event loop tells it.
struct timed_read {
    std::string bytes;
    uint64_t at_us;
};

TEST(InputDecoder, AnEscWaitsForTheRestOfItsSequence) {
    struct timing_case {
        const char* what;
        uint64_t timeout_us;
        std::vector<timed_read> reads;
        uint64_t until_us;
        std::vector<expected_key> keys;
    };
    constexpr uint64_t WAIT = DEFAULT_ESCAPE_TIMEOUT_US;
    const std::vector<timing_case> cases = {
        {"an arrow split by 30 ms is one key",
         WAIT,
         {{"\x1b", 0}, {"[B", 30000}},
         30000,
         {{0x5000, 0x50, GRAY}}},
        {"an arrow split just inside the wait is one key",
         WAIT,
         {{"\x1b", 0}, {"[B", WAIT - 1}},
         WAIT,
         {{0x5000, 0x50, GRAY}}},
        {"a lone ESC is not Esc before the wait is over",
         WAIT,
         {{"\x1b", 1000}},
         1000 + WAIT - 1,
         {}},
        {"a lone ESC is Esc once the wait is over",
         WAIT,
         {{"\x1b", 1000}},
         1000 + WAIT,
         {{0x011B, 0x01}}},
        {"a key after an ESC in a read of its own follows the Esc key",
         WAIT,
         {{"\x1b", 0}, {"q", 60000}},
         60000,
         {{0x011B, 0x01}, {0x1071, 0x10}}},
        {"a shorter wait set: the split arrow's rest comes after Esc",
         10000,
         {{"\x1b", 0}, {"", 10000}, {"[B", 30000}},
         30000,
         {{0x011B, 0x01}, {0x1A5B, 0x1A}, {0x3042, 0x30}}},
        {"no wait set: a lone ESC is Esc at once", 0, {{"\x1b", 0}}, 0, {{0x011B, 0x01}}},
        // The kitty protocol sends the Esc key as a sequence of its own.
        {"kitty's Esc is taken at once",
         WAIT,
         {{"\x1b[?3u", 0}, {"\x1b[27u", 5000}},
         5000,
         {{0x011B, 0x01, false, key_action::press, true}}},
    };
    for (const timing_case& c : cases) {
        input_decoder decoder(c.timeout_us);
        std::vector<key_event> keys;
        for (const timed_read& read : c.reads) {
            decoder.feed(reinterpret_cast<const uint8_t*>(read.bytes.data()), read.bytes.size(),
                         read.at_us, keys);
            decoder.expire(read.at_us, keys);
        }
        decoder.expire(c.until_us, keys);
        expect_keys(keys, c.keys, c.what);
        if (!c.keys.empty()) {
            EXPECT_EQ(decoder.deadline_us(), 0u) << c.what;
        }
    }
}

TEST(InputDecoder, EscThenAKeyInAReadOfItsOwnIsNotAlt) {
    input_decoder decoder;
    EXPECT_TRUE(decode(decoder, "\x1b", 0).empty());
    // The split between reads decides: ESC and g apart are two keys, while the same two bytes in
    // one read are Alt+g, 0x2200. Using one decoder for both also shows that the first ESC was
    // used up.
    expect_keys(decode(decoder, "g", 3000), {{0x011B, 0x01}, {0x2267, 0x22}}, "Esc, g");
    expect_keys(decode(decoder, "\x1bg", 4000), {{0x2200, 0x22}}, "Alt+g");
}

TEST(InputDecoder, TimedOutPrefixesAreKeysOfTheirOwn) {
    struct timeout_case {
        const char* what;
        std::string bytes;
        std::vector<expected_key> keys;
    };
    const std::vector<timeout_case> cases = {
        {"two Esc", "\x1b\x1b", {{0x011B, 0x01}, {0x011B, 0x01}}},
        {"ESC [ alone is Alt+[", "\x1b[", {{0x1A00, 0x1A}}},
        {"half a sequence is dropped", "\x1b[1;", {}},
    };
    for (const timeout_case& c : cases) {
        input_decoder decoder;
        std::vector<key_event> keys = decode(decoder, c.bytes, 0);
        decoder.expire(DEFAULT_ESCAPE_TIMEOUT_US, keys);
        expect_keys(keys, c.keys, c.what);
        EXPECT_EQ(decoder.state(), input_state::ground) << c.what;
    }
}

// A character the keyboard has no key for arrives as an input method
// delivers it: its UTF-8 bytes, one key each with no scan code, first byte
// first; a broken start is dropped and the byte that broke it read anew.
TEST(InputDecoder, TypedCharactersArriveAsTheirUtf8Bytes) {
    struct text_case {
        const char* what;
        std::string bytes;
        std::vector<expected_key> keys;
    };
    const std::vector<text_case> cases = {
        {"e acute", "\xc3\xa9", {{0x00C3, 0}, {0x00A9, 0}}},
        {"hiragana", "\xe3\x81\x82", {{0x00E3, 0}, {0x0081, 0}, {0x0082, 0}}},
        {"an emoji", "\xf0\x9f\x98\x80", {{0x00F0, 0}, {0x009F, 0}, {0x0098, 0}, {0x0080, 0}}},
        {"a combining mark is typed too", "\xcc\x81", {{0x00CC, 0}, {0x0081, 0}}},
        {"a broken character is dropped", "\xc3q", {{0x1071, 0x10}}},
        {"an overlong form is dropped", "\xe0\x80\x80", {}},
        {"a surrogate is dropped", "\xed\xa0\x80", {}},
        {"kitty's key of a character", "\x1b[233u", {{0x00C3, 0}, {0x00A9, 0}}},
    };
    for (const text_case& c : cases) {
        input_decoder decoder;
        expect_keys(decode(decoder, c.bytes), c.keys, c.what);
        EXPECT_EQ(decoder.state(), input_state::ground) << c.what;
    }
}

}  // namespace

// A cursor-position report from below the first row answers the pager's
// question and is no key; xterm's F3 with modifiers begins with row 1 and
// stays a key, even in the same read as a report.
TEST(InputDecoder, CursorReportsBelowTheFirstRowAreAnswersNotKeys) {
    struct report_case {
        const char* what;
        std::string bytes;
        std::vector<expected_key> keys;
        uint32_t reports;
        unsigned row, column;  // the last report's
    };
    const std::vector<report_case> cases = {
        {"one cell after the character", "\x1b[2;2R", {}, 1, 2, 2},
        {"two cells after the character", "\x1b[2;3R", {}, 1, 2, 3},
        {"a report among typed keys", "j\x1b[2;3Rk", {{0x246A, 0x24}, {0x256B, 0x25}}, 1, 2, 3},
        {"two reports, the last kept", "\x1b[2;3R\x1b[24;80R", {}, 2, 24, 80},
        {"Shift+F3 is a key", "\x1b[1;2R", {{0x5600, 0x3D}}, 0, 0, 0},
        {"Alt+F3 with a report", "\x1b[1;3R\x1b[2;2R", {{0x6A00, 0x3D}}, 1, 2, 2},
    };
    for (const report_case& c : cases) {
        input_decoder decoder;
        std::vector<key_event> keys;
        // Whole, and split into reads of a byte each.
        expect_keys(decode(decoder, c.bytes), c.keys, c.what);
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            for (const key_event& k : decode(decoder, c.bytes.substr(i, 1), i * 1000))
                keys.push_back(k);
        }
        expect_keys(keys, c.keys, std::string(c.what) + ", byte by byte");
        const terminal_answers& answers = decoder.answers();
        EXPECT_EQ(answers.position_reports, c.reports * 2) << c.what;
        EXPECT_EQ(answers.position_row, c.row) << c.what;
        EXPECT_EQ(answers.position_column, c.column) << c.what;
    }
}
