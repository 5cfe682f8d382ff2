// The terminal's input decoder: bytes from the terminal into the keys of a
// PC keyboard.
//
// Each key becomes a BIOS key word (scan code and character, as INT 16h
// gives it) and the keyboard's own make code (scan code set 1, with the E0h
// prefix of the gray keys), which the keyboard intercept sees. The decoder
// knows the sequences of xterm (CSI and SS3 with modifiers), VTE, kitty (its
// keyboard protocol too, with repeats and releases), foot, tmux and screen,
// rxvt and the Linux console. A lone ESC is the Esc key once no byte of a
// sequence has followed for the escape timeout. ESC and a key in the same
// read are Alt with that key, as terminals send it in one write; a key that
// comes in a read of its own after an ESC follows the Esc key. Where the
// terminal speaks the kitty keyboard protocol, the Esc key comes as a
// sequence of its own (CSI 27 u) and is taken at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/host_charset.h"

// How long a lone ESC waits for the rest of its sequence unless the
// environment says otherwise (TAVOESC). A slow link (ssh over a distant or
// lossy network) can split a key's sequence between two reads by some tens
// of milliseconds, and an Esc that waits a tenth of a second still feels
// immediate; terminal editors wait as long.
inline constexpr uint64_t DEFAULT_ESCAPE_TIMEOUT_US = 100000;
// The longest wait TAVOESC may set.
inline constexpr uint64_t MOST_ESCAPE_TIMEOUT_US = 10000000;

// A notch of the mouse wheel (an SGR or X10 mouse report of button 64 or
// 65) is this many taps of Up or Down, so that the pager moves by whole
// lines and never takes the wheel for a held key.
inline constexpr uint8_t WHEEL_NOTCH_LINES = 3;

enum class key_action : uint8_t {
    press,
    repeat,  // the key is still held (typematic)
    release,
    tap,  // pressed and let go by itself, never held (a notch of the wheel)
};

struct key_event {
    uint16_t
        key_word;   // for the BIOS buffer; 0 when the key gives none (releases, some combinations)
    uint8_t scan;   // make code without the release bit; 0 for typed text, which has none
    bool extended;  // a gray key: its codes follow an E0h prefix
    key_action action;
    bool reported;  // the terminal reports this key's repeats and releases
};

// What the terminal has answered to the questions the pager asks when it
// takes the screen: the state of automatic wrap (mode 7) and of the visible
// cursor (mode 25) as a DECRQM report gives it (0 not recognised, 1 set,
// 2 reset, 3 always set, 4 always reset; MODE_NOT_ANSWERED while no report
// came), how many device attribute reports (DA1) came, which a terminal
// sends after its answers to every question asked before, and the last
// cursor-position report (CSI row ; column R) from below the first row,
// where no key's sequence has its first number (xterm's F3 with modifiers
// is CSI 1 ; modifiers R).
inline constexpr uint8_t MODE_NOT_ANSWERED = 0xFF;
struct terminal_answers {
    uint8_t autowrap = MODE_NOT_ANSWERED;
    uint8_t cursor = MODE_NOT_ANSWERED;
    uint32_t attribute_reports = 0;
    uint32_t position_reports = 0;
    unsigned position_row = 0;  // the last report's row and column, 1 for the first
    unsigned position_column = 0;
};

enum class input_state : uint8_t {
    ground,          // between keys
    escape,          // after ESC
    csi,             // after ESC [: parameters, intermediates, the final byte
    ss3,             // after ESC O
    linux_function,  // after ESC [ [: the Linux console's F1 to F5
    utf8,            // inside a multi-byte UTF-8 character
    string,          // inside a string the terminal sends (DCS, OSC, APC, PM) until ST or BEL
    string_escape,   // an ESC inside such a string: ST when a backslash follows
    mouse_x10,       // after ESC [ M: a mouse report's three bytes (button, column, row)
};

// The fields of a CSI's parameters: numbers separated by ';', each with
// sub-parameters separated by ':'. Missing numbers are 0.
struct csi_params {
    unsigned value[4][3] = {};
    uint8_t count = 0;
};

class input_decoder {
  public:
    explicit input_decoder(uint64_t escape_timeout_us = DEFAULT_ESCAPE_TIMEOUT_US)
        : escape_timeout_us_(escape_timeout_us) {}

    // Decodes bytes that arrived at now_us; appends the keys they complete.
    void feed(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<key_event>& keys);
    // Ends a sequence that has waited too long: a lone ESC becomes the Esc key.
    void expire(uint64_t now_us, std::vector<key_event>& keys);
    // When expire has something to do; 0 while nothing waits.
    uint64_t deadline_us() const;

    // The terminal has answered the kitty keyboard protocol's query with the
    // flag that reports repeats and releases.
    bool kitty_active() const { return kitty_active_; }
    const terminal_answers& answers() const { return answers_; }
    input_state state() const { return state_; }

  private:
    void feed_byte(uint8_t byte, std::vector<key_event>& keys);
    void ground_byte(uint8_t byte, bool alt, std::vector<key_event>& keys);
    void csi_byte(uint8_t byte, std::vector<key_event>& keys);
    void ss3_byte(uint8_t byte, std::vector<key_event>& keys);
    void utf8_byte(uint8_t byte, std::vector<key_event>& keys);
    void dispatch_csi(uint8_t final, std::vector<key_event>& keys);
    void terminal_answer(char marker, uint8_t final, const csi_params& p,
                         std::vector<key_event>& keys);
    // False where the sequence is a key by its number (numbered_key).
    bool legacy_key(uint8_t final, const csi_params& p, std::vector<key_event>& keys);
    void numbered_key(uint8_t final, const csi_params& p, std::vector<key_event>& keys);
    void typed_code_point(uint32_t code_point, std::vector<key_event>& keys);
    void typed_bytes(const uint8_t* bytes, uint8_t length, std::vector<key_event>& keys);
    void mouse_byte(uint8_t byte, std::vector<key_event>& keys);
    void to_ground() { state_ = input_state::ground; }

    uint64_t escape_timeout_us_;  // how long a sequence's start waits for the rest
    input_state state_ = input_state::ground;
    uint64_t sequence_start_us_ = 0;  // when the sequence in progress began
    char params_[48] = {};            // the parameter and intermediate bytes of a CSI or SS3
    uint8_t param_length_ = 0;
    uint8_t utf8_bytes_[4] = {};  // the UTF-8 character being collected
    uint8_t utf8_length_ = 0;     // its bytes so far
    uint8_t utf8_expected_ = 0;   // the bytes its first byte says it takes
    uint32_t reads_ = 0;        // calls of feed so far: one per read from the terminal
    uint32_t escape_read_ = 0;  // the read that brought the last ESC
    uint8_t mouse_button_ = 0;  // the first byte of an X10 mouse report
    uint8_t mouse_left_ = 0;    // its bytes still to come
    static constexpr uint8_t MOUSE_X10_BYTES = 3;
    bool kitty_active_ = false;
    terminal_answers answers_;
};
