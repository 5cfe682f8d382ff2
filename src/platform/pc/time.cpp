// Virtual time and the interrupts that come with it: key codes from the
// script and the keyboard's typematic repeat, the end of an event wait (the
// real-time clock's 1024 Hz interrupt), and the system timer's 18.2 Hz tick.
// Interrupts are delivered between services, never in the middle of one, and
// only one at a time.
#include <algorithm>
#include <string>

#include "platform/pc/costs.h"
#include "platform/pc/machine.h"

namespace pc {

namespace {

// While this is null, end_run throws pc_run_end instead; the handler a child process sets never
// returns.
pc_end_handler end_handler = nullptr;

constexpr uint64_t PIT_HZ = 1193182;
constexpr nanoseconds SECOND = 1000000000;
constexpr uint32_t MAX_FAULTS = 100;

// The moment of the system timer's tick k.
nanoseconds timer_tick_time(uint64_t k) {
    // Worked out from k rather than added up, so rounding does not build up: tick 1 falls at about
    // 54.925 ms. The product needs 128 bits, as 64 would overflow after some 281000 ticks, a
    // little over four hours.
    return static_cast<nanoseconds>(static_cast<unsigned __int128>(k) * 65536 * SECOND / PIT_HZ);
}

// The real-time clock's periodic interrupt j (1024 per second).
nanoseconds clock_tick_time(uint64_t j) {
    // One period is 976562.5 ns, so the half is kept until the division: interrupt 2 falls at
    // exactly 1953125 ns.
    return j * 1953125 / 2;
}
uint64_t first_clock_tick_after(nanoseconds t) {
    return t * 1024 / SECOND + 1;
}

// Looks only at the entry at next, so the script has to be in time order.
nanoseconds next_script_code() {
    const keyboard_state& k = machine.keyboard;
    return k.next < k.script.size() ? k.script[k.next].at : NEVER;
}

nanoseconds next_other_program() {
    return machine.next_other < machine.others.size()
               ? machine.others[machine.next_other].at_us * US
               : NEVER;
}

void run_other_program() {
    // The index moves on before the action runs, so an entry is carried out once.
    const pc_other_program& other = machine.others[machine.next_other++];
    switch (other.action) {
        case pc_other_action::write_screen:
            other_program_writes_screen(other.row, other.column, other.text);
            return;
        case pc_other_action::append_file:
        case pc_other_action::rewrite_file:
            other_program_writes_file(other.path, other.text,
                                      other.action == pc_other_action::append_file);
            return;
        case pc_other_action::resize_screen:
            screen_resized(other.columns, other.rows);
            return;
        case pc_other_action::ambiguous_answered:
            // For this action the columns field carries the number of cells an ambiguous character
            // takes, not a screen width.
            machine.dos.ambiguous_cells = static_cast<uint8_t>(other.columns);
            buffer_key(KEY_SCREEN_RESIZED);
            return;
    }
}

// A rate of 0 turns the repeat off. It must not reach deliver_repeat, where adding 0 would leave
// the repeat due for ever.
nanoseconds next_repeat() {
    const held_key& held = machine.keyboard.held;
    return held.active && machine.keyboard.typematic_rate != 0 ? held.next_repeat : NEVER;
}

nanoseconds event_wait_end() {
    return machine.event_wait.running ? machine.event_wait.ends_at : NEVER;
}

bool is_prefix(uint8_t code) {
    return code == 0xE0 || code == 0xE1;
}

// The keyboard remembers the last key pressed and repeats it while it is held.
void track_held_key(const key_code& code) {
    // The prefixes have bit 7 set and would otherwise pass for releases: E0h would look like the
    // release of 60h.
    if (code.stuffed || is_prefix(code.code)) return;
    held_key& held = machine.keyboard.held;
    // A release is the make code with bit 7 set, 9Eh for 1Eh. Releasing an earlier key leaves the
    // repeat of the last one running.
    if ((code.code & 0x80) == 0) {
        held.active = true;
        held.make = code;
        held.next_repeat = code.at + machine.keyboard.typematic_delay;
    } else if (held.active && (code.code & 0x7F) == held.make.code &&
               code.extended == held.make.extended) {
        held.active = false;
    }
}

void deliver_script_code() {
    keyboard_state& k = machine.keyboard;
    const key_code code = k.script[k.next++];
    track_held_key(code);
    keyboard_interrupt(code);
}

void deliver_repeat() {
    held_key& held = machine.keyboard.held;
    const key_code make = held.make;
    // Counts from the planned moment, not from now, so repeats that fell due during a long service
    // are all made up.
    held.next_repeat += machine.keyboard.typematic_rate;
    if (make.extended) keyboard_interrupt(key_code{make.at, 0xE0, 0, false, true, false});
    keyboard_interrupt(make);
}

void post_event_wait() {
    event_wait_state& wait = machine.event_wait;
    wait.running = false;
    set_bda_byte(0xA0, 0);
    // Only bit 7 is set; the flag's other bits stay as they are. The pointer is then dropped, so
    // nothing is written there after the wait.
    if (wait.flag != nullptr) *wait.flag = static_cast<uint8_t>(*wait.flag | 0x80);
    wait.flag = nullptr;
}

void timer_tick() {
    ++machine.timer_ticks;
    write_word(linear(SEG_BDA, 0x6C), static_cast<uint16_t>(machine.timer_ticks));
    write_word(linear(SEG_BDA, 0x6E), static_cast<uint16_t>(machine.timer_ticks >> 16));
    machine.next_timer_tick = timer_tick_time(machine.timer_ticks + 1);
}

void check_runaway() {
    if (machine.now >= machine.runaway_deadline) end_run(pc_end::ran_away, -1);
}

}  // namespace

// The timer always has a next tick, so this is never NEVER and a halt always has an end.
nanoseconds next_interrupt() {
    return std::min({next_script_code(), next_repeat(), event_wait_end(), machine.next_timer_tick,
                     next_other_program()});
}

void deliver_due_interrupts() {
    // A service called while an interrupt is being delivered moves time on but delivers nothing
    // itself; the loop already running picks up what fell due.
    if (machine.delivering > 0 || machine.ended) return;
    ++machine.delivering;
    for (;;) {
        // The times are read afresh each round, because a delivery can change them: a key release,
        // for one, stops the repeat.
        const nanoseconds script = next_script_code();
        const nanoseconds repeat = next_repeat();
        const nanoseconds wait = event_wait_end();
        const nanoseconds tick = machine.next_timer_tick;
        const nanoseconds other = next_other_program();
        const nanoseconds first = std::min({script, repeat, wait, tick, other});
        if (first > machine.now) break;
        // The order of these tests settles ties: another program first, then the script, the
        // repeat, the event wait and the timer tick.
        if (first == other) {
            run_other_program();
        } else if (first == script) {
            deliver_script_code();
        } else if (first == repeat) {
            deliver_repeat();
        } else if (first == wait) {
            post_event_wait();
        } else {
            timer_tick();
        }
    }
    --machine.delivering;
}

// Unlike instruction, this delivers even while the program has interrupts disabled.
void service(nanoseconds cost) {
    machine.now += cost;
    check_runaway();
    deliver_due_interrupts();
}

void instruction(nanoseconds cost) {
    machine.now += cost;
    check_runaway();
    // With interrupts disabled the due ones are not lost: their times stay in the past until the
    // next delivery.
    if (machine.interrupts_enabled) deliver_due_interrupts();
}

void halt_until_next_interrupt(bool interrupts_on) {
    if (!interrupts_on) end_run(pc_end::halted, -1);
    // Time moves by at least 1 ns, even when an interrupt is already due.
    machine.now = std::max(machine.now + 1, next_interrupt());
    check_runaway();
    deliver_due_interrupts();
}

// A resize to come puts a key word into the buffer too.
bool resize_to_come() {
    for (size_t i = machine.next_other; i < machine.others.size(); ++i) {
        if (machine.others[i].action == pc_other_action::resize_screen) return true;
    }
    return false;
}

// A key that is held and never released keeps repeating, so the keyboard does not count as silent.
bool keyboard_silent() {
    return next_script_code() == NEVER && next_repeat() == NEVER && !resize_to_come();
}

void check_settled() {
    if (machine.now >= machine.settle_deadline) end_run(pc_end::waiting, -1);
}

nanoseconds event_wait_deadline(nanoseconds start, uint32_t microseconds) {
    // The BIOS takes 976 us off its count at every clock interrupt and posts
    // the flag at the interrupt that makes the count go below zero.
    const uint64_t ticks = microseconds / 976 + 1;
    // From time 0, 1000 us gives 1000 / 976 + 1 = 2 ticks, so the wait ends at interrupt 2, at
    // 1953125 ns. A count of exactly 976 also takes two, since the first only brings it to zero.
    return clock_tick_time(first_clock_tick_after(start) + ticks - 1);
}

void start_time(const pc_config& config) {
    machine.now = 0;
    machine.timer_ticks = 0;
    machine.next_timer_tick = timer_tick_time(1);
    nanoseconds last_event = 0;
    for (const pc_key_event& event : config.keys)
        last_event = std::max(last_event, event.at_us * US);
    machine.others = config.others;
    // next_other_program looks only at the first entry still to run, so the list must be sorted;
    // entries with equal times keep their configured order.
    std::stable_sort(machine.others.begin(), machine.others.end(),
                     [](const pc_other_program& a, const pc_other_program& b) {
                         return a.at_us < b.at_us;
                     });
    for (const pc_other_program& other : machine.others)
        last_event = std::max(last_event, other.at_us * US);
    // With the last event at 2 s, settle_us of 500000 and runaway_us of 1000000, the deadlines are
    // 2.5 s and 3.5 s.
    machine.settle_deadline = last_event + config.settle_us * US;
    machine.runaway_deadline = machine.settle_deadline + config.runaway_us * US;
}

// Never returns to its caller. The ended mark is set first, so a service the handler calls
// delivers no more interrupts.
void end_run(pc_end why, int exit_code) {
    machine.ended = true;
    if (end_handler != nullptr) end_handler(why, exit_code);
    throw pc_run_end{why, exit_code};
}

// Notes the fault and lets the run go on. Only the first 100 are kept, so a fault in a loop cannot
// swell the report.
void fault(const std::string& what) {
    if (machine.faults.size() < MAX_FAULTS) machine.faults.push_back(what);
}

}  // namespace pc

void pc_set_end_handler(pc_end_handler handler) {
    pc::end_handler = handler;
}

uint64_t pc_now_us() {
    return pc::machine.now / pc::US;
}
