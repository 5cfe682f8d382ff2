// The keyboard on the host: the BIOS buffer and the intercept fed from the
// terminal's keys, the event wait, and polling that never spins a core.
//
// Each key the decoder delivers is handled as the PC's keyboard interrupt
// would: its make code (after E0h for the gray keys) goes through the
// intercept, then its key word into the ring in the data area; a release
// sends the break code. While interrupts are disabled the keys wait.
//
// Releases. Where the terminal reports releases (the kitty keyboard
// protocol), they are real; a release that comes before the program has
// read its key's word waits, as an inferred one does, until the first
// scroll after the read, so that a tap over before its command runs still
// moves one line. Elsewhere a key's release is inferred:
//   - a key pressed once is taken to be let go at the first window scroll
//     after the program read its key word, so that a tap of Down moves
//     exactly one line; at the latest after FIRST_PRESS_HOLD_US;
//   - presses of the same key at the terminal's typematic pace make the key
//     held, until the repeats stop for a little longer than their interval.
//     A keyboard's first repeat comes after its repeat delay, and the
//     repeats after it come at a steady interval: two presses alike in
//     their spacing after a gap as long as a repeat delay begin a hold.
//     Quick taps, which come without that delay, stay taps;
//   - a tap (a notch of the wheel) is never held: it is let go as a key
//     pressed once is, or when the program asks for its next key, and the
//     keys behind it wait until the program asks for them, so that each tap
//     moves exactly one line even when they come faster than repeats.
// The event loop keeps the timer of the next inferred release and the end
// of the event wait, and calls back when one comes due.
//
// Polling never spins a core and never sleeps: a key poll only looks at the
// terminal now and then (events_look_if_due). A program that waits halts
// (wait_for_interrupt) or reads a key, and those sleep in the event loop.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/host/host_events.h"
#include "platform/host/host_input.h"
#include "platform/host/host_machine.h"
#include "platform/keyboard.h"

