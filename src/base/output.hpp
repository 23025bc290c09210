// SPDX-License-Identifier: MIT
#pragma once
// Everything the program says goes to standard error, one write per message.

#include <string_view>

// Writes `text` as it is and flushes.
void write_stderr(std::string_view text);

// An informational line: written unless `quiet` asks for silence. Errors and
// the configuration modes' own lines never go through here.
void write_info(bool quiet, std::string_view text);
