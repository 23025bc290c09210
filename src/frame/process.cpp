#include "frame/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::atomic<bool> reload_requested{false};

void detach_to_background(bool quiet) {
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid < 0) {
        std::fputs("Quarlet: fork failed\n", stderr);
        std::fflush(stderr);
        ::_exit(1);
    }
    if (pid > 0) {
        if (!quiet)
            std::fprintf(stderr, "Quarlet: backgrounded (pid %ld)\n", static_cast<long>(pid));
        std::fflush(stderr);
        // The child owns the run from here; the parent leaves without running
        // any exit-time cleanup that belongs to the shared program state.
        ::_exit(0);
    }
    (void)::setsid(); // a failure leaves us in the old session, which still works
}

void open_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lower ones are open by now, so the lowest free number is this one.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            (void)::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void on_sighup(int) { reload_requested.store(true); }

void install_sighup_handler() { std::signal(SIGHUP, on_sighup); }

void restore_default_sighup() {
    std::signal(SIGHUP, SIG_DFL);
    if (reload_requested.exchange(false))
        std::raise(SIGHUP);
}

namespace {

// posix_spawn attributes, destroyed however the call ends.
struct SpawnAttributes {
    posix_spawnattr_t attr;
    bool ok = posix_spawnattr_init(&attr) == 0;
    SpawnAttributes() = default;
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() {
        if (ok)
            posix_spawnattr_destroy(&attr);
    }
};

} // namespace

void run_click_command(const std::optional<std::string>& command) {
    if (!command || command->empty())
        return;
    SpawnAttributes spawn;
    if (!spawn.ok)
        return;
    // We ignore SIGPIPE ourselves; an ignored signal survives exec, and the
    // command's pipelines must not inherit that.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (posix_spawnattr_setsigdefault(&spawn.attr, &defaults) != 0 ||
        posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETSIGDEF) != 0)
        return;
    char sh[] = "sh";
    char dash_c[] = "-c";
    std::string text = *command;
    char* argv[] = {sh, dash_c, text.data(), nullptr};
    pid_t pid;
    // Not waited for here; reap_children collects it once it has ended. A shell
    // that cannot be started is not reported.
    (void)posix_spawnp(&pid, "sh", nullptr, &spawn.attr, argv, environ);
}

void reap_children() {
    int status;
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
}
