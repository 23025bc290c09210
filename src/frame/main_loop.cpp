#include "frame/main_loop.hpp"

std::expected<void, Error> run_main_loop(MainLoop&) { return {}; }
