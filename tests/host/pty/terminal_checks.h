// What a terminal must look like once the pager is gone, and which bytes the
// pager may write at all.
#pragma once

#include <string>

#include "host/pty/pager_process.h"

// Empty when the terminal is as the pager found it: the same settings (raw
// mode off), the main screen, the cursor shown, the mouse no longer
// reported, the keyboard protocol popped as often as pushed, automatic
// wrap, the scroll region and the colours reset. Otherwise what is wrong, one line each.
std::string terminal_given_back(const pager_process& pager);

// Empty when every control in the bytes is one the pager's renderer makes
// itself (cursor moves, erases, colours from its own palette, its modes);
// otherwise the first foreign control, with what surrounds it.
std::string foreign_controls(const std::string& bytes);
