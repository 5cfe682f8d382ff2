/*
 * Defines the shared settings and the flag that print_usage clears.
 */
#include "start/settings.h"

#include "start/file_record.h"

settings_rec settings = DEFAULT_SETTINGS;

uint16_t restore_screen = 1;
