// SPDX-License-Identifier: MIT
#pragma once
// Handing memory the process no longer uses back to the system: the unused
// depth of the main thread's stack and the free pages of the heap.

#include <cstdint>
#include <string_view>

// Gives back the pages of the main thread's stack more than one page below
// the caller's frame: their contents are dead, and a later call that reaches
// that deep gets fresh zeroed pages. Start-up (the font's checks, FreeType's
// rasterizer and the X connection's set-up) reaches far deeper than a pass of
// the loop, and what it touched would otherwise stay private memory for the
// life of the process. Does nothing when the stack cannot be found. Only for
// the main thread.
void release_stack_below_caller();

// Gives back the whole pages of the heap that hold only freed memory (after a
// large part of it was freed, such as a closed font face): freed memory
// otherwise stays private memory until it is allocated again.
void release_free_heap();

// The lowest address of the "[stack]" mapping in the text of /proc/PID/maps
// fed to it in pieces; 0 until such a line has been seen.
class StackLineFinder {
  public:
    void feed(std::string_view piece);
    std::uintptr_t start() const { return start_; }

  private:
    void finish_line();

    char line_[256] = {};
    std::size_t length_ = 0;
    bool overlong_ = false;
    std::uintptr_t start_ = 0;
};
