#pragma once
// Background mode, SIGHUP and the click commands.

#include <atomic>
#include <optional>
#include <string>

// Set by the SIGHUP handler, taken by the main loop with one exchange.
extern std::atomic<bool> reload_requested;
static_assert(std::atomic<bool>::is_always_lock_free);

// Forks; returns only in the child that goes on. The parent prints its line
// (unless quiet) and exits 0; a failed fork prints "Quarlet: fork failed" and exits 1.
void detach_to_background(bool quiet);

void on_sighup(int signal);
void install_sighup_handler();

// Starts "sh" "-c" {command} without waiting; nothing for an unset or empty command.
void run_click_command(const std::optional<std::string>& command);

// Collects finished click commands without blocking.
void reap_children();
