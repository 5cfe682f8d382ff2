// The capture terminal for tests: what the real one would write is kept,
// and input is what the test gives, read as one piece.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/host/host_terminal.h"

namespace {

// The single instance behind start_capture_terminal. Starting again resets it in place, so a
// reference from an earlier start sees the new, empty terminal.
capture_terminal capture;

}  // namespace

capture_terminal& start_capture_terminal(uint16_t columns, uint16_t rows) {
    capture = capture_terminal{};
    capture.size_ = terminal_size{columns, rows};
    return capture;
}

std::string capture_terminal::take_output() {
    return std::exchange(screen_, std::string());
}

std::string capture_terminal::take_text() {
    return std::exchange(text_, std::string());
}

void capture_terminal::give_input(const std::string& bytes) {
    input_ += bytes;
}

void capture_terminal::set_size(uint16_t columns, uint16_t rows) {
    size_ = terminal_size{columns, rows};
}

void capture_terminal::on_key_wait(void (*hook)()) {
    key_wait_hook_ = hook;
}

// Takes at most room bytes off the front of the queued input and leaves the rest for the next
// call: with 10 bytes queued and room for 4, it returns 4 and 6 stay. An empty queue gives 0,
// never a negative error result.
ssize_t capture_terminal::read_input(uint8_t* into, size_t room) {
    size_t count = std::min(room, input_.size());
    std::memcpy(into, input_.data(), count);
    input_.erase(0, count);
    return static_cast<ssize_t>(count);
}

void capture_terminal::before_key_wait() {
    if (key_wait_hook_ != nullptr) key_wait_hook_();
}

// The int is ignored, so text written with different values of it lands in one buffer in call
// order.
void capture_terminal::write_text(int, const char* text, size_t length) {
    text_.append(text, length);
}

render_options capture_terminal::options(display_charset charset) const {
    render_options options;
    options.charset = charset;
    options.depth = colour_depth::direct24;
    return options;
}
