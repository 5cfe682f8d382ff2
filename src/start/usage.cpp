/*
 * Writes the usage text in the language chosen at call time.
 */
#include "start/usage.h"

#include <cstring>

#include "platform/dos.h"
#include "screen/video_setup.h"
#include "text/file_record.h"

void print_usage() {
    const char* text = in_language(usage_text_ja, usage_text_en);
    // Text after an embedded NUL would be dropped.
    write_stderr(text, std::strlen(text));
    restore_screen = 0;
}
