// The keyboard hook and the key map.
//
// The hook sees every make and break code through the keyboard intercept and
// keeps a table of the keys held at this moment: the held-key scrolls run for
// exactly as long as their key stays down, and the Japanese keyboard's two
// conversion keys are read only through this table. read_command turns a key
// from the BIOS buffer into a command code, by its character first and by its
// scan code for keys that have none.
#include "common/keymap.h"

#include <array>
#include <cstddef>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/keyboard.h"

volatile uint8_t key_down[128];
volatile uint8_t last_scan;

namespace {

// ---- State -----------------------------------------------------------------

// The hook's link and the key map, both written only here.
struct keymap_state_rec {
    int15_handler previous_int15;  // the handler found in the vector by scankey_hook
    uint8_t char_command[256];     // command_code by the key word's character; by build_key_maps
    uint8_t scan_command[256];     // command_code by the scan code, for keys without one
    bool resize_noted;             // a change of the screen's size not yet followed
};
keymap_state_rec keymap_state;

// ---- The intercept ---------------------------------------------------------

// Runs at interrupt time: two stores, then the call goes on unchanged.
void scankey_intercept(int15_regs& regs) {
    if (regs.ah == 0x4F) {
        last_scan = regs.al;
        key_down[regs.al & 0x7F] = (regs.al & 0x80) ? 0 : 1;
    }
    keymap_state.previous_int15(regs);
}

// ---- The key map -----------------------------------------------------------

struct key_string_row {
    command_code code;
    const char* keys;  // caret notation: "^c" is c AND 1Fh; a final "^" is the caret itself
};
constexpr key_string_row key_string_table[] = {
    {CMD_QUIT, "qQ^["},        {CMD_HELP, "hH"},
    {CMD_ENTER, "^M"},         {CMD_BACKSPACE, "^H"},
    {CMD_LINE_DOWN, "^X^Nj"},  {CMD_LINE_UP, "^E^Pk"},
    {CMD_PAGE_DOWN, "^C^V"},   {CMD_PAGE_UP, "r^R^Z"},
    {CMD_SMOOTH_DOWN, "f^F "}, {CMD_SMOOTH_UP, "b^B"},
    {CMD_HALF_DOWN, "d^D"},    {CMD_HALF_UP, "u^U"},
    {CMD_TOP, "<g"},           {CMD_BOTTOM, ">G"},
    {CMD_EDIT, "vV"},          {CMD_GOTO_LINE, "#"},
    {CMD_DOS, "!"},            {CMD_NEW_FILE, "E"},
    {CMD_TAB, "^I"},           {CMD_WIDTH, "w"},
    {CMD_SET_MARK, "m"},       {CMD_GOTO_MARK, "'"},
    {CMD_SEARCH_FORWARD, "/"}, {CMD_SEARCH_BACKWARD, "?"},
    {CMD_SEARCH_NEXT, "n"},    {CMD_SEARCH_REVERSE, "N"},
    {CMD_REDRAW, "^L"},        {CMD_FOLLOW, "F"},
};
static_assert(std::size(key_string_table) == 28);

struct scan_key_row {
    command_code code;
    uint8_t scan;
};
constexpr scan_key_row scan_key_table[] = {
    {CMD_LINE_DOWN, 0x50}, {CMD_LINE_UP, 0x48}, {CMD_HALF_DOWN, 0x4D}, {CMD_HALF_UP, 0x4B},
    {CMD_PAGE_UP, 0x49},   {CMD_PAGE_DOWN, 0x51}, {CMD_TOP, 0x47},     {CMD_BOTTOM, 0x4F},
    {CMD_HELP, 0x3B},      {CMD_QUIT, 0x6B},
};
static_assert(std::size(scan_key_table) == 10);

void build_key_maps() {
    uint8_t(&char_command)[256] = keymap_state.char_command;
    for (uint8_t& entry : char_command) entry = CMD_NONE;
    for (const key_string_row& row : key_string_table) {
        for (const char* p = row.keys; *p != 0; ++p) {
            if (*p != '^') {
                char_command[static_cast<uint8_t>(*p)] = row.code;
            } else if (p[1] == 0) {
                char_command[static_cast<uint8_t>('^')] = row.code;
            } else {
                ++p;
                char_command[static_cast<uint8_t>(*p) & 0x1F] = row.code;
            }
        }
    }
    for (uint8_t& entry : keymap_state.scan_command) entry = CMD_NONE;
    for (const scan_key_row& row : scan_key_table) keymap_state.scan_command[row.scan] = row.code;
}

void store_key_word(uint16_t* key_word, uint16_t value) {
    if (key_word != nullptr) *key_word = value;
}

// The next slot of the BIOS buffer after `at`, coming round at its end.
uint16_t next_slot(uint16_t at, uint16_t start, uint16_t end) {
    at = static_cast<uint16_t>(at + 2);
    return at >= end ? start : at;
}

}  // namespace

