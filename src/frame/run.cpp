#include "frame/run.hpp"

#include "frame/error.hpp"

int run_monitor(const Args&, const Settings&) {
    return report_fatal_error(message_error("The dock window is not available in this build"));
}
