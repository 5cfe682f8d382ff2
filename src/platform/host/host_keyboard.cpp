// The keyboard on the host: the BIOS buffer and the intercept fed from the
// terminal's keys, the event wait, and polling that never spins a core.
//
// Each key the decoder delivers is handled as the PC's keyboard interrupt
// would: its make code (after E0h for the gray keys) goes through the
// intercept, then its key word into the ring in the data area; a release
// sends the break code. While interrupts are disabled the keys wait.
//
// Releases. Where the terminal reports releases (the kitty keyboard
// protocol), they are real. Elsewhere a key's release is inferred:
//   - a key pressed once is taken to be let go at the first window scroll
//     after the program read its key word, so that a tap of Down moves
//     exactly one line; at the latest after FIRST_PRESS_HOLD_US;
//   - a press of the same key soon after the last (the terminal's typematic
//     repeat) makes the key held, until the repeats stop for a little longer
//     than their interval.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/host/host_input.h"
#include "platform/host/host_machine.h"
#include "platform/keyboard.h"

namespace {

constexpr uint8_t INT15_KEYBOARD_INTERCEPT = 0x4F;
constexpr uint8_t CODE_EXTENDED_PREFIX = 0xE0;
constexpr uint8_t CODE_RELEASE = 0x80;
constexpr uint8_t EVENT_WAIT_ENDED = 0x80;

// A press of the same key sooner than this after its last one is a repeat.
constexpr uint64_t REPEAT_GAP_MOST_US = 110000;
// A key pressed once is let go after this at the latest.
constexpr uint64_t FIRST_PRESS_HOLD_US = 400000;
// A repeating key is let go when no repeat came for twice the interval and
// a little more, within these bounds.
constexpr uint64_t REPEAT_SILENCE_LEAST_US = 40000;
constexpr uint64_t REPEAT_SILENCE_MOST_US = 200000;
// A key whose release the terminal reports, but which sends neither repeats
// nor its release for this long, is let go (the terminal lost focus).
constexpr uint64_t REPORTED_SILENCE_US = 1000000;
// A key poll looks at the terminal at most this often while the program works.
constexpr uint64_t LOOK_INTERVAL_US = 2000;
constexpr uint32_t POLLS_PER_CLOCK_LOOK = 64;
// Polls in a row with the same work between them: the program only waits.
constexpr uint32_t IDLE_POLLS_BEFORE_SLEEP = 16;
// Such a poll sleeps at most this long, should the loop be doing work after all.
constexpr uint64_t IDLE_SLEEP_MOST_US = 1000000;
// The screen is brought up to date this often while the program works.
constexpr uint64_t FRAME_US = 16667;
// A halt sleeps at most this long: the timer's tick of the host.
constexpr uint64_t HALT_MOST_US = 4000;
// Keys that came faster than the program takes them wait, up to this many.
constexpr size_t WAITING_KEYS_MOST = 4096;

enum class hold_stage : uint8_t {
    pressed,    // pressed once; its key word not read yet
    read,       // pressed once; the program has read its key word
    repeating,  // the terminal repeats it
    reported,   // the terminal will report its release
    let_go,     // taken to be let go; a press soon after is its repeat
};

struct held_key {
    uint8_t scan;       // make code without the release bit
    bool extended;      // gray key
    uint16_t key_word;  // what its last press put into the buffer
    hold_stage stage;
    uint64_t last_event_us;
    uint64_t release_at_us;  // taken to be let go then
};

struct timed_key {
    key_event key;
    uint64_t at_us;  // when it came from the terminal
};

void bios_int15(int15_regs&) {}

struct keyboard_rec {
    input_decoder decoder;
    std::vector<timed_key> waiting;  // decoded keys not yet through the keyboard interrupt
    std::vector<held_key> held;      // keys down now
    int15_handler int15 = bios_int15;
    bool console_scan_pending = false;  // console_read_char owes the scan code of an extended key
    uint8_t console_scan = 0;
    // The event wait.
    bool wait_running = false;
    uint64_t wait_end_us = 0;
    volatile uint8_t* wait_flag = nullptr;
    // Polling.
    uint32_t work_seen = 0;   // the work's fingerprint between the last two polls
    uint32_t idle_polls = 0;  // polls in a row with the same work between
    uint32_t polls_since_clock = 0;
    uint64_t last_look_us = 0;
    uint64_t last_frame_us = 0;
};
keyboard_rec keyboard;

// ---- The ring in the data area ------------------------------------------------------

uint16_t ring_next(uint16_t at) {
    at = static_cast<uint16_t>(at + 2);
    return at >= bios_data_word(BDA_KEYBOARD_END) ? bios_data_word(BDA_KEYBOARD_START) : at;
}

bool ring_empty() {
    return bios_data_word(BDA_KEYBOARD_HEAD) == bios_data_word(BDA_KEYBOARD_TAIL);
}

// A key that finds the ring full is dropped.
void ring_put(uint16_t key_word) {
    uint16_t tail = bios_data_word(BDA_KEYBOARD_TAIL);
    uint16_t next = ring_next(tail);
    if (next == bios_data_word(BDA_KEYBOARD_HEAD)) return;
    set_bios_data_word(tail, key_word);
    set_bios_data_word(BDA_KEYBOARD_TAIL, next);
}

uint16_t ring_take() {
    uint16_t head = bios_data_word(BDA_KEYBOARD_HEAD);
    uint16_t key_word = bios_data_word(head);
    set_bios_data_word(BDA_KEYBOARD_HEAD, ring_next(head));
    return key_word;
}

bool ring_holds(uint16_t key_word) {
    for (uint16_t at = bios_data_word(BDA_KEYBOARD_HEAD); at != bios_data_word(BDA_KEYBOARD_TAIL);
         at = ring_next(at)) {
        if (bios_data_word(at) == key_word) return true;
    }
    return false;
}

// ---- The keyboard interrupt --------------------------------------------------------

// One code through the intercept; true when the BIOS is to handle it.
bool intercept(uint8_t code) {
    int15_regs regs{INT15_KEYBOARD_INTERCEPT, code, true};
    keyboard.int15(regs);
    return regs.carry;
}

bool send_codes(uint8_t scan, bool extended, bool release) {
    if (extended) intercept(CODE_EXTENDED_PREFIX);
    return intercept(static_cast<uint8_t>(scan | (release ? CODE_RELEASE : 0)));
}

held_key* find_held(uint8_t scan, bool extended) {
    for (held_key& h : keyboard.held) {
        if (h.scan == scan && h.extended == extended) return &h;
    }
    return nullptr;
}

void forget_held(const held_key& h) {
    keyboard.held.erase(keyboard.held.begin() + (&h - keyboard.held.data()));
}

// An inferred release: the entry stays a while, so that the terminal's next
// repeat of the key is known for one.
void release_held(held_key& h) {
    h.stage = hold_stage::let_go;
    h.release_at_us = 0;
    send_codes(h.scan, h.extended, true);
}

bool is_down(const held_key& h) {
    return h.stage != hold_stage::let_go;
}

uint64_t repeat_silence(uint64_t interval_us) {
    return std::clamp<uint64_t>(2 * interval_us + 10000, REPEAT_SILENCE_LEAST_US,
                                REPEAT_SILENCE_MOST_US);
}

// Keeps the table of held keys for a press or repeat; returns the entry.
held_key& hold(const key_event& key, uint64_t now_us) {
    held_key* h = find_held(key.scan, key.extended);
    if (key.reported) {
        if (h == nullptr) {
            keyboard.held.push_back(
                held_key{key.scan, key.extended, 0, hold_stage::reported, 0, 0});
            h = &keyboard.held.back();
        }
        h->stage = hold_stage::reported;
        h->release_at_us = now_us + REPORTED_SILENCE_US;
    } else if (h != nullptr && h->stage != hold_stage::reported &&
               now_us - h->last_event_us <= REPEAT_GAP_MOST_US) {
        h->stage = hold_stage::repeating;
        h->release_at_us = now_us + repeat_silence(now_us - h->last_event_us);
    } else {
        if (h != nullptr && is_down(*h)) release_held(*h);
        if (h != nullptr) forget_held(*h);
        keyboard.held.push_back(held_key{key.scan, key.extended, 0, hold_stage::pressed, 0,
                                         now_us + FIRST_PRESS_HOLD_US});
        h = &keyboard.held.back();
    }
    h->key_word = key.key_word;
    h->last_event_us = now_us;
    return *h;
}

void keyboard_interrupt(const key_event& key, uint64_t now_us) {
    if (key.scan == 0) {  // typed text: no keyboard codes
        if (key.key_word != 0) ring_put(key.key_word);
        return;
    }
    if (key.action == key_action::release) {
        held_key* h = find_held(key.scan, key.extended);
        if (h != nullptr) forget_held(*h);
        send_codes(key.scan, key.extended, true);
        return;
    }
    hold(key, now_us);
    bool to_bios = send_codes(key.scan, key.extended, false);
    if (to_bios && key.key_word != 0) ring_put(key.key_word);
}

bool ring_full() {
    return ring_next(bios_data_word(BDA_KEYBOARD_TAIL)) == bios_data_word(BDA_KEYBOARD_HEAD);
}

// Keys go through the keyboard interrupt in the order they came, each once
// the ring has room for it: a burst (pasted text, a fast script) waits here
// rather than being dropped by the full ring.
void deliver_waiting() {
    if (!interrupts_are_enabled()) return;
    size_t delivered = 0;
    while (delivered < keyboard.waiting.size()) {
        const timed_key& k = keyboard.waiting[delivered];
        if (k.key.action != key_action::release && k.key.key_word != 0 && ring_full()) break;
        timed_key key = k;
        ++delivered;
        keyboard_interrupt(key.key, key.at_us);
    }
    keyboard.waiting.erase(keyboard.waiting.begin(),
                           keyboard.waiting.begin() + static_cast<ptrdiff_t>(delivered));
}

void queue_keys(const std::vector<key_event>& keys, uint64_t now_us) {
    for (const key_event& k : keys) {
        if (keyboard.waiting.size() < WAITING_KEYS_MOST)
            keyboard.waiting.push_back(timed_key{k, now_us});
    }
    deliver_waiting();
}

// ---- Polling ------------------------------------------------------------------------

// While the program works: a look at the terminal now and then, and the
// screen at the frame rate.
void look_if_due() {
    uint64_t now = host_now_us();
    if (now - keyboard.last_look_us >= LOOK_INTERVAL_US) {
        keyboard.last_look_us = now;
        terminal_poll();
    }
    if (now - keyboard.last_frame_us >= FRAME_US) {
        keyboard.last_frame_us = now;
        terminal_flush_screen();
    }
}

}  // namespace

