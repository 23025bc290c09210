// SPDX-License-Identifier: MIT
#pragma once
// The process's argument list.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

// The arguments with the program name at index 0; kept unchanged for the run
// and applied again by every reload.
using Args = std::vector<std::string>;

// True when some argument, the program name included, is exactly `option`.
inline bool has_argument(const Args& args, std::string_view option) {
    return std::ranges::find(args, option) != args.end();
}
