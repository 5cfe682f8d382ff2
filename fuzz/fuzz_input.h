// Reading a fuzzer's input as the parameters of one run, and writing inputs
// in the same layout for the seed corpus.
//
// Every target's input begins with a few parameter bytes and goes on with
// data. The reader never fails: past the end it gives zeros and empty runs, so
// that every byte string is a valid input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "harness/readable_bytes.h"

class fuzz_reader {
  public:
    fuzz_reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    size_t left() const { return at_ < size_ ? size_ - at_ : 0; }

    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t word() {
        const uint16_t low = byte();
        return static_cast<uint16_t>(low | byte() << 8);
    }
    // A value from `least` to `most`, both included.
    unsigned in_range(unsigned least, unsigned most) { return least + byte() % (most - least + 1); }
    // The next `count` bytes (fewer at the end).
    std::string bytes(size_t count) {
        if (count > left()) count = left();
        std::string out(reinterpret_cast<const char*>(data_ + at_), count);
        at_ += count;
        return out;
    }
    // A run whose length is given by the byte before it.
    std::string counted() { return bytes(byte()); }
    std::string rest() { return bytes(left()); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The writer of the same layout.
class fuzz_writer {
  public:
    fuzz_writer& byte(unsigned value) {
        out_ += static_cast<char>(value & 0xFF);
        return *this;
    }
    fuzz_writer& word(unsigned value) { return byte(value).byte(value >> 8); }
    fuzz_writer& bytes(std::string_view text) {
        out_ += text;
        return *this;
    }
    // A run of at most 255 bytes with its length before it.
    fuzz_writer& counted(std::string_view text) {
        if (text.size() > 255) text = text.substr(0, 255);
        return byte(static_cast<unsigned>(text.size())).bytes(text);
    }
    const std::string& text() const { return out_; }

  private:
    std::string out_;
};

// A broken promise of the code under test: the message and the input's
// parameters go to standard error, and abort() makes libFuzzer keep the
// input as a finding.
[[noreturn]] inline void fuzz_failure(const char* what, const std::string& detail) {
    std::fprintf(stderr, "\n*** %s\n%s\n", what, detail.c_str());
    std::abort();
}

// Bytes as text, codes and bytes above 7Eh as <hh>.
inline std::string fuzz_shown(std::string_view text) {
    return readable_bytes(text);
}