// ---- The machine's side ------------------------------------------------------------------

void keyboard_start(display_charset charset) {
    keyboard.decoder = input_decoder(charset);
    keyboard.waiting.clear();
    keyboard.held.clear();
    keyboard.int15 = bios_int15;
    keyboard.console_scan_pending = false;
    keyboard.wait_running = false;
    keyboard.wait_flag = nullptr;
    keyboard.idle_polls = 0;
}

void keyboard_input(const uint8_t* bytes, size_t count, uint64_t now_us) {
    std::vector<key_event> keys;
    keyboard.decoder.feed(bytes, count, now_us, keys);
    queue_keys(keys, now_us);
}

void keyboard_put_key(uint16_t key_word) {
    if (!ring_holds(key_word)) ring_put(key_word);
}

uint64_t keyboard_deadline_us() {
    uint64_t deadline = keyboard.decoder.deadline_us();
    auto sooner = [&deadline](uint64_t t) {
        if (t != 0 && (deadline == 0 || t < deadline)) deadline = t;
    };
    for (const held_key& h : keyboard.held) {
        if (is_down(h)) sooner(h.release_at_us);
    }
    if (keyboard.wait_running) sooner(keyboard.wait_end_us);
    return deadline;
}

void keyboard_expire(uint64_t now_us) {
    std::vector<key_event> keys;
    keyboard.decoder.expire(now_us, keys);
    queue_keys(keys, now_us);
    if (interrupts_are_enabled()) {
        for (size_t i = keyboard.held.size(); i-- > 0;) {
            held_key& h = keyboard.held[i];
            if (is_down(h) && h.release_at_us <= now_us) {
                release_held(h);
            } else if (!is_down(h) && now_us - h.last_event_us > REPEAT_GAP_MOST_US) {
                forget_held(h);
            }
        }
    }
    if (keyboard.wait_running && now_us >= keyboard.wait_end_us) {
        keyboard.wait_running = false;
        *keyboard.wait_flag = static_cast<uint8_t>(*keyboard.wait_flag | EVENT_WAIT_ENDED);
    }
}

