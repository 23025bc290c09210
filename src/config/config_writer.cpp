// SPDX-License-Identifier: MIT
#include "config/config_writer.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "config/config_file.hpp"

namespace {

std::string shown(std::string_view path) {
    return to_valid_utf8(path);
}

std::string key_line(std::string_view key, bool is_default, std::string_view default_line,
                     std::string_view value) {
    if (is_default)
        return std::string(default_line) + "\n";
    return std::string(key) + " = " + std::string(value) + "\n";
}

std::string text_line(std::string_view key, const std::optional<std::string>& value,
                      std::string_view default_line) {
    return key_line(key, !value.has_value(), default_line, value.value_or(""));
}

// The part of `path` before its last "/", with "/" itself for "/name" and ""
// for a bare name.
std::string directory_part(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return "";
    std::size_t end = slash;
    while (end > 0 && path[end - 1] == '/')
        --end;
    return end == 0 ? "/" : path.substr(0, end);
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p with 0777 reduced by the umask.
std::expected<void, Error> create_directories(const std::string& dir) {
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos < dir.size() && dir[pos] != '/')
            continue;
        if (pos < dir.size() && dir[pos - 1] == '/')
            continue; // a run of slashes
        std::string prefix = dir.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0777) == 0)
            continue;
        int err = errno;
        if (err == EEXIST) {
            if (is_directory(prefix))
                continue;
            err = ENOTDIR; // something else is in the way
        }
        return std::unexpected(os_error(err, "cannot create directory " + shown(prefix)));
    }
    return {};
}

// Follows symbolic links from `path` to the name they finally lead to, which
// need not exist yet.
std::expected<std::string, Error> final_target(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                return path;
            return std::unexpected(os_error(errno, "cannot inspect " + shown(path)));
        }
        if (!S_ISLNK(st.st_mode))
            return path;
        std::string link(4096, '\0');
        ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0)
            return std::unexpected(os_error(errno, "cannot read link " + shown(path)));
        if (static_cast<std::size_t>(n) >= link.size())
            return std::unexpected(os_error(ENAMETOOLONG, "cannot read link " + shown(path)));
        link.resize(static_cast<std::size_t>(n));
        path = link.starts_with('/') ? link : join_path(directory_part(path), link);
    }
    return std::unexpected(os_error(ELOOP, "cannot resolve " + shown(path)));
}

std::expected<void, Error> write_all(int fd, std::string_view text, const std::string& name) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(os_error(errno, "cannot write " + shown(name)));
        if (n == 0)
            return std::unexpected(os_error(EIO, "cannot write " + shown(name)));
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// For a device or FIFO that already exists, a rename would replace the node
// itself, so the text is written into it instead.
std::expected<void, Error> write_in_place(const std::string& target, std::string_view text) {
    UniqueFd file(::open(target.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        return std::unexpected(os_error(errno, "cannot open " + shown(target)));
    if (auto written = write_all(file.get(), text, target); !written)
        return written;
    if (file.reset() != 0)
        return std::unexpected(os_error(errno, "cannot write " + shown(target)));
    return {};
}

// Rewrites an existing regular file through its own descriptor: truncated,
// written and flushed. A failure half way leaves it incomplete, so this is
// only for a file whose directory takes no new name beside it.
std::expected<void, Error> rewrite_regular_file(UniqueFd file, const std::string& target,
                                                std::string_view text) {
    if (auto written = write_all(file.get(), text, target); !written)
        return written;
    if (::fsync(file.get()) != 0)
        return std::unexpected(os_error(errno, "cannot flush " + shown(target)));
    if (file.reset() != 0)
        return std::unexpected(os_error(errno, "cannot write " + shown(target)));
    return {};
}

// Holds back, from its creation to release(), the signals that would end the
// process: SIGHUP, SIGINT, SIGQUIT and SIGTERM, each only while it has its
// default action (a handled SIGHUP is a reload request and goes on arriving).
// On release one that came meanwhile acts at once.
class TerminationHold {
  public:
    TerminationHold() {
        sigset_t hold;
        sigemptyset(&hold);
        for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
            struct sigaction action {};
            if (::sigaction(signal, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
                action.sa_handler == SIG_DFL)
                sigaddset(&hold, signal);
        }
        held_ = ::sigprocmask(SIG_BLOCK, &hold, &previous_) == 0;
    }
    TerminationHold(const TerminationHold&) = delete;
    TerminationHold& operator=(const TerminationHold&) = delete;
    ~TerminationHold() { release(); }

    void release() {
        if (held_)
            ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
        held_ = false;
    }

  private:
    sigset_t previous_{};
    bool held_ = false;
};

std::expected<void, Error> replace_file(const std::string& target, std::string_view text,
                                        const struct stat* existing) {
    std::string dir = directory_part(target);
    // A signal that ends the process waits until the temporary file is renamed
    // or removed, so none is ever left behind.
    TerminationHold hold;
    // Short, whatever the target's name, so that it fits wherever the target does.
    std::string stem = join_path(dir, ".quarlet-" + std::to_string(::getpid()) + "-");
    UniqueFd file;
    std::string temp;
    for (int attempt = 0; file.get() < 0; ++attempt) {
        temp = stem + std::to_string(attempt);
        file = UniqueFd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.get() >= 0 || (errno == EEXIST && attempt < 99))
            continue;
        int err = errno;
        if ((err == EACCES || err == EPERM || err == EROFS) && existing != nullptr &&
            S_ISREG(existing->st_mode)) {
            // The directory takes no new file, but the file itself may still
            // be writable: then it is rewritten in place.
            UniqueFd old(::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
            if (old.get() >= 0)
                return rewrite_regular_file(std::move(old), target, text);
        }
        return std::unexpected(os_error(err, "cannot create " + shown(temp)));
    }

    auto fail = [&](Error error) -> std::expected<void, Error> {
        file.reset();
        ::unlink(temp.c_str());
        return std::unexpected(std::move(error));
    };

    if (existing != nullptr) {
        // Best effort: only root may give the file away to its old owner.
        [[maybe_unused]] int ignored = ::fchown(file.get(), existing->st_uid, existing->st_gid);
        if (::fchmod(file.get(), existing->st_mode & 07777) != 0)
            return fail(os_error(errno, "cannot set the permissions of " + shown(temp)));
    }
    if (auto written = write_all(file.get(), text, temp); !written)
        return fail(written.error());
    if (::fsync(file.get()) != 0)
        return fail(os_error(errno, "cannot flush " + shown(temp)));
    if (file.reset() != 0)
        return fail(os_error(errno, "cannot write " + shown(temp)));
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return fail(os_error(errno, "cannot replace " + shown(target)));
    hold.release();

    // Make the rename itself durable; the new file is complete either way.
    UniqueFd directory(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
    return {};
}

// Why the reader would not get `value` back from a "key = value" line: it
// reads only UTF-8, ends lines at line feeds (and drops a carriage return
// before one), and trims white space from both ends of the value.
const char* unwritable_reason(std::string_view value) {
    if (!is_valid_utf8(value))
        return "its value is not valid UTF-8";
    if (value.find_first_of("\n\r") != std::string_view::npos)
        return "its value contains a line break";
    if (trim_white_space(value).size() != value.size())
        return "its value begins or ends with white space";
    return nullptr;
}

} // namespace

std::expected<void, Error> check_config_values(const Settings& s) {
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"font", &s.font},
        {"theme", &s.theme},
        {"left_click", &s.left_click},
        {"middle_click", &s.middle_click},
        {"right_click", &s.right_click},
    };
    for (auto [key, value] : texts) {
        if (!value->has_value())
            continue;
        if (const char* reason = unwritable_reason(**value))
            return std::unexpected(message_error(std::string("Cannot write ") + key +
                                                 " to the config file: " + reason));
    }
    return {};
}

