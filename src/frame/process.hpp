#pragma once
// Background mode, SIGHUP and the click commands.

#include <atomic>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "base/error.hpp"

// Set by the SIGHUP handler, taken by the main loop with one exchange.
extern std::atomic<bool> reload_requested;
static_assert(std::atomic<bool>::is_always_lock_free);

// Forks; returns only in the child that goes on. The parent prints its line
// (unless quiet) and exits 0. A failed fork is the error "Quarlet: fork
// failed", reported as a line of its own.
std::expected<void, Error> detach_to_background(bool quiet);

void on_sighup(int signal);
void install_sighup_handler();

// Starts "sh" "-c" {command} without waiting; nothing for an unset or empty
// command. True when a child was started (and will need reaping).
bool run_click_command(const std::optional<std::string>& command);

// Collects finished click commands without blocking; returns how many.
std::size_t reap_children();
