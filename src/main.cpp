// SPDX-License-Identifier: MIT
// The entry: help, the option check, the mode, the settings, then the mode itself.

#include <csignal>
#include <new>

#include "base/error.hpp"

#include "config/command_line.hpp"
#include "config/config_file.hpp"
#include "config/save_modes.hpp"
#include "config/settings.hpp"
#include "config/wizard.hpp"
#include "fontfind/find_font.hpp"
#include "frame/process_setup.hpp"
#include "frame/run.hpp"
#include "frame/waiter.hpp"

int main(int argc, char** argv) try {
    // In the normal run a SIGHUP at any moment means a reload: one that arrives
    // during start-up is taken by the loop's first pass. The one-shot modes give
    // it back its default action below.
    install_sighup_handler();
    // Nothing the program opens may take the number of a closed standard
    // descriptor, or its messages would be written into that file or connection.
    open_closed_standard_descriptors();
    // A broken pipe or X connection must come back as an error value.
    std::signal(SIGPIPE, SIG_IGN);
    // Only now, with the SIGHUP handler in place, may a SIGHUP that a
    // launcher held back arrive.
    unblock_program_signals();

    const CommandLine command_line = parse_command_line(Args(argv, argv + argc));
    if (command_line.mode != Mode::Run)
        restore_default_sighup(); // a closed terminal still ends these
    if (command_line.mode == Mode::Help) {
        print_usage();
        return 0;
    }
    if (auto known = check_options(command_line); !known)
        return report_fatal_error(known.error());

    const EffectiveSettings effective = effective_settings(command_line);
    const Settings& settings = effective.settings;

    switch (command_line.mode) {
    case Mode::Configure:
        return report_save_outcome(
            run_configure_wizard(settings, command_line, query_monospace_font));
    case Mode::WriteConfig:
        return report_save_outcome(save_config(settings, command_line));
    case Mode::Help:
    case Mode::Run:
        break;
    }
    return run_monitor(command_line, startup_settings(effective), settings);
} catch (const std::bad_alloc&) {
    // Memory ran short where nothing more sensible can be done (the popup is
    // given up without ending the program); one line and status 1, as for any
    // other fatal error.
    return report_fatal_error(message_error("Out of memory"));
}
