// The host's text code page chosen for a test while the object lives, and
// the one in force before given back after it.
#pragma once

#include "platform/host/host_machine.h"

class scoped_text_encoding {
  public:
    explicit scoped_text_encoding(text_encoding encoding)
        : before_(host_text_is_utf8() ? text_encoding::utf8 : text_encoding::dos) {
        host_set_text_encoding(encoding);
    }
    ~scoped_text_encoding() { host_set_text_encoding(before_); }
    scoped_text_encoding(const scoped_text_encoding&) = delete;
    scoped_text_encoding& operator=(const scoped_text_encoding&) = delete;

  private:
    text_encoding before_;
};
