// SPDX-License-Identifier: MIT
// The configuration file text and the command line, as a user or a broken
// file could give them. Input: the file text, then "\n\0\0\n", then the
// arguments separated by single NUL bytes.
#include <cstdlib>

#include "config/config_file.hpp"
#include "config/settings.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::ConfigInput input = fuzz::config_input(data, size);
    const CommandLine command_line = parse_command_line(input.args);
    Settings settings = Settings::defaults();
    apply_config_text(settings, input.file_text);
    apply_command_line(settings, command_line.overrides);
    (void)resolve_config_path(command_line);

    // What the rest of the program relies on.
    if (settings.interval < 1 || settings.size < MIN_SIZE || settings.size > MAX_SIZE)
        std::abort();
    return 0;
}
