// Going to a line number: the answer of "Line number:" becomes the number
// of the window's top line, as far as the text goes.
#include "start/goto_line.h"

#include <cstdint>

#include "common/text_window.h"
#include "dialogs/line_input.h"
#include "screen/video_setup.h"
#include "platform/dos.h"
#include "screen/scroll.h"
#include "start/screen_resize.h"

namespace {

constexpr line_number LARGEST_LINE = UINT32_MAX;

bool is_blank(char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// value * 10 + digit, held at LARGEST_LINE once it would pass it.
line_number add_digit(line_number value, uint8_t digit) {
    constexpr line_number LIMIT = LARGEST_LINE / 10;
    if (value > LIMIT || (value == LIMIT && digit > LARGEST_LINE % 10)) return LARGEST_LINE;
    return value * 10 + digit;
}

}  // namespace

line_number parse_line_number(const char* answer) {
    while (is_blank(*answer)) answer++;
    bool negative = *answer == '-';
    if (*answer == '-' || *answer == '+') answer++;
    line_number value = 0;
    for (; is_digit(*answer); answer++)
        value = add_digit(value, static_cast<uint8_t>(*answer - '0'));
    return negative ? 0 : value;
}

loop_step goto_line_command(view_rec* view, uint16_t) {
    char answer[PATH_STORAGE];
    const char* prompt = english_text("Line number:");
    if (line_input(prompt_row(), prompt, answer, "", follow_resize_in_view) < 0) {
        return loop_step::go_on;
    }
    line_number target = parse_line_number(answer);
    if (target < view->top_line) {
        jump_back(view, view->top_line - target);
    } else if (target > view->top_line) {
        jump_forward(view, target - view->top_line);
    }
    return loop_step::go_on;
}