// ---- Operations ------------------------------------------------------------

void keymap_start() {
    for (volatile uint8_t& entry : key_down) entry = 0;
    last_scan = 0;
    keymap_state.previous_int15 = nullptr;
    keymap_state.resize_noted = false;
    build_key_maps();
}

bool note_if_resize(uint16_t key_word) {
    if (key_word != KEY_SCREEN_RESIZED) return false;
    keymap_state.resize_noted = true;
    return true;
}

bool take_resize_note() {
    bool noted = keymap_state.resize_noted;
    keymap_state.resize_noted = false;
    return noted;
}

int scankey_hook() {
    disable_interrupts();
    keymap_state.previous_int15 = get_int15_handler();
    set_int15_handler(scankey_intercept);
    enable_interrupts();
    return 0;
}

void scankey_unhook() {
    disable_interrupts();
    set_int15_handler(keymap_state.previous_int15);
    enable_interrupts();
}

int scankey_init() {
    int result = register_exit_handler(scankey_unhook);
    if (result != 0) return result;
    return scankey_hook();
}

void flush_keyboard() {
    disable_interrupts();
    uint16_t start = bios_data_word(BDA_KEYBOARD_START);
    uint16_t end = bios_data_word(BDA_KEYBOARD_END);
    for (uint16_t at = bios_data_word(BDA_KEYBOARD_HEAD); at != bios_data_word(BDA_KEYBOARD_TAIL);
         at = next_slot(at, start, end)) {
        note_if_resize(bios_data_word(at));
    }
    set_bios_data_word(BDA_KEYBOARD_HEAD, start);
    set_bios_data_word(BDA_KEYBOARD_TAIL, start);
    enable_interrupts();
}

void flush_key_repeats(uint8_t scan) {
    disable_interrupts();
    const uint16_t start = bios_data_word(BDA_KEYBOARD_START);
    const uint16_t end = bios_data_word(BDA_KEYBOARD_END);
    const uint16_t tail = bios_data_word(BDA_KEYBOARD_TAIL);
    // The kept words close up towards the head, in place: the slot written
    // never passes the slot read.
    uint16_t kept_to = bios_data_word(BDA_KEYBOARD_HEAD);
    for (uint16_t at = kept_to; at != tail; at = next_slot(at, start, end)) {
        const uint16_t word = bios_data_word(at);
        if (static_cast<uint8_t>(word >> 8) == scan) continue;
        set_bios_data_word(kept_to, word);
        kept_to = next_slot(kept_to, start, end);
    }
    set_bios_data_word(BDA_KEYBOARD_TAIL, kept_to);
    enable_interrupts();
}

command_code read_command(uint16_t* key_word) {
    for (;;) {
        if (key_down[SCAN_CONVERT]) {
            store_key_word(key_word, SCAN_CONVERT << 8);
            return CMD_LINE_DOWN;
        }
        if (key_down[SCAN_NO_CONVERT]) {
            store_key_word(key_word, SCAN_NO_CONVERT << 8);
            return CMD_LINE_UP;
        }
        if (!key_waiting()) {
            wait_for_interrupt();
            continue;
        }
        uint16_t key = read_key();
        store_key_word(key_word, key);
        uint8_t by_char = keymap_state.char_command[key & 0xFF];
        return static_cast<command_code>(by_char != CMD_NONE ? by_char
                                                             : keymap_state.scan_command[key >> 8]);
    }
}
