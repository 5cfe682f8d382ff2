// The keyboard BIOS: the keyboard interrupt (INT 09h) with the intercept it
// calls through vector 15h, the ring of key words in the BIOS data area, the
// INT 16h services, DOS's direct console input, and the event wait of
// INT 15h AH=83h.
#include "platform/keyboard.h"

#include <algorithm>
#include <vector>

#include "platform/dos.h"
#include "platform/pc/costs.h"
#include "platform/pc/machine.h"

namespace pc {

namespace {

constexpr uint16_t RING_START = 0x1E;
constexpr uint16_t RING_END = 0x3E;
constexpr uint8_t LAST_BIOS_SCAN = 0x58;  // F12: the last key of the AT BIOS's tables

// Shift and lock keys: they change the BIOS's shift state and put no key word
// into the buffer. `bit` is the bit in the shift flags at 0040:0017h.
struct shift_key {
    uint8_t scan;
    uint8_t bit;
    bool toggles;      // a lock key: a press flips the bit
    uint8_t held_bit;  // for a lock key: its "held" bit at 0040:0018h
};
constexpr shift_key SHIFT_KEYS[] = {
    {0x36, 0x01, false, 0},   {0x2A, 0x02, false, 0},   {0x1D, 0x04, false, 0},
    {0x38, 0x08, false, 0},   {0x46, 0x10, true, 0x10}, {0x45, 0x20, true, 0x20},
    {0x3A, 0x40, true, 0x40},
};
static_assert(std::size(SHIFT_KEYS) == 7);

const shift_key* find_shift_key(uint8_t scan) {
    for (const shift_key& key : SHIFT_KEYS)
        if (key.scan == scan) return &key;
    return nullptr;
}

void update_shift_state(const shift_key& key, bool release) {
    uint8_t flags = bda_byte(0x17);
    uint8_t held = bda_byte(0x18);
    if (!key.toggles) {
        flags = static_cast<uint8_t>(release ? flags & ~key.bit : flags | key.bit);
    } else if (release) {
        held = static_cast<uint8_t>(held & ~key.held_bit);
    } else if ((held & key.held_bit) == 0) {
        flags ^= key.bit;
        held |= key.held_bit;
    }
    set_bda_byte(0x17, flags);
    set_bda_byte(0x18, held);
}

uint16_t ring_next(uint16_t slot) {
    const uint16_t next = static_cast<uint16_t>(slot + 2);
    return next >= bda_word(BDA_KEYBOARD_END) ? bda_word(BDA_KEYBOARD_START) : next;
}

uint16_t take_key() {
    const uint16_t head = bda_word(BDA_KEYBOARD_HEAD);
    const uint16_t word = read_word(linear(SEG_BDA, head));
    set_bda_word(BDA_KEYBOARD_HEAD, ring_next(head));
    return word;
}

// The enhanced BIOS keeps gray keys apart in the buffer (E0h as the
// character, or E0h as the scan code of the keypad's Enter and slash);
// function 00h gives them as the ordinary keys, with 00h as the character.
uint16_t as_function_00h(uint16_t word) {
    const uint8_t scan = static_cast<uint8_t>(word >> 8);
    const uint8_t ch = static_cast<uint8_t>(word);
    if (ch == 0xE0 && scan != 0) return static_cast<uint16_t>(scan << 8);
    if (scan == 0xE0) {
        const uint8_t real_scan = (ch == 0x0D || ch == 0x0A) ? 0x1C : ch == 0x2F ? 0x35 : 0xE0;
        return static_cast<uint16_t>(real_scan << 8 | ch);
    }
    return word;
}

// What the BIOS does with a code after the intercept has seen it.
void bios_handle_code(uint8_t code, const key_code& sent) {
    keyboard_state& k = machine.keyboard;
    if (code == 0xE0 || code == 0xE1) {
        k.prefix_e0 = code == 0xE0;
        return;
    }
    const bool extended = k.prefix_e0;
    k.prefix_e0 = false;
    const bool release = (code & 0x80) != 0;
    const uint8_t scan = code & 0x7F;
    const bool as_sent = code == sent.code;
    if (as_sent && sent.word_given) {
        if (!release) buffer_key(sent.word);
        return;
    }
    // E0h 2Ah / E0h 36h are the shifts the keyboard fakes around gray keys.
    if (extended && (scan == 0x2A || scan == 0x36)) return;
    if (const shift_key* key = find_shift_key(scan)) {
        update_shift_state(*key, release);
        return;
    }
    if (release || scan == 0 || scan > LAST_BIOS_SCAN) return;
    uint16_t word = as_sent ? sent.word : static_cast<uint16_t>(scan << 8);
    if (extended) {
        word = (word & 0xFF) != 0 ? static_cast<uint16_t>(0xE000 | (word & 0xFF))
                                  : static_cast<uint16_t>((word & 0xFF00) | 0xE0);
    }
    buffer_key(word);
}

// Offsets in the IVT for the program's INT 15h handlers, one per handler seen.
std::vector<int15_handler> handlers_seen;

uint16_t program_offset_of(int15_handler handler) {
    auto found = std::find(handlers_seen.begin(), handlers_seen.end(), handler);
    if (found == handlers_seen.end()) found = handlers_seen.insert(handlers_seen.end(), handler);
    return static_cast<uint16_t>(0x0100 + 0x10 * (found - handlers_seen.begin()));
}

}  // namespace

// The BIOS's wait inside INT 16h AH=00h: interrupts are on while it idles.
uint16_t wait_and_take_key() {
    while (keys_buffered() == 0) {
        if (keyboard_silent()) end_run(pc_end::waiting, -1);
        check_settled();
        halt_until_next_interrupt(true);
    }
    return as_function_00h(take_key());
}

void bios_int15(int15_regs&) {}

bool buffer_key(uint16_t word) {
    const uint16_t tail = bda_word(BDA_KEYBOARD_TAIL);
    const uint16_t next = ring_next(tail);
    if (next == bda_word(BDA_KEYBOARD_HEAD)) {
        ++machine.video.bells;  // the BIOS beeps and drops the key
        return false;
    }
    write_word(linear(SEG_BDA, tail), word);
    set_bda_word(BDA_KEYBOARD_TAIL, next);
    return true;
}

uint16_t keys_buffered() {
    const int head = bda_word(BDA_KEYBOARD_HEAD);
    const int tail = bda_word(BDA_KEYBOARD_TAIL);
    const int size = bda_word(BDA_KEYBOARD_END) - bda_word(BDA_KEYBOARD_START);
    if (size <= 0) return 0;
    return static_cast<uint16_t>(((tail - head) % size + size) % size / 2);
}

void keyboard_interrupt(const key_code& sent) {
    keyboard_state& k = machine.keyboard;
    if (sent.stuffed) {
        buffer_key(sent.word);
        return;
    }
    uint8_t code = sent.code;
    if (k.intercept_supported) {
        if (k.vector15 == nullptr) {
            fault("the keyboard interrupt called INT 15h through a null vector");
            return;
        }
        int15_regs regs{0x4F, code, true};
        k.vector15(regs);
        if (!regs.carry) return;  // the handler took the code
        code = regs.al;
    }
    bios_handle_code(code, sent);
}

void start_keyboard(const pc_config& config) {
    keyboard_state& k = machine.keyboard;
    std::vector<pc_key_event> events = config.keys;
    std::stable_sort(
        events.begin(), events.end(),
        [](const pc_key_event& a, const pc_key_event& b) { return a.at_us < b.at_us; });
    for (const pc_key_event& e : events) {
        const nanoseconds at = e.at_us * US;
        if (e.stuffed) {
            const uint16_t word = static_cast<uint16_t>(e.word >= 0 ? e.word : e.scan << 8 | e.ch);
            k.script.push_back(key_code{at, 0, word, true, false, true});
            continue;
        }
        if (e.extended) k.script.push_back(key_code{at, 0xE0, 0, false, true, false});
        const uint8_t code = static_cast<uint8_t>(e.scan | (e.release ? 0x80 : 0));
        const bool given = e.word >= 0;
        const uint16_t word =
            given ? static_cast<uint16_t>(e.word) : static_cast<uint16_t>(e.scan << 8 | e.ch);
        k.script.push_back(key_code{at, code, word, given, e.extended, false});
    }
    k.intercept_supported = config.intercept_supported;
    k.typematic_delay = config.typematic_delay_us * US;
    k.typematic_rate = config.typematic_rate_us * US;
    k.vector15 = bios_int15;
    set_bda_word(BDA_KEYBOARD_HEAD, RING_START);
    set_bda_word(BDA_KEYBOARD_TAIL, RING_START);
    set_bda_word(BDA_KEYBOARD_START, RING_START);
    set_bda_word(BDA_KEYBOARD_END, RING_END);
    set_bda_byte(0x96, 0x10);  // an enhanced (101/102-key) keyboard is installed
}

}  // namespace pc

