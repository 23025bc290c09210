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
    std::vector<std::string_view> parts =
        fuzz::split(fuzz::as_text(data, size), std::string_view("\n\0\0\n", 4));
    Settings settings = Settings::defaults();
    apply_config_text(settings, parts[0]);

    Args args{"quarlet"};
    if (parts.size() > 1) {
        for (std::string_view arg : fuzz::split(parts[1], std::string_view("\0", 1)))
            args.emplace_back(arg);
    }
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
