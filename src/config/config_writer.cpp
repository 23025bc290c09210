// SPDX-License-Identifier: MIT
#include "config/config_writer.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// Writes all of `text` at `offset` (or, at -1, at the descriptor's position).
std::expected<void, Error> write_all(int fd, std::string_view text, const std::string& name,
                                     off_t offset = -1) {
    while (!text.empty()) {
        ssize_t n = offset < 0 ? ::write(fd, text.data(), text.size())
                               : ::pwrite(fd, text.data(), text.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(os_error(errno, "cannot write " + shown(name)));
        if (n == 0)
            return std::unexpected(os_error(EIO, "cannot write " + shown(name)));
        text.remove_prefix(static_cast<std::size_t>(n));
        if (offset >= 0)
            offset += n;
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

// The largest old text kept in memory to be put back when a rewrite in
// place fails half way; a configuration file is a few kilobytes.
constexpr off_t MAX_KEPT_TEXT = 1 << 20;

// Makes sure `size` bytes fit in the file before its first byte is changed:
// the file-size limit allows them, and the file system holds the blocks the
// file does not have yet.
std::expected<void, Error> reserve_room(int fd, const struct stat& st, std::size_t size,
                                        const std::string& name) {
    auto refuse = [&](int err) {
        return std::unexpected(os_error(err, "cannot write " + shown(name)));
    };
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size > limit.rlim_cur)
        return refuse(EFBIG);
    // Reserved even where the file is as long as the new text already: a
    // sparse file has holes, and writing into them takes new blocks. Blocks
    // the file holds are left as they are.
    int err = 0;
    do
        err = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
    while (err == EINTR);
    if (err == 0)
        return {};
    if (err != EOPNOTSUPP && err != ENOSYS)
        return refuse(err);
    // The file system reserves nothing ahead (ext2, some network file
    // systems): the free space is checked instead, with a block to spare for
    // the file system's own records. Another writer may still take it first;
    // then the old text is put back after the failed write.
    const std::uint64_t held = static_cast<std::uint64_t>(st.st_blocks) * 512;
    if (held >= static_cast<std::uint64_t>(st.st_size) && size <= held)
        return {}; // no holes, and the old text's blocks hold the new one
    struct statvfs fs {};
    if (::fstatvfs(fd, &fs) != 0)
        return refuse(errno);
    const std::uint64_t block = fs.f_frsize != 0 ? fs.f_frsize : 4096;
    const std::uint64_t wanted = (size + block - 1) / block * block;
    const std::uint64_t missing = wanted > held ? wanted - held : 0;
    if (static_cast<std::uint64_t>(fs.f_bavail) * block < missing + block)
        return refuse(ENOSPC);
    return {};
}

// Rewrites an existing regular file through its own descriptor, for a file
// whose directory takes no new name beside it. The room for the new text is
// reserved before anything is written, so a full disk or a file-size limit
// leaves the file untouched; a write that fails all the same puts the old
// text back before the error is reported.
std::expected<void, Error> rewrite_regular_file(const std::string& target, std::string_view text) {
    UniqueFd file(::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0 && errno == EACCES) // writable, not readable: nothing to put back
        file = UniqueFd(::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0)
        return std::unexpected(os_error(errno, "cannot open " + shown(target)));
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return std::unexpected(os_error(errno, "cannot inspect " + shown(target)));

    std::optional<std::string> old;
    if (st.st_size <= MAX_KEPT_TEXT) {
        std::string kept(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t got = 0;
        while (got < kept.size()) {
            ssize_t n =
                ::pread(file.get(), kept.data() + got, kept.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got == kept.size())
            old = std::move(kept);
    }

    if (auto reserved = reserve_room(file.get(), st, text.size(), target); !reserved)
        return reserved;
    auto put_back = [&](Error error) -> std::expected<void, Error> {
        if (old && write_all(file.get(), *old, target, 0) &&
            ::ftruncate(file.get(), static_cast<off_t>(old->size())) == 0) {
            ::fsync(file.get());
            error.text += " (the old text was put back)";
        }
        return std::unexpected(std::move(error));
    };
    if (auto written = write_all(file.get(), text, target, 0); !written)
        return put_back(std::move(written.error()));
    if (::ftruncate(file.get(), static_cast<off_t>(text.size())) != 0)
        return put_back(os_error(errno, "cannot write " + shown(target)));
    if (::fsync(file.get()) != 0)
        return put_back(os_error(errno, "cannot flush " + shown(target)));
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

// Ignores SIGXFSZ from its creation to its end, so that a text larger than
// the file-size limit fails its write with EFBIG, which is reported and
// cleaned up like any other failed write, instead of ending the process.
class FileSizeSignalHold {
  public:
    FileSizeSignalHold() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        held_ = ::sigaction(SIGXFSZ, &ignore, &previous_) == 0;
    }
    FileSizeSignalHold(const FileSizeSignalHold&) = delete;
    FileSizeSignalHold& operator=(const FileSizeSignalHold&) = delete;
    ~FileSizeSignalHold() {
        if (held_)
            ::sigaction(SIGXFSZ, &previous_, nullptr);
    }

  private:
    struct sigaction previous_ {};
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
            if (::access(target.c_str(), W_OK) == 0)
                return rewrite_regular_file(target, text);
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
    FileSizeSignalHold file_size_hold;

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
