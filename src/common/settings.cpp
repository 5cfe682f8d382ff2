/*
 * Holds the shared settings record, reset by assigning it whole.
 */
#include "common/settings.h"

settings_rec settings;

void settings_start() {
    settings = DEFAULT_SETTINGS;
}
