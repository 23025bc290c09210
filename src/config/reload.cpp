#include "config/reload.hpp"

#include <cstdio>
#include <sys/stat.h>

#include "config/config_file.hpp"
#include "config/config_writer.hpp"
#include "config/text.hpp"

namespace {

void write_stderr(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

void reload_settings(Settings& settings, const Args& args, ReloadTrigger trigger) {
    if (std::optional<std::string> path = resolve_config_path(args)) {
        struct stat st {};
        if (::stat(path->c_str(), &st) != 0) {
            // Neither line is informational, so `quiet` hides neither.
            if (auto written = write_config_file(*path, settings))
                write_stderr("Quarlet: wrote default config to " + to_valid_utf8(*path) + "\n");
            else
                write_stderr("Quarlet: failed to write config: " + written.error().text + "\n");
        }
    }

    Settings reloaded = load_settings(args);
    apply_command_line(reloaded, args);
    settings = std::move(reloaded);

    if (!settings.quiet)
        write_stderr(trigger == ReloadTrigger::Sighup ? "Quarlet: config reloaded (SIGHUP)\n"
                                                      : "Quarlet: config reloaded\n");
}