void keyboard_deliver_pending() {
    deliver_waiting();
}

void keyboard_after_scroll() {
    for (size_t i = keyboard.held.size(); i-- > 0;) {
        if (keyboard.held[i].stage == hold_stage::read) release_held(keyboard.held[i]);
    }
}

bool keyboard_kitty_active() {
    return keyboard.decoder.kitty_active();
}

bool keyboard_sequence_pending() {
    return keyboard.decoder.state() != input_state::ground;
}

// ---- INT 16h -----------------------------------------------------------------------------

bool key_waiting() {
    // Called between every two lines a long command handles: keys wait in the
    // queue only when they came faster than the ring takes them.
    if (!keyboard.waiting.empty()) deliver_waiting();
    if (!ring_empty()) {
        keyboard.idle_polls = 0;
        return true;
    }
    uint32_t work = host_work_print;
    host_work_print = 0;
    if (work != keyboard.work_seen) {
        keyboard.work_seen = work;
        keyboard.idle_polls = 0;
        if (++keyboard.polls_since_clock >= POLLS_PER_CLOCK_LOOK) {
            keyboard.polls_since_clock = 0;
            look_if_due();
        }
    } else if (++keyboard.idle_polls >= IDLE_POLLS_BEFORE_SLEEP) {
        // The same again and again since the last look: the program waits
        // for a key, a held key's release or the end of an event wait.
        keyboard.idle_polls = 0;
        terminal_wait_for_key(host_now_us() + IDLE_SLEEP_MOST_US);
    }
    return !ring_empty();
}

