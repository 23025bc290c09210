#include "frame/process.hpp"

#include <csignal>
#include <string>

#include <unistd.h>

#include "base/output.hpp"
#include "base/process.hpp"

std::atomic<bool> reload_requested{false};

std::expected<void, Error> detach_to_background(bool quiet) {
    pid_t pid = ::fork();
    if (pid < 0)
        return std::unexpected(line_error("Quarlet: fork failed"));
    if (pid > 0) {
        write_info(quiet, "Quarlet: backgrounded (pid " + std::to_string(pid) + ")\n");
        // The child owns the run from here; the parent leaves without running
        // any exit-time cleanup that belongs to the shared program state.
        ::_exit(0);
    }
    (void)::setsid(); // a failure leaves us in the old session, which still works
    return {};
}

void on_sighup(int) { reload_requested.store(true); }

void install_sighup_handler() { std::signal(SIGHUP, on_sighup); }

bool run_click_command(const std::optional<std::string>& command) {
    if (!command || command->empty())
        return false;
    const std::string argv[] = {"sh", "-c", *command};
    // Not waited for here; reap_children collects it once it has ended. A shell
    // that cannot be started is not reported.
    return spawn_child(argv).has_value();
}

std::size_t reap_children() { return reap_ended_children(); }
