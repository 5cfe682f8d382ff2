// Which bytes begin a Shift-JIS double-byte character, as DOS reports them.
#pragma once

#include <cstdint>

// dbcs_lead[v + 1] is 1 when byte v begins a double-byte character;
// dbcs_lead[0] stands for end of file (-1) and is always 0.
extern uint8_t dbcs_lead[257];
inline bool is_lead_byte(int c) {
    return dbcs_lead[c + 1] != 0;
}

// No lead bytes: the table is loaded when the screen is taken over.
void lead_bytes_start();

// Fills the table from DOS's lead-byte ranges; leaves it as it is when DOS
// has no table.
void load_dbcs_table();