namespace {

constexpr uint8_t INT15_KEYBOARD_INTERCEPT = 0x4F;
constexpr uint8_t CODE_EXTENDED_PREFIX = 0xE0;
constexpr uint8_t CODE_RELEASE = 0x80;
constexpr uint8_t EVENT_WAIT_ENDED = 0x80;

// Repeats come at least this often (5 per second, and a little slack).
constexpr uint64_t REPEAT_GAP_MOST_US = 230000;
// A keyboard's first repeat comes no sooner than this after the press, and
// no later than the most (a keyboard's longest repeat delay).
constexpr uint64_t REPEAT_DELAY_LEAST_US = 200000;
constexpr uint64_t REPEAT_DELAY_MOST_US = 1000000;
// Two gaps between repeats differ by at most a 32nd, or this much: a
// keyboard's repeats are steadier than a hand's taps.
constexpr uint64_t REPEAT_JITTER_MOST_US = 3000;
// A key pressed once is let go after this at the latest.
constexpr uint64_t FIRST_PRESS_HOLD_US = 400000;
// A repeating key is let go when no repeat came for its interval and a
// quarter, and this much more.
constexpr uint64_t REPEAT_SILENCE_SLACK_US = 10000;
// A key whose release the terminal reports, but which sends neither repeats
// nor its release for this long, is let go (the terminal lost focus).
constexpr uint64_t REPORTED_SILENCE_US = 1000000;
// A halt sleeps at most this long: the host's timer tick, which no loop
// needs (every change a program halts for is announced by an event), but
// which makes sure that a halt for something else still ends.
constexpr uint64_t HALT_MOST_US = 1000000;
// Keys that came faster than the program takes them wait, up to this many.
constexpr size_t WAITING_KEYS_MOST = 4096;

enum class hold_stage : uint8_t {
    pressed,    // pressed once; its key word not read yet
    read,       // pressed once; the program has read its key word
    repeating,  // the terminal repeats it
    reported,   // the terminal will report its release
    let_go,     // taken to be let go; a press soon after is its repeat (kept until the next)
};

struct held_key {
    uint8_t scan = 0;       // make code without the release bit
    bool extended = false;  // gray key
    bool tap = false;       // let go by itself; the keys behind it wait
    uint16_t key_word = 0;  // what its last press put into the buffer
    hold_stage stage = hold_stage::pressed;
    uint64_t last_event_us = 0;
    uint64_t release_at_us = 0;  // taken to be let go then
    // The gaps before the last press and before the one before it; 0: none.
    uint64_t gap_last_us = 0;
    uint64_t gap_before_us = 0;
    bool word_read = false;  // reported: the program has read a key word of this press
};

struct timed_key {
    key_event key;
    uint64_t at_us;  // when it came from the terminal
};

void bios_int15(int15_regs&) {}

struct keyboard_rec {
    std::vector<timed_key> waiting;  // decoded keys not yet through the keyboard interrupt
    std::vector<held_key> held;      // keys down now
    int15_handler int15 = bios_int15;
    // A tap was let go and the program has not asked for a key since: the
    // keys behind it wait, lest a scroll still running take them for a hold.
    bool tap_ended = false;
    bool console_scan_pending = false;  // console_read_char owes the scan code of an extended key
    uint8_t console_scan = 0;
    // The event wait.
    bool wait_running = false;
    volatile uint8_t* wait_flag = nullptr;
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
    if (h.tap) keyboard.tap_ended = true;
    h.stage = hold_stage::let_go;
    h.release_at_us = 0;
    send_codes(h.scan, h.extended, true);
}

bool is_down(const held_key& h) {
    return h.stage != hold_stage::let_go;
}

// The event loop's timer is set to the next inferred release.
void set_release_timer() {
    uint64_t next = 0;
    for (const held_key& h : keyboard.held) {
        if (is_down(h) && h.release_at_us != 0 && (next == 0 || h.release_at_us < next))
            next = h.release_at_us;
    }
    events_set_timer(event_timer::key_release, next);
}

// The inferred releases due at now_us.
void release_due(uint64_t now_us) {
    for (held_key& h : keyboard.held) {
        if (is_down(h) && h.release_at_us <= now_us) release_held(h);
    }
}

uint64_t repeat_silence(uint64_t interval_us) {
    return interval_us + interval_us / 4 + REPEAT_SILENCE_SLACK_US;
}

bool gaps_alike(uint64_t a, uint64_t b) {
    uint64_t difference = a > b ? a - b : b - a;
    return difference <= std::max(b / 32, REPEAT_JITTER_MOST_US);
}

// Whether a press `gap` after the key's last one is its terminal's repeat.
bool is_repeat(const held_key& h, uint64_t gap) {
    if (gap > REPEAT_GAP_MOST_US) return false;
    if (h.stage == hold_stage::repeating) return true;
    return h.gap_before_us >= REPEAT_DELAY_LEAST_US && h.gap_before_us <= REPEAT_DELAY_MOST_US &&
           gaps_alike(gap, h.gap_last_us);
}

// Keeps the table of held keys for a press or repeat; returns the entry.
held_key& hold(const key_event& key, uint64_t now_us) {
    held_key* h = find_held(key.scan, key.extended);
    if (key.reported) {
        if (h == nullptr) {
            keyboard.held.push_back(held_key{
                .scan = key.scan, .extended = key.extended, .stage = hold_stage::reported});
            h = &keyboard.held.back();
        }
        if (key.action == key_action::press) {  // a new press, not a repeat
            h->tap = false;
            h->word_read = false;
        }
        h->stage = hold_stage::reported;
        h->release_at_us = now_us + REPORTED_SILENCE_US;
    } else if (h != nullptr && h->stage != hold_stage::reported && h->last_event_us != 0 &&
               key.action != key_action::tap && !h->tap && is_repeat(*h, now_us - h->last_event_us)) {
        h->stage = hold_stage::repeating;
        h->release_at_us = now_us + repeat_silence(now_us - h->last_event_us);
    } else {
        uint64_t gap_last = 0, gap_before = 0;
        if (h != nullptr) {
            gap_last = h->last_event_us != 0 ? now_us - h->last_event_us : 0;
            gap_before = h->gap_last_us;
            if (is_down(*h)) release_held(*h);
            forget_held(*h);
        }
        keyboard.held.push_back(held_key{.scan = key.scan,
                                         .extended = key.extended,
                                         .tap = key.action == key_action::tap,
                                         .stage = hold_stage::pressed,
                                         .release_at_us = now_us + FIRST_PRESS_HOLD_US,
                                         .gap_last_us = gap_last,
                                         .gap_before_us = gap_before});
        h = &keyboard.held.back();
    }
    h->key_word = key.key_word;
    h->last_event_us = now_us;
    // A terminal repeats the key pressed last only: the presses of any
    // other key that come after this one begin their spacing afresh, and
    // none of them continues a hold (0: no spacing known).
    if (!key.reported) {
        for (held_key& other : keyboard.held) {
            if (&other == h || other.stage == hold_stage::reported) continue;
            other.last_event_us = 0;
            other.gap_last_us = 0;
            other.gap_before_us = 0;
        }
    }
    return *h;
}

void keyboard_interrupt(const key_event& key, uint64_t now_us) {
    if (key.scan == 0) {  // typed text: no keyboard codes
        if (key.key_word != 0) ring_put(key.key_word);
        return;
    }
    if (key.action == key_action::release) {
        held_key* h = find_held(key.scan, key.extended);
        if (h != nullptr && h->stage == hold_stage::reported && !h->word_read &&
            h->key_word != 0 && ring_holds(h->key_word)) {
            // Let go before its key word was read: let go as a tap is.
            h->stage = hold_stage::pressed;
            h->tap = true;
            h->release_at_us = now_us + FIRST_PRESS_HOLD_US;
            return;
        }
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

bool tap_down() {
    for (const held_key& h : keyboard.held) {
        if (h.tap && is_down(h)) return true;
    }
    return false;
}

// The program asks for a key: a tap whose key word it read is done.
void program_asks() {
    for (held_key& h : keyboard.held) {
        if (h.tap && h.stage == hold_stage::read) release_held(h);
    }
    keyboard.tap_ended = false;
}

// Keys go through the keyboard interrupt in the order they came, each once
// the ring has room for it: a burst (pasted text, a fast script) waits here
// rather than being dropped by the full ring. Keys behind a tap wait until
// it is let go and the program asks for a key.
void deliver_waiting() {
    if (!interrupts_are_enabled()) return;
    size_t delivered = 0;
    while (delivered < keyboard.waiting.size() && !keyboard.tap_ended && !tap_down()) {
        const timed_key& k = keyboard.waiting[delivered];
        if (k.key.action != key_action::release && k.key.key_word != 0 && ring_full()) break;
        timed_key key = k;
        ++delivered;
        keyboard_interrupt(key.key, key.at_us);
    }
    keyboard.waiting.erase(keyboard.waiting.begin(),
                           keyboard.waiting.begin() + static_cast<ptrdiff_t>(delivered));
    if (delivered > 0) set_release_timer();
}

}  // namespace

// ---- The machine's side ------------------------------------------------------------------

void keyboard_start() {
    keyboard.waiting.clear();
    keyboard.held.clear();
    keyboard.int15 = bios_int15;
    keyboard.tap_ended = false;
    keyboard.console_scan_pending = false;
    keyboard.wait_running = false;
    keyboard.wait_flag = nullptr;
}

// Keys come as the keyboard's interrupt: while interrupts are disabled they
// wait, and go through the intercept once interrupts are enabled again.
void keyboard_keys_arrived(const key_event* keys, size_t count, uint64_t now_us) {
    for (size_t i = 0; i < count; ++i) {
        if (keyboard.waiting.size() < WAITING_KEYS_MOST)
            keyboard.waiting.push_back(timed_key{keys[i], now_us});
    }
    deliver_waiting();
}

void keyboard_timer_due(event_timer timer, uint64_t now_us) {
    if (timer == event_timer::key_release) {
        // A release is a code through the intercept too: it waits likewise.
        if (interrupts_are_enabled()) release_due(now_us);
        set_release_timer();
    } else if (keyboard.wait_running) {
        keyboard.wait_running = false;
        *keyboard.wait_flag = static_cast<uint8_t>(*keyboard.wait_flag | EVENT_WAIT_ENDED);
    }
}

// Releases still in the queue count: they have come.
bool keyboard_keys_down() {
    for (const held_key& h : keyboard.held) {
        if (!is_down(h)) continue;
        bool release_waits = std::any_of(
            keyboard.waiting.begin(), keyboard.waiting.end(), [&h](const timed_key& k) {
                return k.key.action == key_action::release && k.key.scan == h.scan &&
                       k.key.extended == h.extended;
            });
        if (!release_waits) return true;
    }
    return false;
}

void keyboard_put_key(uint16_t key_word) {
    if (!ring_holds(key_word)) ring_put(key_word);
}

void keyboard_deliver_pending() {
    deliver_waiting();
}

void keyboard_window_scrolled() {
    for (held_key& h : keyboard.held) {
        if (h.stage == hold_stage::read) release_held(h);
    }
    set_release_timer();
}

// ---- INT 16h -----------------------------------------------------------------------------

bool key_waiting() {
    // Called between every two lines a long command handles: keys wait in the
    // queue only when they came faster than the ring takes them.
    program_asks();
    if (!keyboard.waiting.empty()) deliver_waiting();
    if (!ring_empty()) return true;
    events_look_if_due();
    return !ring_empty();
}

uint16_t read_key() {
    program_asks();
    deliver_waiting();
    while (ring_empty()) {
        events_wait(wait_reason::key);
        program_asks();
    }
    uint16_t key_word = ring_take();
    deliver_waiting();
    for (held_key& h : keyboard.held) {
        if (h.key_word != key_word) continue;
        if (h.stage == hold_stage::reported) h.word_read = true;
        if (h.stage == hold_stage::pressed) {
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
    events_expire(now);  // a wait that has ended by now no longer runs
    if (keyboard.wait_running) return 1;
    keyboard.wait_running = true;
    keyboard.wait_flag = flag;
    events_set_timer(event_timer::event_wait, now + microseconds);
    return 0;
}

void event_wait_cancel() {
    keyboard.wait_running = false;
    events_set_timer(event_timer::event_wait, 0);
}

// ---- HLT ----------------------------------------------------------------------------------------

// Sleeps until something could have changed behind the program: a key or
// another byte from the terminal, a signal, the end of the event wait, a
// held key's inferred release or bytes from a pipe the program found
// waiting, and at the latest after the host's tick. The
// screen is shown first, as at every wait. Without an event wait running
// the program can only be waiting for the keyboard.
void wait_for_interrupt() {
    wait_reason reason = keyboard.wait_running ? wait_reason::interrupt : wait_reason::key;
    events_wait(reason, host_now_us() + HALT_MOST_US, dos_take_waiting_input_fd());
}
