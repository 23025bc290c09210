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

std::optional<std::string> resolve_config_path(const Args& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--config")
            continue;
        if (i + 1 < args.size() && !args[i + 1].empty())
            return args[i + 1];
        break;
    }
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
Settings load_settings_onto(Settings settings, const Args& args) {
    std::optional<std::string> path = resolve_config_path(args);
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

Settings load_settings(const Args& args) {
    return load_settings_onto(Settings::defaults(), args);
}

StartSettings load_start_settings(const Args& args) {
    // No size is valid below MIN_SIZE: a zero left over means none was set,
    // and the file is read only once.
    Settings base = Settings::defaults();
    base.size = 0;
    StartSettings start{.settings = load_settings_onto(base, args), .size_chosen = false};
    apply_command_line(start.settings, args);
    start.size_chosen = start.settings.size != 0;
    if (!start.size_chosen)
        start.settings.size = Settings::defaults().size;
    return start;
}

void apply_command_line(Settings& settings, const Args& args) {
    for (const std::string& arg : args) {
        if (arg == "--background")
            settings.background = true;
        else if (arg == "--verbose")
            settings.verbose = true;
        else if (arg == "--quiet")
            settings.quiet = true;
    }
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string& option = args[i];
        const std::string& value = args[i + 1];
        if (option == "--interval") {
            if (auto n = parse_interval(value))
                settings.interval = *n;
        } else if (option == "--size") {
            if (auto n = parse_size(value))
                settings.size = *n;
        } else if (option == "--font") {
            settings.font = value;
        } else if (option == "--theme") {
            settings.theme = value;
            if (is_zenburn_theme(settings.theme)) {
                settings.color = ZENBURN_COLOR;
                settings.dim_color = ZENBURN_DIM_COLOR;
            }
        }
    }
}
