// SPDX-License-Identifier: MIT
// The configuration file text and the command line, as a user or a broken
// file could give them. Input: the file text, then "\n\0\0\n", then the
// arguments separated by single NUL bytes.
#include <cstdlib>

#include "config/config_file.hpp"
#include "config/settings.hpp"
#include "frame/command_line.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::ConfigInput input = fuzz::config_input(data, size);
    const Args& args = input.args;
    Settings settings = Settings::defaults();
    apply_config_text(settings, input.file_text);
    apply_command_line(settings, args);
    (void)find_unknown_option(args);
    (void)choose_mode(args);
    (void)find_dock_slit(args);
    (void)resolve_config_path(args);

    // What the rest of the program relies on.
    if (settings.interval < 1 || settings.size < MIN_SIZE || settings.size > MAX_SIZE)
        std::abort();
    return 0;
}
