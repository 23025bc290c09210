// SPDX-License-Identifier: MIT
#pragma once
// What the interaction tests need beyond the shared harness: Quarlet with a
// made-up /proc/stat, finding its popup, counting its X resources and its
// zombie children.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "drawing/font.hpp"
#include "drawing/popup_layout.hpp"
#include "harness.hpp"

namespace interaction {

// The colour the default settings draw the figures in.
inline constexpr Rgb DEFAULT_COLOR{0, 255, 0};

// The font the program finds with the default settings; throws when there is none.
Font& program_font();

// Whether any pixel of `image` has `color`.
bool shows(const harness::Image& image, Rgb color);

// A /proc/stat with the aggregate line and `cores` per-core lines.
std::string proc_stat_text(std::size_t cores);

// Files to put in place of the kernel's; an empty path leaves that one as it is.
struct ProcFiles {
    std::filesystem::path stat;
    std::filesystem::path loadavg;
};

// Starts Quarlet in a private mount namespace where the given files are bound
// over /proc/stat and /proc/loadavg; the process keeps the pid of the started child.
harness::Quarlet start_with_proc_files(harness::Session& session, const ProcFiles& files,
                                       const std::vector<std::string>& args,
                                       const harness::EnvChanges& changes = {});
harness::Quarlet start_with_proc_stat(harness::Session& session,
                                      const std::filesystem::path& stat_file,
                                      const std::vector<std::string>& args,
                                      const harness::EnvChanges& changes = {});

// The layout the program gives its popup for `cores` cores on this session's
// screen: in the window manager's work area of the first desktop (waiting for
// the window manager to set it), or the whole screen without one; for loads
// under 10 unless told.
PopupLayout expected_popup_layout(harness::XClient& client, std::size_t cores,
                                  bool window_manager = true,
                                  const std::array<double, 3>& loads = {});

// Waits for the dock window of a started Quarlet to sit in the slit.
xcb_window_t wait_docked(harness::Session& session, harness::Quarlet& quarlet);

// The top-level window (a child of the root or of a window-manager frame)
// whose WM_TRANSIENT_FOR names `dock`; the wait also lasts until it is viewable.
std::optional<xcb_window_t> find_popup(harness::XClient& client, xcb_window_t dock);
std::optional<xcb_window_t> wait_for_popup(harness::XClient& client, xcb_window_t dock,
                                           harness::Milliseconds timeout = harness::Milliseconds{
                                               15000});
// The window's ancestor (or the window itself) that is a child of the root:
// a window manager's frame around a managed window.
std::optional<xcb_window_t> top_level(harness::XClient& client, xcb_window_t window);
bool wait_popup_gone(harness::XClient& client, xcb_window_t dock,
                     harness::Milliseconds timeout = harness::Milliseconds{15000});

// The X resources the client that owns `xid` holds, by type name ("WINDOW",
// "GC", ...), through the X-Resource extension.
std::map<std::string, std::uint32_t> client_resources(harness::XClient& client, xcb_window_t xid);

// The whole file, empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);
// The session id of `pid`, from /proc/{pid}/stat.
std::optional<pid_t> session_of(pid_t pid);
// Resident memory of `pid` in KiB, from /proc/{pid}/status.
std::optional<long> resident_kib(pid_t pid);
// The address space `pid` takes in KiB (what RLIMIT_AS limits), from the same file.
std::optional<long> virtual_kib(pid_t pid);

// How many lines of `text` are exactly `line`.
std::size_t count_lines(const std::string& text, const std::string& line);

// Sends SIGHUP and waits for the program to confirm the reload (a test failure when it does not).
void reload_by_sighup(harness::Quarlet& quarlet);

// A configuration line whose right-click command appends a line to `marks`.
std::string right_click_marks(const std::filesystem::path& marks);
// Right-clicks `dock` (configured with right_click_marks) and waits until its
// command has appended its line. Events reach the program in the order they
// were sent, so every event sent before the click has been handled by then,
// and every pass before the one that took the click has run to its end; the
// click itself draws nothing.
bool right_click_barrier(harness::XClient& client, xcb_window_t dock,
                         const std::filesystem::path& marks);

// `count` Expose events (x, y, width, height and count 0), such as a window
// dragged across `window` causes, sent in one go to the client that created it.
void send_exposes(harness::XClient& client, xcb_window_t window, int count);

// Counts the drawing operations on a window as the server carries them out
// (each PutImage into it is one), through the DAMAGE extension on a connection
// of its own.
class DrawCounter {
  public:
    DrawCounter(const std::string& display, xcb_window_t window);
    ~DrawCounter();
    DrawCounter(const DrawCounter&) = delete;
    DrawCounter& operator=(const DrawCounter&) = delete;

    // The operations so far, every report the server sent before a round trip included.
    std::size_t count();

  private:
    xcb_connection_t* connection_ = nullptr;
    std::uint8_t notify_event_ = 0;
    std::size_t count_ = 0;
};

void set_input_focus(harness::XClient& client, xcb_window_t window);
xcb_window_t input_focus(harness::XClient& client);
// A plain mapped top-level window that can take the focus; destroyed by the caller's session.
xcb_window_t create_plain_window(harness::XClient& client);

} // namespace interaction
