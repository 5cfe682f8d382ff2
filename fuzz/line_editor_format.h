// The input of the line editor's target: the field and the screen, the
// initial text, the prompt, then the keys, two bytes each.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"

struct line_editor_run {
    unsigned capacity;    // the field buffer's size in bytes
    bool dosv;            // Shift-JIS lead bytes
    bool prompt;          // through line_input (a prompt and its row) rather than edit_line
    bool narrow_screen;   // 40 columns rather than 80
    bool no_heap;         // the heap cannot hold the width table
    bool graphics;        // the 320x200 graphics mode, where the cursor is drawn in the pixels
    unsigned column;      // edit_line: where the field starts (kept inside the screen)
    int row;              // the screen row; line_input: negative for the cursor's row
    unsigned cursor_row;  // where the cursor is found at start
};

inline constexpr unsigned EDITOR_FLAG_DOSV = 0x01;
inline constexpr unsigned EDITOR_FLAG_PROMPT = 0x02;
inline constexpr unsigned EDITOR_FLAG_NARROW = 0x04;
inline constexpr unsigned EDITOR_FLAG_NO_HEAP = 0x08;
inline constexpr unsigned EDITOR_FLAG_CURSOR_ROW = 0x10;
inline constexpr unsigned EDITOR_FLAG_GRAPHICS = 0x20;

inline line_editor_run read_line_editor_run(fuzz_reader& input) {
    line_editor_run run{};
    run.capacity = input.byte();
    const unsigned flags = input.byte();
    run.dosv = (flags & EDITOR_FLAG_DOSV) != 0;
    run.prompt = (flags & EDITOR_FLAG_PROMPT) != 0;
    run.narrow_screen = (flags & EDITOR_FLAG_NARROW) != 0;
    run.no_heap = (flags & EDITOR_FLAG_NO_HEAP) != 0;
    run.graphics = (flags & EDITOR_FLAG_GRAPHICS) != 0;
    run.column = input.byte();
    const unsigned row = input.byte();
    run.row = (flags & EDITOR_FLAG_CURSOR_ROW) ? -1 : static_cast<int>(row % 25);
    run.cursor_row = row % 25;
    return run;
}

// The keys the editor knows, and a few it ignores; a key of the input picks
// one of them by its second byte when its first byte is below 40h.
inline constexpr uint16_t EDITOR_KEYS[] = {
    0x0F09, 0x1709,                          // Tab, Ctrl+I: complete
    0x011B, 0x1B1B, 0x2207,                  // Esc, Ctrl+[, Ctrl+G: cancel
    0x1C0D, 0x320D,                          // Enter, Ctrl+M
    0x5300, 0x2004,                          // Delete, Ctrl+D
    0x0E08, 0x2308,                          // Backspace, Ctrl+H
    0x4D00, 0x2106,                          // Right, Ctrl+F
    0x4B00, 0x3002,                          // Left, Ctrl+B
    0x4700, 0x4F00, 0x4800, 0x3B00, 0x1E01,  // Home, End, Up, F1, Ctrl+A: ignored
};
static_assert(std::size(EDITOR_KEYS) == 20);
inline constexpr unsigned EDITOR_KEYS_HANDLED = 15;  // the first 15 are the editor's own

// A key of the input: first byte below 40h, a key of the table picked by
// the second byte; below 80h, the second byte as a character with no scan
// code (as an input method sends it); below FFh, the scan code first - 80h
// with the second byte as the character; FFh, a whole key word in the next
// two bytes, low byte first.
inline constexpr uint8_t KEY_WHOLE_WORD = 0xFF;

inline std::vector<uint16_t> read_editor_keys(fuzz_reader& input) {
    std::vector<uint16_t> keys;
    while (input.left() >= 2) {
        const uint8_t first = input.byte();
        if (first < 0x40) {
            keys.push_back(EDITOR_KEYS[input.byte() % std::size(EDITOR_KEYS)]);
        } else if (first < 0x80) {
            keys.push_back(input.byte());
        } else if (first < KEY_WHOLE_WORD) {
            keys.push_back(static_cast<uint16_t>((first - 0x80) << 8 | input.byte()));
        } else {
            keys.push_back(input.word());
        }
    }
    return keys;
}

// The bytes of one key word in that layout.
inline std::string editor_key_bytes(uint16_t word) {
    fuzz_writer out;
    const unsigned scan = word >> 8;
    bool in_table = false;
    for (unsigned i = 0; i < std::size(EDITOR_KEYS) && !in_table; ++i) {
        if (EDITOR_KEYS[i] == word) {
            out.byte(0).byte(i);
            in_table = true;
        }
    }
    if (in_table) return out.text();
    if (scan == 0) {
        out.byte(0x40).byte(word);
    } else if (scan < KEY_WHOLE_WORD - 0x80) {
        out.byte(0x80 + scan).byte(word);
    } else {
        out.byte(KEY_WHOLE_WORD).word(word);
    }
    return out.text();
}

inline std::string line_editor_input(unsigned capacity, unsigned flags, unsigned column,
                                     unsigned row, const std::string& initial,
                                     const std::string& prompt, const std::vector<uint16_t>& keys) {
    fuzz_writer out;
    out.byte(capacity).byte(flags).byte(column).byte(row).counted(initial).counted(prompt);
    for (const uint16_t key : keys) out.bytes(editor_key_bytes(key));
    return out.text();
}