std::string render_config_text(const Settings& s) {
    const Settings d = Settings::defaults();
    std::string text;
    text += "# Quarlet configuration\n";
    text += "# See: Quarlet --help\n";
    text += "\n";
    text += "# Update interval in seconds (minimum 1)\n";
    text += key_line("interval", s.interval == d.interval, "# interval = 2",
                     std::to_string(s.interval));
    text += "\n";
    text += "# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)\n";
    text += key_line("size", s.size == d.size, "# size = 96", std::to_string(s.size));
    text += "\n";
    text += "# Font file path (leave commented for auto-detect via fontconfig)\n";
    text += text_line("font", s.font, "# font = /path/to/font.ttf");
    text += "\n";
    text += "# Color theme: zenburn\n";
    text += text_line("theme", s.theme, "# theme =");
    text += "\n";
    text += "# Main color (R, G, B)\n";
    // Under the zenburn theme a commented colour would read back as the
    // theme's colour, so a default colour is written out as well.
    const bool zenburn = is_zenburn_theme(s.theme);
    text += key_line("color", s.color == d.color && !zenburn, "# color = 0, 255, 0",
                     format_rgb(s.color));
    text += "\n";
    text += "# Dim color (R, G, B)\n";
    text += key_line("dim_color", s.dim_color == d.dim_color && !zenburn, "# dim_color = 0, 200, 0",
                     format_rgb(s.dim_color));
    text += "\n";
    text += "# Click commands\n";
    text += "# Suggestions: htop, btop, top, gnome-system-monitor\n";
    text += text_line("left_click", s.left_click, "# left_click =");
    text += "# Middle click command (default: reload config)\n";
    text += text_line("middle_click", s.middle_click, "# middle_click =");
    text += text_line("right_click", s.right_click, "# right_click =");
    text += "\n";
    text += "# Run in the background\n";
    text += key_line("background", !s.background, "# background = false", "true");
    text += "\n";
    text += "# Show extra informational messages\n";
    text += key_line("verbose", !s.verbose, "# verbose = false", "true");
    text += "\n";
    text += "# Suppress all non-error output\n";
    text += key_line("quiet", !s.quiet, "# quiet = false", "true");
    return text;
}

std::expected<void, Error> write_config_file(const std::string& path, const Settings& settings) {
    if (auto checked = check_config_values(settings); !checked)
        return checked;
    std::string text = render_config_text(settings);

    std::string dir = directory_part(path);
    if (!dir.empty()) {
        if (auto created = create_directories(dir); !created)
            return created;
    }

    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return std::unexpected(os_error(errno, "cannot inspect " + shown(path)));
    if (exists && S_ISDIR(st.st_mode))
        return std::unexpected(os_error(EISDIR, "cannot write " + shown(path)));
    if (exists && !S_ISREG(st.st_mode))
        return write_in_place(path, text);

    // A regular file, or nothing yet: replace it by name, through any links.
    std::expected<std::string, Error> target = final_target(path);
    if (!target)
        return pass_error(target);
    return replace_file(*target, text, exists ? &st : nullptr);
}
