#include <csignal>

#include "config/settings.hpp"
#include "frame/run.hpp"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    Args args(argv, argv + argc);
    return run_monitor(args, Settings::defaults());
}
