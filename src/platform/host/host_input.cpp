// The terminal's input decoder: the state machine and the tables of keys.
#include "platform/host/host_input.h"

#include <cstring>
#include <iterator>

#include "platform/code_page.h"
#include "platform/host/host_charset.h"

namespace {

// ---- Modifiers -----------------------------------------------------------

// The modifier bits of xterm's and kitty's modifier parameter (minus one).
constexpr uint8_t MOD_SHIFT = 1;
constexpr uint8_t MOD_ALT = 2;
constexpr uint8_t MOD_CTRL = 4;

// ---- Characters ------------------------------------------------------------

// The scan code of the key that types each printable ASCII character (20h to
// 7Eh) on a US keyboard, shifted or not.
constexpr uint8_t ASCII_SCAN[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D,        //  !"#$%&'()*+
    0x33, 0x0C, 0x34, 0x35,                                                        // ,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,                    // 0-9
    0x27, 0x27, 0x33, 0x0D, 0x34, 0x35, 0x03,                                      // :;<=>?@
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
    0x1A, 0x2B, 0x1B, 0x07, 0x0C, 0x29,                                            // [\]^_`
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a-m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n-z
    0x1A, 0x2B, 0x1B, 0x29,                                                        // {|}~
};
static_assert(std::size(ASCII_SCAN) == 0x7F - 0x20);

constexpr uint8_t SCAN_ESC = 0x01;
constexpr uint8_t SCAN_BACKSPACE = 0x0E;
constexpr uint8_t SCAN_TAB = 0x0F;
constexpr uint8_t SCAN_ENTER = 0x1C;

constexpr uint16_t word(uint8_t scan, uint8_t ch) {
    return static_cast<uint16_t>(scan << 8 | ch);
}

bool is_letter(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A key made of a scan code and what it gives plain and with each modifier.
struct key_words {
    uint8_t scan;
    bool extended;
    uint16_t plain, shift, ctrl, alt;
};

uint16_t word_for(const key_words& k, uint8_t mods) {
    if (mods & MOD_ALT) return k.alt;
    if (mods & MOD_CTRL) return k.ctrl;
    if (mods & MOD_SHIFT) return k.shift;
    return k.plain;
}

// Ctrl with the keys that are not letters but still give a control character.
struct control_key {
    uint8_t ch;
    uint16_t key_word;
};
constexpr control_key CONTROL_KEYS[] = {
    {'[', 0x1A1B}, {'\\', 0x2B1C}, {']', 0x1B1D}, {'6', 0x071E}, {'^', 0x071E},
    {'-', 0x0C1F}, {'_', 0x0C1F},  {'2', 0x0300}, {'@', 0x0300}, {' ', 0x0300},
};

// The key word of a printable character typed with modifiers.
uint16_t character_word(uint8_t ch, uint8_t mods) {
    uint8_t scan = ASCII_SCAN[ch - 0x20];
    if ((mods & MOD_SHIFT) && ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 0x20);
    if (mods & MOD_ALT) {
        if (mods & MOD_CTRL) return 0;
        // Alt with the top row's digits, '-' and '=' has codes of its own.
        if (scan >= 0x02 && scan <= 0x0D && !is_letter(ch)) return word(scan + 0x76, 0);
        return word(scan, 0);
    }
    if (mods & MOD_CTRL) {
        if (is_letter(ch)) return word(scan, ch & 0x1F);
        for (const control_key& k : CONTROL_KEYS) {
            if (k.ch == ch) return k.key_word;
        }
        return 0;
    }
    return word(scan, ch);
}

// The editing keys that the terminal sends as bytes of their own.
constexpr key_words KEY_ESC{SCAN_ESC, false, 0x011B, 0x011B, 0x011B, 0x0100};
constexpr key_words KEY_ENTER{SCAN_ENTER, false, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00};
constexpr key_words KEY_TAB{SCAN_TAB, false, 0x0F09, 0x0F00, 0x9400, 0xA500};
constexpr key_words KEY_BACKSPACE{SCAN_BACKSPACE, false, 0x0E08, 0x0E08, 0x0E7F, 0x0E00};

// ---- Function and cursor keys ------------------------------------------------

enum function_key : uint8_t {
    KEY_UP,
    KEY_DOWN,
    KEY_LEFT,
    KEY_RIGHT,
    KEY_HOME,
    KEY_END,
    KEY_PAGE_UP,
    KEY_PAGE_DOWN,
    KEY_INSERT,
    KEY_DELETE,
    KEY_F1,
    KEY_F2,
    KEY_F3,
    KEY_F4,
    KEY_F5,
    KEY_F6,
    KEY_F7,
    KEY_F8,
    KEY_F9,
    KEY_F10,
    KEY_F11,
    KEY_F12,
    FUNCTION_KEY_COUNT,
};

constexpr key_words FUNCTION_KEYS[] = {
    {0x48, true, 0x4800, 0x4800, 0x8D00, 0x9800},   // Up
    {0x50, true, 0x5000, 0x5000, 0x9100, 0xA000},   // Down
    {0x4B, true, 0x4B00, 0x4B00, 0x7300, 0x9B00},   // Left
    {0x4D, true, 0x4D00, 0x4D00, 0x7400, 0x9D00},   // Right
    {0x47, true, 0x4700, 0x4700, 0x7700, 0x9700},   // Home
    {0x4F, true, 0x4F00, 0x4F00, 0x7500, 0x9F00},   // End
    {0x49, true, 0x4900, 0x4900, 0x8400, 0x9900},   // PgUp
    {0x51, true, 0x5100, 0x5100, 0x7600, 0xA100},   // PgDn
    {0x52, true, 0x5200, 0x5200, 0x9200, 0xA200},   // Ins
    {0x53, true, 0x5300, 0x5300, 0x9300, 0xA300},   // Del
    {0x3B, false, 0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C, false, 0x3C00, 0x5500, 0x5F00, 0x6900},
    {0x3D, false, 0x3D00, 0x5600, 0x6000, 0x6A00},
    {0x3E, false, 0x3E00, 0x5700, 0x6100, 0x6B00},  // F4: Alt+F4 is 6B00h
    {0x3F, false, 0x3F00, 0x5800, 0x6200, 0x6C00},
    {0x40, false, 0x4000, 0x5900, 0x6300, 0x6D00},
    {0x41, false, 0x4100, 0x5A00, 0x6400, 0x6E00},
    {0x42, false, 0x4200, 0x5B00, 0x6500, 0x6F00},
    {0x43, false, 0x4300, 0x5C00, 0x6600, 0x7000},
    {0x44, false, 0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x57, false, 0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x58, false, 0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
};
static_assert(std::size(FUNCTION_KEYS) == FUNCTION_KEY_COUNT);

constexpr uint8_t NO_KEY = 0xFF;

// A key named by a number (CSI n ~) or by a final byte (CSI 1;m X, SS3 X).
struct named_key {
    uint8_t name;
    uint8_t key;
};

constexpr named_key TILDE_KEYS[] = {
    {1, KEY_HOME}, {7, KEY_HOME},    {2, KEY_INSERT},    {3, KEY_DELETE}, {4, KEY_END},
    {8, KEY_END},  {5, KEY_PAGE_UP}, {6, KEY_PAGE_DOWN}, {11, KEY_F1},    {12, KEY_F2},
    {13, KEY_F3},  {14, KEY_F4},     {15, KEY_F5},       {17, KEY_F6},    {18, KEY_F7},
    {19, KEY_F8},  {20, KEY_F9},     {21, KEY_F10},      {23, KEY_F11},   {24, KEY_F12},
};

// Cursor keys, Home, End and F1-F4.
constexpr named_key LETTER_KEYS[] = {
    {'A', KEY_UP},  {'B', KEY_DOWN}, {'C', KEY_RIGHT}, {'D', KEY_LEFT}, {'H', KEY_HOME},
    {'F', KEY_END}, {'P', KEY_F1},   {'Q', KEY_F2},    {'R', KEY_F3},   {'S', KEY_F4},
};

uint8_t find_key(const named_key* table, size_t count, unsigned name) {
    for (size_t i = 0; i < count; ++i) {
        if (table[i].name == name) return table[i].key;
    }
    return NO_KEY;
}
uint8_t tilde_key(unsigned n) {
    return find_key(TILDE_KEYS, std::size(TILDE_KEYS), n);
}
uint8_t letter_key(uint8_t final) {
    return find_key(LETTER_KEYS, std::size(LETTER_KEYS), final);
}

// The keypad in kitty's numbering (57399 on) and in SS3's application
// keypad letters: the character it types and its scan code.
struct keypad_key {
    uint8_t scan;
    uint8_t ch;
    bool extended;
};
constexpr keypad_key KITTY_KEYPAD[] = {
    {0x52, '0', false}, {0x4F, '1', false}, {0x50, '2', false}, {0x51, '3', false},
    {0x4B, '4', false}, {0x4C, '5', false}, {0x4D, '6', false}, {0x47, '7', false},
    {0x48, '8', false}, {0x49, '9', false}, {0x53, '.', false}, {0x35, '/', true},
    {0x37, '*', false}, {0x4A, '-', false}, {0x4E, '+', false}, {0x1C, 0x0D, true},
    {0x0D, '=', false},
};
constexpr unsigned KITTY_KEYPAD_FIRST = 57399;
// kitty's keypad keys without NumLock, from 57417: the cursor block's keys.
constexpr uint8_t KITTY_KEYPAD_MOVES[] = {KEY_LEFT,    KEY_RIGHT,     KEY_UP,   KEY_DOWN,
                                          KEY_PAGE_UP, KEY_PAGE_DOWN, KEY_HOME, KEY_END,
                                          KEY_INSERT,  KEY_DELETE};
constexpr unsigned KITTY_KEYPAD_MOVES_FIRST = 57417;

key_event make_key(uint16_t key_word, uint8_t scan, bool extended, key_action action,
                   bool reported) {
    return key_event{action == key_action::release ? uint16_t{0} : key_word, scan, extended, action,
                     reported};
}

// ---- Parameters ----------------------------------------------------------------

csi_params parse_params(const char* text, uint8_t length) {
    csi_params p;
    uint8_t field = 0, sub = 0;
    bool any = false;
    for (uint8_t i = 0; i < length; ++i) {
        char c = text[i];
        any = true;
        if (c >= '0' && c <= '9') {
            if (field < 4 && sub < 3 && p.value[field][sub] < 1000000) {
                p.value[field][sub] = p.value[field][sub] * 10 + static_cast<unsigned>(c - '0');
            }
        } else if (c == ';') {
            ++field;
            sub = 0;
        } else if (c == ':') {
            ++sub;
        }
    }
    p.count = any ? static_cast<uint8_t>(field + 1) : 0;
    return p;
}

// The modifier bits of a modifier parameter (1 + bits; 0 or 1 for none).
uint8_t modifier_bits(unsigned parameter) {
    return parameter > 1 ? static_cast<uint8_t>((parameter - 1) & 0x07) : 0;
}

key_action action_of(unsigned event_type) {
    if (event_type == 2) return key_action::repeat;
    if (event_type == 3) return key_action::release;
    return key_action::press;
}

// ---- The mouse ---------------------------------------------------------------------

// The button field of a mouse report: the wheel's notches are 64 (away
// from the reader) and 65 (toward); 66 and 67, a sideways wheel, and the
// buttons are no keys. The modifier and motion bits do not change a notch.
constexpr unsigned MOUSE_MODIFIERS_AND_MOTION = 4 | 8 | 16 | 32;
constexpr unsigned MOUSE_WHEEL_BACK = 64;
constexpr unsigned MOUSE_WHEEL_FORWARD = 65;
// X10's form sends each number plus 32, as one byte.
constexpr uint8_t MOUSE_X10_OFFSET = 32;

// The taps a mouse report gives: a notch of the wheel, or nothing.
void mouse_report(unsigned button, std::vector<key_event>& keys) {
    button &= ~MOUSE_MODIFIERS_AND_MOTION;
    if (button != MOUSE_WHEEL_BACK && button != MOUSE_WHEEL_FORWARD) return;
    const key_words& k = FUNCTION_KEYS[button == MOUSE_WHEEL_BACK ? KEY_UP : KEY_DOWN];
    for (uint8_t i = 0; i < WHEEL_NOTCH_LINES; ++i)
        keys.push_back(make_key(k.plain, k.scan, k.extended, key_action::tap, false));
}

}  // namespace

// ---- The state machine -------------------------------------------------------------

void input_decoder::feed(const uint8_t* bytes, size_t count, uint64_t now_us,
                         std::vector<key_event>& keys) {
    ++reads_;
    for (size_t i = 0; i < count; ++i) {
        if (state_ == input_state::ground) sequence_start_us_ = now_us;
        feed_byte(bytes[i], keys);
    }
}

uint64_t input_decoder::deadline_us() const {
    if (state_ == input_state::ground) return 0;
    return sequence_start_us_ + escape_timeout_us_;
}

void input_decoder::expire(uint64_t now_us, std::vector<key_event>& keys) {
    if (state_ == input_state::ground || now_us < deadline_us()) return;
    // What waited alone was a key of its own: ESC the Esc key, ESC [ and
    // ESC O Alt with that character. Anything longer is dropped.
    if (state_ == input_state::escape) {
        keys.push_back(make_key(KEY_ESC.plain, SCAN_ESC, false, key_action::press, false));
    } else if ((state_ == input_state::csi || state_ == input_state::ss3) && param_length_ == 0) {
        uint8_t ch = state_ == input_state::csi ? '[' : 'O';
        keys.push_back(make_key(character_word(ch, MOD_ALT), ASCII_SCAN[ch - 0x20], false,
                                key_action::press, false));
    }
    to_ground();
}

void input_decoder::feed_byte(uint8_t byte, std::vector<key_event>& keys) {
    switch (state_) {
        case input_state::ground:
            ground_byte(byte, false, keys);
            return;
        case input_state::escape:
            to_ground();
            if (byte == '[' || byte == 'O') {
                state_ = byte == '[' ? input_state::csi : input_state::ss3;
                param_length_ = 0;
            } else if (byte == 'P' || byte == ']' || byte == '_' || byte == '^') {
                state_ = input_state::string;
            } else if (byte == 0x1B) {
                keys.push_back(make_key(KEY_ESC.plain, SCAN_ESC, false, key_action::press, false));
                state_ = input_state::escape;
                escape_read_ = reads_;
            } else if (byte >= 0x80 || reads_ != escape_read_) {
                // Alt sends ESC and its key in one write; a key that came
                // by itself after the ESC was typed after the Esc key.
                keys.push_back(make_key(KEY_ESC.plain, SCAN_ESC, false, key_action::press, false));
                ground_byte(byte, false, keys);
            } else {
                ground_byte(byte, true, keys);
            }
            return;
        case input_state::csi:
            csi_byte(byte, keys);
            return;
        case input_state::ss3:
            ss3_byte(byte, keys);
            return;
        case input_state::linux_function:
            to_ground();
            if (byte >= 'A' && byte <= 'E') {
                const key_words& k = FUNCTION_KEYS[KEY_F1 + (byte - 'A')];
                keys.push_back(make_key(k.plain, k.scan, k.extended, key_action::press, false));
            }
            return;
        case input_state::utf8:
            utf8_byte(byte, keys);
            return;
        case input_state::string:
            if (byte == 0x07) to_ground();
            if (byte == 0x1B) state_ = input_state::string_escape;
            return;
        case input_state::string_escape:
            state_ = byte == '\\' ? input_state::ground : input_state::string;
            return;
        case input_state::mouse_x10:
            mouse_byte(byte, keys);
            return;
    }
}

void input_decoder::mouse_byte(uint8_t byte, std::vector<key_event>& keys) {
    if (mouse_left_ == MOUSE_X10_BYTES) mouse_button_ = byte;
    if (--mouse_left_ > 0) return;
    to_ground();
    if (mouse_button_ >= MOUSE_X10_OFFSET) mouse_report(mouse_button_ - MOUSE_X10_OFFSET, keys);
}

void input_decoder::ground_byte(uint8_t byte, bool alt, std::vector<key_event>& keys) {
    uint8_t mods = alt ? MOD_ALT : 0;
    auto push = [&](const key_words& k) {
        keys.push_back(make_key(word_for(k, mods), k.scan, k.extended, key_action::press, false));
    };
    if (byte == 0x1B) {
        state_ = input_state::escape;
        escape_read_ = reads_;
        return;
    }
    if (byte >= 0x20 && byte < 0x7F) {
        keys.push_back(make_key(character_word(byte, mods), ASCII_SCAN[byte - 0x20], false,
                                key_action::press, false));
        return;
    }
    // DEL is what terminals send for Backspace; ^H stays Ctrl+H.
    if (byte == 0x7F) return push(KEY_BACKSPACE);
    if (byte == 0x09) return push(KEY_TAB);
    if (byte == 0x0D) return push(KEY_ENTER);
    if (byte < 0x20) {
        uint8_t ch = byte == 0 ? '@' : static_cast<uint8_t>(byte | 0x40);
        uint8_t scan = ASCII_SCAN[ch - 0x20];
        uint16_t key_word = alt ? 0 : character_word(ch == '@' ? '2' : ch, MOD_CTRL);
        keys.push_back(make_key(key_word, scan, false, key_action::press, false));
        return;
    }
    if (byte >= 0xC2 && byte <= 0xF4) {
        state_ = input_state::utf8;
        utf8_bytes_[0] = byte;
        utf8_length_ = 1;
        utf8_expected_ = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    }
    // Other bytes above 7Fh begin no character: dropped.
}

void input_decoder::utf8_byte(uint8_t byte, std::vector<key_event>& keys) {
    const bool fits =
        utf8_length_ == 1 ? utf8_second_fits(utf8_bytes_[0], byte) : is_utf8_continuation(byte);
    if (!fits) {  // the broken start is dropped, the byte read anew
        to_ground();
        feed_byte(byte, keys);
        return;
    }
    utf8_bytes_[utf8_length_++] = byte;
    if (utf8_length_ == utf8_expected_) {
        to_ground();
        typed_bytes(utf8_bytes_, utf8_length_, keys);
    }
}

void input_decoder::typed_code_point(uint32_t code_point, std::vector<key_event>& keys) {
    char bytes[4];
    const size_t length = encode_utf8(code_point, bytes);
    typed_bytes(reinterpret_cast<const uint8_t*>(bytes), static_cast<uint8_t>(length), keys);
}

void input_decoder::typed_bytes(const uint8_t* bytes, uint8_t length,
                                std::vector<key_event>& keys) {
    // A character the keyboard has no key for arrives as an input method
    // delivers it: its UTF-8 bytes, one key each, first byte first, without
    // a scan code.
    for (uint8_t i = 0; i < length; ++i) {
        keys.push_back(make_key(bytes[i], 0, false, key_action::press, false));
    }
}

void input_decoder::csi_byte(uint8_t byte, std::vector<key_event>& keys) {
    if (byte == 0x1B) {  // a new sequence: the broken one is dropped
        state_ = input_state::escape;
        return;
    }
    // rxvt ends its shifted editing keys with '$', an intermediate elsewhere
    // (in a mode report, CSI ? Ps ; Pm $ y).
    bool final =
        (byte >= 0x40 && byte <= 0x7E) || (byte == '$' && param_length_ > 0 && params_[0] != '?');
    if (final) {
        to_ground();
        if (byte == '[' && param_length_ == 0) {
            state_ = input_state::linux_function;
            return;
        }
        if (byte == 'M' && param_length_ == 0) {  // a mouse report in X10's form
            state_ = input_state::mouse_x10;
            mouse_left_ = MOUSE_X10_BYTES;
            return;
        }
        dispatch_csi(byte, keys);
        return;
    }
    if (byte < 0x20 || param_length_ >= sizeof params_) {
        to_ground();
        return;
    }
    params_[param_length_++] = static_cast<char>(byte);
}

void input_decoder::ss3_byte(uint8_t byte, std::vector<key_event>& keys) {
    if (byte >= '0' && byte <= '9' && param_length_ < sizeof params_) {
        params_[param_length_++] = static_cast<char>(byte);  // an old xterm's modifier
        return;
    }
    to_ground();
    uint8_t mods =
        param_length_ > 0 ? modifier_bits(parse_params(params_, param_length_).value[0][0]) : 0;
    uint8_t key = letter_key(byte);
    if (key != NO_KEY) {
        const key_words& k = FUNCTION_KEYS[key];
        keys.push_back(make_key(word_for(k, mods), k.scan, k.extended, key_action::press, false));
        return;
    }
    if (byte >= 'a' && byte <= 'd') {  // rxvt: Ctrl with the cursor keys
        const key_words& k = FUNCTION_KEYS[letter_key(static_cast<uint8_t>(byte - 0x20))];
        keys.push_back(make_key(k.ctrl, k.scan, k.extended, key_action::press, false));
        return;
    }
    // The application keypad: ESC O p .. y are 0 .. 9, then the operators.
    struct keypad_letter {
        uint8_t letter;
        uint8_t index;  // into KITTY_KEYPAD
    };
    static constexpr keypad_letter SS3_KEYPAD[] = {
        {'p', 0},  {'q', 1},  {'r', 2},  {'s', 3},  {'t', 4},  {'u', 5},
        {'v', 6},  {'w', 7},  {'x', 8},  {'y', 9},  {'n', 10}, {'o', 11},
        {'j', 12}, {'m', 13}, {'k', 14}, {'M', 15}, {'X', 16},
    };
    for (const keypad_letter& entry : SS3_KEYPAD) {
        if (entry.letter != byte) continue;
        const keypad_key& k = KITTY_KEYPAD[entry.index];
        keys.push_back(make_key(word(k.scan, k.ch), k.scan, k.extended, key_action::press, false));
        return;
    }
}

// A CSI sequence is a terminal's answer (a private marker first), a key in
// the legacy forms (a letter or '~' with the key's number), or a key by
// its Unicode number (CSI u, and xterm's modifyOtherKeys form of '~').
void input_decoder::dispatch_csi(uint8_t final, std::vector<key_event>& keys) {
    const char marker = param_length_ > 0 ? params_[0] : 0;
    const bool private_marker = marker == '<' || marker == '=' || marker == '>' || marker == '?';
    const csi_params p =
        parse_params(private_marker ? params_ + 1 : params_,
                     static_cast<uint8_t>(private_marker ? param_length_ - 1 : param_length_));
    if (private_marker) return terminal_answer(marker, final, p, keys);
    if (final == 'R' && p.count == 2 && p.value[0][0] >= 2) {  // a cursor-position report
        answers_.position_reports++;
        answers_.position_row = p.value[0][0];
        answers_.position_column = p.value[1][0];
        return;
    }
    if (!legacy_key(final, p, keys)) numbered_key(final, p, keys);
}

void input_decoder::terminal_answer(char marker, uint8_t final, const csi_params& p,
                                    std::vector<key_event>& keys) {
    if (marker == '?' && final == 'u') {  // the kitty protocol's answer: the flags in force
        kitty_active_ = (p.value[0][0] & 2) != 0;
        return;
    }
    if (marker == '?' && final == 'y') {  // a mode report (DECRPM): the mode and its state
        uint8_t state = static_cast<uint8_t>(p.value[1][0] <= 4 ? p.value[1][0] : 0);
        if (p.value[0][0] == 7) answers_.autowrap = state;
        if (p.value[0][0] == 25) answers_.cursor = state;
        return;
    }
    if (marker == '?' && final == 'c') {  // the device attributes: no answer comes after
        answers_.attribute_reports++;
        return;
    }
    if (marker == '<' && final == 'M') mouse_report(p.value[0][0], keys);  // SGR's form
    // Anything else: device attributes, mouse releases, other answers.
}

bool input_decoder::legacy_key(uint8_t final, const csi_params& p, std::vector<key_event>& keys) {
    const uint8_t mods = modifier_bits(p.value[1][0]);
    const key_action action = action_of(p.value[1][1]);
    const bool reported = kitty_active_ || action != key_action::press;
    auto push_function = [&](uint8_t key, uint8_t key_mods) {
        if (key == NO_KEY) return;
        const key_words& k = FUNCTION_KEYS[key];
        keys.push_back(make_key(word_for(k, key_mods), k.scan, k.extended, action, reported));
    };

    if (uint8_t key = letter_key(final); key != NO_KEY) {
        // F3 only with modifiers: plain CSI R is a cursor report.
        if (key != KEY_F3 || p.count >= 2) push_function(key, mods);
        return true;
    }
    if (final >= 'a' && final <= 'd') {  // rxvt: Shift with the cursor keys
        push_function(letter_key(static_cast<uint8_t>(final - 0x20)), MOD_SHIFT);
        return true;
    }
    switch (final) {
        case 'Z':
            keys.push_back(make_key(KEY_TAB.shift, SCAN_TAB, false, action, reported));
            return true;
        case '~':
            if (p.value[0][0] == 27 && p.count >= 3) return false;  // modifyOtherKeys: as 'u'
            push_function(tilde_key(p.value[0][0]), mods);
            return true;
        case '$':
        case '^':
        case '@':  // rxvt: Shift, Ctrl, Ctrl+Shift with the editing keys
            push_function(tilde_key(p.value[0][0]), final == '$' ? MOD_SHIFT : MOD_CTRL);
            return true;
        case 'u':
            return false;
        default:
            return true;  // focus reports, mouse reports, anything else
    }
}

// A key by its Unicode number, with modifiers and the event type: CSI
// number ; modifiers : event u, or CSI 27 ; modifiers ; number ~.
void input_decoder::numbered_key(uint8_t final, const csi_params& p,
                                 std::vector<key_event>& keys) {
    const uint8_t mods = modifier_bits(p.value[1][0]);
    const key_action action = action_of(p.value[1][1]);
    const bool reported = kitty_active_ || action != key_action::press;
    const unsigned code = final == '~' ? p.value[2][0] : p.value[0][0];
    auto push_words = [&](const key_words& k) {
        keys.push_back(make_key(word_for(k, mods), k.scan, k.extended, action, reported));
    };
    if (code == 27) return push_words(KEY_ESC);
    if (code == 13) return push_words(KEY_ENTER);
    if (code == 9) return push_words(KEY_TAB);
    if (code == 127 || code == 8) return push_words(KEY_BACKSPACE);
    if (code >= 0x20 && code < 0x7F) {
        auto ch = static_cast<uint8_t>(code);
        keys.push_back(
            make_key(character_word(ch, mods), ASCII_SCAN[ch - 0x20], false, action, reported));
        return;
    }
    if (code >= KITTY_KEYPAD_FIRST && code < KITTY_KEYPAD_FIRST + std::size(KITTY_KEYPAD)) {
        const keypad_key& k = KITTY_KEYPAD[code - KITTY_KEYPAD_FIRST];
        keys.push_back(make_key(word(k.scan, k.ch), k.scan, k.extended, action, reported));
        return;
    }
    if (code >= KITTY_KEYPAD_MOVES_FIRST &&
        code < KITTY_KEYPAD_MOVES_FIRST + std::size(KITTY_KEYPAD_MOVES)) {
        const key_words& k = FUNCTION_KEYS[KITTY_KEYPAD_MOVES[code - KITTY_KEYPAD_MOVES_FIRST]];
        keys.push_back(make_key(word_for(k, mods), k.scan, false, action, reported));
        return;
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (code >= 0x80 && code < 0xE000 && !surrogate && action != key_action::release) {
        typed_code_point(code, keys);
    }
}
