// SPDX-License-Identifier: MIT
#include "config/command_line.hpp"

#include <algorithm>

#include "base/output.hpp"
#include "base/text.hpp"
#include "config/settings.hpp"

namespace {

// The argument after the first one that is exactly `option`; nothing when
// there is no such argument or it is the last. Later occurrences are never
// looked at.
std::optional<std::string> value_of_first(const Args& args, std::string_view option) {
    auto it = std::ranges::find(args, option);
    // The end test comes first because stepping past end() is undefined. The value itself is not
    // examined: "--config --quiet" yields "--quiet", and callers decide whether that is
    // acceptable.
    if (it == args.end() || std::next(it) == args.end())
        return std::nullopt;
    return *std::next(it);
}

// The flags anywhere in the list; then each of the four value-taking options
// with the argument after it, in a walk that also looks at every value as a
// possible option.
SettingsOverrides find_overrides(const Args& args) {
    SettingsOverrides overrides;
    overrides.background = has_argument(args, "--background");
    overrides.verbose = has_argument(args, "--verbose");
    overrides.quiet = has_argument(args, "--quiet");
    // Writing the bound as i + 1 keeps an empty list from wrapping, and leaves a final option
    // without a value ignored. The step is one even after a match: "--font --theme zenburn" sets
    // the font to "--theme" and the theme to "zenburn".
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string& option = args[i];
        const std::string& value = args[i + 1];
        if (option == "--interval") {
            // A refused value changes nothing, so an earlier accepted one stays in force and no
            // error is raised here.
            if (auto n = parse_interval(value))
                overrides.interval = *n;
        } else if (option == "--size") {
            if (auto n = parse_size(value))
                overrides.size = *n;
        } else if (option == "--font") {
            overrides.font = value;
        } else if (option == "--theme") {
            overrides.theme = value;
            // Reads the theme just stored, so the assignment must come first. Nothing clears the
            // flag again.
            if (is_zenburn_theme(overrides.theme))
                overrides.zenburn_colors = true;
        }
    }
    return overrides;
}

} // namespace

CommandLine parse_command_line(const Args& args) {
    // Each field is worked out from the whole list independently of the others. Problems are
    // recorded rather than reported, so a mode is chosen even when an option is unknown;
    // check_options turns that into an error later.
    CommandLine command_line{
        .mode = choose_mode(args),
        .unknown_option = find_unknown_option(args),
        .config_path = value_of_first(args, "--config"),
        .overrides = find_overrides(args),
        .slit = find_dock_slit(args),
        .save_path = value_of_first(args, "--write-config"),
        .arguments = args,
    };
    // An empty path counts as no path, which lets resolve_config_path go on to the environment.
    if (command_line.config_path && command_line.config_path->empty())
        command_line.config_path.reset();
    // The path is optional, so in "--write-config --quiet" the next argument is an option and not
    // a file name. A single dash still counts as a path, and so does an empty argument, unlike for
    // --config.
    if (command_line.save_path && command_line.save_path->starts_with("--"))
        command_line.save_path.reset();
    return command_line;
}

// The options and limits are spelled out by hand. A new option has to be added here, in
// KNOWN_OPTIONS and in the function that reads it.
std::string usage_text() {
    return "Quarlet - CPU monitor dockapp for the Fluxbox slit\n"
           "\n"
           "Usage: Quarlet [OPTIONS]\n"
           "\n"
           "Options:\n"
           "  --size SIZE            Window size in pixels, 64-1024 (default 96)\n"
           "  --font PATH            Path to a TTF/OTF font file\n"
           "  --interval SECONDS     Update interval (minimum 1, default 2)\n"
           "  --theme THEME          Color theme (e.g. zenburn)\n"
           "  --background           Run in background\n"
           "  --dock N               Open in slit N under Wenloch (ignored elsewhere)\n"
           "  --verbose              Show extra informational messages\n"
           "  --quiet                Suppress all non-error output\n"
           "  --write-config [PATH]  Write annotated config file and exit\n"
           "  --configure            Interactive configuration wizard\n"
           "  --config PATH          Load config from PATH (default:\n"
           "                         $XDG_CONFIG_HOME/Quarlet/config)\n"
           "  --help                 Show this help message\n"
           "\n"
           "Behavior:\n"
           "  Displays CPU usage percentage, bar graph, and 1-minute load average.\n"
           "  CPU data is read from /proc/stat and /proc/loadavg.\n"
           "  Left-click shows a popup with per-core usage details.\n"
           "\n"
           "Config: ${XDG_CONFIG_HOME:-~/.config}/Quarlet/config\n";
}

void print_usage() {
    write_stderr(usage_text());
}

std::optional<std::string> find_unknown_option(const Args& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Plain words and single-dash arguments are passed over, so ordinary option values raise
        // no complaint. A value that begins with "--" is still checked, and a bare "--" is
        // reported.
        if (arg.size() < 2 || !arg.starts_with("--"))
            continue;
        // The whole argument is compared, so "--size=96" is unknown; values must be separate
        // arguments.
        if (std::ranges::find(KNOWN_OPTIONS, std::string_view(arg)) == KNOWN_OPTIONS.end())
            return arg;
    }
    return std::nullopt;
}

std::expected<void, Error> check_options(const CommandLine& command_line) {
    const std::optional<std::string>& unknown = command_line.unknown_option;
    // The mode is not consulted here, so a caller that wants help to win must check it first.
    if (!unknown)
        return {};
    // Escaped like every other message, so the argument cannot steer the terminal.
    return std::unexpected(line_error("Quarlet: unknown option '" + escape_controls(*unknown) +
                                      "'\nTry 'Quarlet --help' for usage information."));
}

Mode choose_mode(const Args& args) {
    // The order of these tests sets the precedence, not the order of the arguments:
    // "--write-config --help" shows the help.
    if (has_argument(args, "--help"))
        return Mode::Help;
    if (has_argument(args, "--configure"))
        return Mode::Configure;
    if (has_argument(args, "--write-config"))
        return Mode::WriteConfig;
    return Mode::Run;
}

std::optional<std::uint32_t> find_dock_slit(const Args& args) {
    std::optional<std::string> text = value_of_first(args, "--dock");
    // Only the first --dock counts: in "--dock x --dock 2" the "x" is refused and the 2 is not
    // tried.
    if (!text)
        return std::nullopt;
    std::optional<std::uint64_t> value = parse_decimal_u64(*text);
    // Checked before narrowing, since 4294967296 would otherwise become slit 0. A refused number
    // gives the same result as no --dock.
    if (!value || *value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}
