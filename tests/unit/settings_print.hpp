// SPDX-License-Identifier: MIT
#pragma once
// Failures show a settings record as its annotated text.

#include <ostream>

#include "config/config_writer.hpp"
#include "config/settings.hpp"

inline void PrintTo(const Settings& s, std::ostream* os) {
    *os << "\n" << render_config_text(s);
}
