/*
 * Turns DOS's lead-byte ranges into a flag for each byte value.
 */
#include "common/lead_bytes.h"

#include <cstring>

#include "platform/dos.h"

uint8_t dbcs_lead[257];

void lead_bytes_start() {
    std::memset(dbcs_lead, 0, sizeof dbcs_lead);
}

void load_dbcs_table() {
    const uint8_t* ranges = get_dbcs_ranges();
    if (ranges == nullptr) return;
    std::memset(dbcs_lead, 0, sizeof dbcs_lead);
    for (; ranges[0] != 0 || ranges[1] != 0; ranges += 2) {
        // Both ends count; unsigned v lets a range ending at FFh finish.
        for (unsigned v = ranges[0]; v <= ranges[1]; v++) dbcs_lead[v + 1] = 1;
    }
}
