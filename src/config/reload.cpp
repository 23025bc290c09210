// SPDX-License-Identifier: MIT
#include "config/reload.hpp"

#include <sys/stat.h>

#include "base/output.hpp"
#include "base/text.hpp"
#include "config/config_file.hpp"
#include "config/config_writer.hpp"

void reload_settings(Settings& settings, const CommandLine& command_line, ReloadTrigger trigger) {
    // With no path to resolve, nothing is recreated and the reload goes straight on.
    if (std::optional<std::string> path = resolve_config_path(command_line)) {
        struct stat st {};
        // Any stat failure counts as a missing file, not only ENOENT. A failed write is reported
        // and the reload continues.
        if (::stat(path->c_str(), &st) != 0) {
            // Neither line is informational, so `quiet` hides neither.
            if (auto written = write_config_file(*path, settings))
                write_stderr("Quarlet: wrote default config to " + to_valid_utf8(*path) + "\n");
            else
                write_stderr("Quarlet: failed to write config: " + written.error().text + "\n");
        }
    }

    // Comes after the write, so a file just recreated from the old settings is there to be read
    // back.
    settings = effective_settings(command_line).settings;

    // Tests the `quiet` just loaded, not the one in force before the reload.
    write_info(settings.quiet, trigger == ReloadTrigger::Sighup
                                   ? "Quarlet: config reloaded (SIGHUP)\n"
                                   : "Quarlet: config reloaded\n");
}
