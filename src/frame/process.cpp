#include "frame/process.hpp"

std::atomic<bool> reload_requested{false};
void detach_to_background(bool) {}
void on_sighup(int) { reload_requested.store(true); }
void install_sighup_handler() {}
void run_click_command(const std::optional<std::string>&) {}
void reap_children() {}
