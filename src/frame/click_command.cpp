// SPDX-License-Identifier: MIT
#include "frame/click_command.hpp"

#include <csignal>

#include "base/spawn.hpp"
#include "frame/waiter.hpp"

bool run_click_command(const std::optional<std::string>& command) {
    if (!command || command->empty())
        return false;
    const std::string argv[] = {"sh", "-c", *command};
    // Not waited for here; reap_children collects it once it has ended. A shell
    // that cannot be started is not reported. In a session of its own, a
    // command that signals its whole group ("kill 0") cannot end the monitor or
    // the other commands, and Ctrl-C in the starting terminal does not reach it.
    // The loop keeps its own signals blocked while it works; the command
    // gets them unblocked.
    const sigset_t loop_signals = waiter_signals();
    return spawn_child(argv, {.new_session = true, .unblocked = &loop_signals}).has_value();
}
