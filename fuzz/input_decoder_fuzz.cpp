// The host's terminal-input decoder: random byte streams in random pieces.
//
// The bytes are fed in the input's pieces, and again with the pieces joined
// wherever a piece ends between two keys, all at the same moment: both must
// give the same keys, since only time and a read's end inside a sequence
// may change how bytes are read. Then they are fed again with the pieces' own
// delays, letting sequences time out between them. Every key must be a key
// the PC keyboard can give, the decoder must say when it waits and only
// then, and after a long enough pause it must be back between keys: an "a"
// typed then is the letter a. Text typed without a key comes as whole,
// valid UTF-8 characters, a byte in each key word.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "input_decoder_format.h"
#include "platform/host/host_input.h"
#include "platform/host/host_utf8.h"

namespace {

constexpr uint16_t LETTER_A = 0x1E61;

std::string describe(const std::vector<decoder_piece>& pieces) {
    std::string text;
    for (const decoder_piece& piece : pieces)
        text += "+" + std::to_string(piece.delay_us) + "us [" + fuzz_shown(piece.bytes) + "] ";
    return text;
}

bool same_keys(const std::vector<key_event>& a, const std::vector<key_event>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].key_word != b[i].key_word || a[i].scan != b[i].scan ||
            a[i].extended != b[i].extended || a[i].action != b[i].action ||
            a[i].reported != b[i].reported)
            return false;
    }
    return true;
}

void check_key(const key_event& key, const std::string& detail) {
    if (key.scan >= 0x80) fuzz_failure("a make code with the release bit set", detail);
    if (key.action == key_action::release && key.key_word != 0)
        fuzz_failure("a release that puts a key into the buffer", detail);
    if (key.scan == 0 && (key.key_word >> 8) != 0)
        fuzz_failure("typed text with a scan code in its key word", detail);
    if (key.action != key_action::press && key.action != key_action::repeat &&
        key.action != key_action::release && key.action != key_action::tap)
        fuzz_failure("a key with no action", detail);
}

void check_waiting(const input_decoder& decoder, const std::string& detail) {
    if ((decoder.state() == input_state::ground) != (decoder.deadline_us() == 0))
        fuzz_failure("the decoder's deadline does not follow its state", detail);
}

void run_decoder(const std::vector<decoder_piece>& pieces) {
    const std::string detail = describe(pieces);
    auto bytes_of = [](const std::string& text) {
        return reinterpret_cast<const uint8_t*>(text.data());
    };

    // The pieces as they come, and the same bytes with every boundary that
    // falls between two keys removed: only a boundary inside a sequence may
    // change what the bytes mean (an ESC and a key in two reads are two keys).
    input_decoder pieced;
    std::vector<key_event> pieced_keys;
    std::vector<std::string> merged(1);
    for (const decoder_piece& piece : pieces) {
        pieced.feed(bytes_of(piece.bytes), piece.bytes.size(), 0, pieced_keys);
        check_waiting(pieced, detail);
        merged.back() += piece.bytes;
        if (pieced.state() != input_state::ground) merged.emplace_back();
    }
    input_decoder joined;
    std::vector<key_event> joined_keys;
    for (const std::string& bytes : merged)
        joined.feed(bytes_of(bytes), bytes.size(), 0, joined_keys);
    if (!same_keys(joined_keys, pieced_keys) || joined.state() != pieced.state())
        fuzz_failure("the same bytes in other reads between keys give other keys", detail);

    input_decoder timed;
    std::vector<key_event> keys;
    uint64_t now = 0;
    for (const decoder_piece& piece : pieces) {
        now += piece.delay_us;
        timed.expire(now, keys);
        check_waiting(timed, detail);
        timed.feed(bytes_of(piece.bytes), piece.bytes.size(), now, keys);
        check_waiting(timed, detail);
    }
    now += DEFAULT_ESCAPE_TIMEOUT_US;
    timed.expire(now, keys);
    if (timed.state() != input_state::ground)
        fuzz_failure("the decoder still waits after the escape timeout", detail);
    for (const key_event& key : keys) check_key(key, detail);
    std::string typed;
    for (const key_event& key : keys) {
        if (key.scan == 0 && key.key_word >= 0x80) typed += static_cast<char>(key.key_word);
    }
    for (size_t at = 0; at < typed.size();) {
        uint32_t code_point = 0;
        const int taken = decode_utf8_sequence(reinterpret_cast<const uint8_t*>(typed.data()) + at,
                                               typed.size() - at, &code_point);
        if (taken <= 0) fuzz_failure("typed text that is no whole UTF-8 character", detail);
        at += static_cast<size_t>(taken);
    }

    std::vector<key_event> after;
    timed.feed(reinterpret_cast<const uint8_t*>("a"), 1, now, after);
    if (after.size() != 1 || after[0].key_word != LETTER_A)
        fuzz_failure("an a typed after the pause is not the letter a", detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_reader input(data, size);
    run_decoder(read_decoder_pieces(input));
    return 0;
}
