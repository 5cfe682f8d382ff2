#include "common/settings.h"

settings_rec settings = DEFAULT_SETTINGS;
