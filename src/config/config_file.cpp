// SPDX-License-Identifier: MIT
#include "config/config_file.hpp"

#include <cstdlib>

#include "base/file_read.hpp"
#include "base/text.hpp"

namespace {

// An environment variable that is set and valid UTF-8.
std::optional<std::string_view> utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value))
        return std::nullopt;
    return std::string_view(value);
}

void set_text(std::optional<std::string>& field, std::string_view value) {
    if (!value.empty())
        field = std::string(value);
}

} // namespace

std::string join_path(std::string_view first, std::string_view second) {
    std::string path(first);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path.append(second);
    return path;
}

std::optional<std::string> resolve_config_path(const CommandLine& command_line) {
    if (command_line.config_path)
        return command_line.config_path;
    if (auto xdg = utf8_env("XDG_CONFIG_HOME"); xdg && !xdg->empty())
        return join_path(*xdg, "Quarlet/config");
    if (auto home = utf8_env("HOME"))
        return join_path(join_path(*home, ".config"), "Quarlet/config");
    return std::nullopt;
}

void apply_config_text(Settings& settings, std::string_view text) {
    bool color_seen = false;
    bool dim_color_seen = false;
    // Some editors begin a UTF-8 file with a byte order mark; it is no part
    // of the first key.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty()) {
        std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // A line that is not UTF-8 (a comment saved in Latin-1, say) is
        // skipped on its own; the rest of the file still applies.
        if (!is_valid_utf8(line))
            continue;
        line = trim_white_space(line);
        if (line.empty() || line.front() == '#')
            continue;
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view key = trim_white_space(line.substr(0, equals));
        std::string_view value = trim_white_space(line.substr(equals + 1));

        if (key == "interval") {
            if (auto n = parse_interval(value))
                settings.interval = *n;
        } else if (key == "size") {
            if (auto n = parse_size(value))
                settings.size = *n;
        } else if (key == "font") {
            set_text(settings.font, value);
        } else if (key == "theme") {
            set_text(settings.theme, value);
        } else if (key == "color") {
            if (auto c = parse_rgb(value)) {
                settings.color = *c;
                color_seen = true;
            }
        } else if (key == "dim_color") {
            if (auto c = parse_rgb(value)) {
                settings.dim_color = *c;
                dim_color_seen = true;
            }
        } else if (key == "left_click") {
            set_text(settings.left_click, value);
        } else if (key == "middle_click") {
            set_text(settings.middle_click, value);
        } else if (key == "right_click") {
            set_text(settings.right_click, value);
        } else if (key == "background") {
            settings.background = value == "true";
        } else if (key == "verbose") {
            settings.verbose = value == "true";
        } else if (key == "quiet") {
            settings.quiet = value == "true";
        }
    }
    if (is_zenburn_theme(settings.theme)) {
        if (!color_seen)
            settings.color = ZENBURN_COLOR;
        if (!dim_color_seen)
            settings.dim_color = ZENBURN_DIM_COLOR;
    }
}

namespace {

// The configuration file applied to `settings`.
Settings load_settings_onto(Settings settings, const CommandLine& command_line) {
    std::optional<std::string> path = resolve_config_path(command_line);
    if (!path)
        return settings;
    // A file that cannot be read or is larger than MAX_CONFIG_FILE_SIZE leaves
    // the defaults. A FIFO with no writer reads as empty instead of
    // hanging; a pipe with a writer (process substitution) is read to its end,
    // unless it gives no end of file within READ_WAIT_MS: a silent writer must
    // not hold up start-up or the main loop.
    if (auto text = read_file(*path, MAX_CONFIG_FILE_SIZE, READ_WAIT_MS))
        apply_config_text(settings, *text);
    return settings;
}

} // namespace

Settings load_settings(const CommandLine& command_line) {
    return load_settings_onto(Settings::defaults(), command_line);
}

void apply_command_line(Settings& settings, const SettingsOverrides& overrides) {
    settings.background = settings.background || overrides.background;
    settings.verbose = settings.verbose || overrides.verbose;
    settings.quiet = settings.quiet || overrides.quiet;
    if (overrides.interval)
        settings.interval = *overrides.interval;
    if (overrides.size)
        settings.size = *overrides.size;
    if (overrides.font)
        settings.font = overrides.font;
    if (overrides.theme)
        settings.theme = overrides.theme;
    if (overrides.zenburn_colors) {
        settings.color = ZENBURN_COLOR;
        settings.dim_color = ZENBURN_DIM_COLOR;
    }
}

EffectiveSettings effective_settings(const CommandLine& command_line) {
    // No size is valid below MIN_SIZE: a zero left over means none was set,
    // and the file is read only once.
    Settings base = Settings::defaults();
    base.size = 0;
    EffectiveSettings effective{.settings = load_settings_onto(base, command_line),
                                .size_chosen = false};
    apply_command_line(effective.settings, command_line.overrides);
    effective.size_chosen = effective.settings.size != 0;
    if (!effective.size_chosen)
        effective.settings.size = Settings::defaults().size;
    return effective;
}

StartupSettings startup_settings(const EffectiveSettings& effective) {
    const Settings& settings = effective.settings;
    return {
        .size = settings.size,
        .size_chosen = effective.size_chosen,
        .font = settings.font,
        .interval = settings.interval,
        .background = settings.background,
    };
}