uint16_t read_key() {
    deliver_waiting();
    while (ring_empty()) terminal_wait_for_key(0);
    uint16_t key_word = ring_take();
    deliver_waiting();
    for (held_key& h : keyboard.held) {
        if (h.stage == hold_stage::pressed && h.key_word == key_word) {
            h.stage = hold_stage::read;
            break;
        }
    }
    return key_word;
}

uint8_t console_read_char() {
    if (keyboard.console_scan_pending) {
        keyboard.console_scan_pending = false;
        return keyboard.console_scan;
    }
    uint16_t key_word = read_key();
    auto ch = static_cast<uint8_t>(key_word);
    if (ch == 0) {
        keyboard.console_scan_pending = true;
        keyboard.console_scan = static_cast<uint8_t>(key_word >> 8);
    }
    return ch;
}

// ---- INT 15h --------------------------------------------------------------------------------

int15_handler get_int15_handler() {
    return keyboard.int15;
}

void set_int15_handler(int15_handler handler) {
    disable_interrupts();
    keyboard.int15 = handler;
    enable_interrupts();
}

int event_wait_start(uint32_t microseconds, volatile uint8_t* flag) {
    uint64_t now = host_now_us();
    keyboard_expire(now);
    if (keyboard.wait_running) return 1;
    keyboard.wait_running = true;
    keyboard.wait_end_us = now + microseconds;
    keyboard.wait_flag = flag;
    return 0;
}

void event_wait_cancel() {
    keyboard.wait_running = false;
}

// ---- HLT ----------------------------------------------------------------------------------------

// Sleeps until something could have changed behind the program: a key or
// another byte from the terminal, a signal, the end of the event wait or a
// held key's inferred release (the keyboard's deadline), and at the latest
// after a short tick. The screen is shown first, as at every wait.
void wait_for_interrupt() {
    terminal_wait(host_now_us() + HALT_MOST_US);
}
