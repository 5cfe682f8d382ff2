// Searching the stored text for a pattern and moving the window to it; the
// pattern language is the matcher's.
#pragma once

#include <cstdint>

#include "start/commands.h"
#include "text/matcher.h"
#include "text/text_store.h"

// A scan: moves a copy of the view one line at a time until a line that
// comes into view matches; 0 when found and the view moved, 1 when not found
// or aborted with ^G or ESC (the view and the mapping are as before).
using search_scan = int (*)(view_rec* view, const char* pattern);

// The last pattern searched for, offered as the prompt's initial text, and
// the scan that ran last (null before any search). Both live for the whole
// run, through reloads and new files.
extern char last_pattern[PATTERN_BYTES];
extern search_scan last_search;

// Prompts on the last text row (the file keeps loading meanwhile), highlights
// the matching lines already in the window, and scans only when there are
// none. A cancelled or empty answer searches nothing.
void search_command(view_rec* view, const char* prompt, search_scan scan);
// The last search again, in its own direction or (reverse) the other one.
enum class search_direction { same, reverse };
void search_again(view_rec* view, search_direction direction);

// The lines that come into view at the bottom (forward), at the top
// (backward). A found line ends up as the window's last (first) row.
int search_forward(view_rec* view, const char* pattern);
int search_backward(view_rec* view, const char* pattern);

// Redraws the window with its matching lines highlighted; the count of them.
uint16_t show_matches(view_rec* view, const char* pattern);

// The command loop's handlers: / and ? prompt, n and N repeat.
loop_step search_forward_command(view_rec* view, uint16_t key_word);
loop_step search_backward_command(view_rec* view, uint16_t key_word);
loop_step search_next_command(view_rec* view, uint16_t key_word);
loop_step search_reverse_command(view_rec* view, uint16_t key_word);

// No pattern and no scan yet: n and N do nothing until the first search.
void search_start();
