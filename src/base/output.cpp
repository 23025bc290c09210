// SPDX-License-Identifier: MIT
#include "base/output.hpp"

#include <cstdio>

// Writes text by its length, so it needs no terminator; informational lines pass a quiet check
// first.
void write_stderr(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void write_info(bool quiet, std::string_view text) {
    if (!quiet)
        write_stderr(text);
}