using namespace pc;

bool key_waiting() {
    service(cost::KEY_POLL);
    if (keys_buffered() != 0) return true;
    check_settled();
    return false;
}

uint16_t read_key() {
    service(cost::KEY_READ);
    return wait_and_take_key();
}

uint8_t console_read_char() {
    service(cost::DOS_CALL + cost::KEY_READ);
    keyboard_state& k = machine.keyboard;
    if (k.scan_owed) {
        k.scan_owed = false;
        return k.pending_scan;
    }
    const uint16_t word = wait_and_take_key();
    const uint8_t ch = static_cast<uint8_t>(word);
    if (ch == 0) {
        k.scan_owed = true;
        k.pending_scan = static_cast<uint8_t>(word >> 8);
    }
    return ch;
}

int15_handler get_int15_handler() {
    instruction(cost::MEMORY_ACCESS);
    return machine.keyboard.vector15;
}

void set_int15_handler(int15_handler handler) {
    instruction(cost::BDA_ACCESS);
    machine.keyboard.vector15 = handler;
    if (handler == bios_int15) {
        set_vector(0x15, SEG_BIOS, BIOS_INT15_OFFSET);
    } else {
        set_vector(0x15, SEG_PROGRAM_CODE, program_offset_of(handler));
    }
}

int event_wait_start(uint32_t microseconds, volatile uint8_t* flag) {
    service(cost::TIMER_CALL);
    event_wait_state& wait = machine.event_wait;
    if (wait.running) return 1;
    if (flag == nullptr) fault("event wait started with a null flag (it would write 0000:0000)");
    wait.running = true;
    wait.flag = flag;
    wait.ends_at = event_wait_deadline(machine.now, microseconds);
    set_bda_byte(0xA0, 0x01);
    return 0;
}

void event_wait_cancel() {
    service(cost::TIMER_CALL);
    machine.event_wait.running = false;
    machine.event_wait.flag = nullptr;
    set_bda_byte(0xA0, 0);
}
