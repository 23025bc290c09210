// SPDX-License-Identifier: MIT
#pragma once
// Runs Quarlet against a real X server: a private Xvfb with the Fluxbox window
// manager, the program as a child process, and a second X client that looks
// at what the program did and sends it input.
//
// Every process started here belongs to an object that ends it (SIGTERM, then
// SIGKILL) when it goes out of scope, so a failing test leaves nothing behind.
// Failures to set up throw std::runtime_error, which GoogleTest reports.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <xcb/xcb.h>

#include "../support/server_pixels.hpp"
#include "../support/temp_dir.hpp"
#include "config/settings.hpp"

namespace harness {

using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

// Polls `condition` until it holds or `timeout` has passed, sleeping `step`
// between polls; returns its last value. The timeout only bounds a failure: a
// passing test goes on as soon as the fact holds, so it is generous enough for
// a loaded two-core machine.
bool wait_until(const std::function<bool()>& condition, Milliseconds timeout = 15000ms,
                std::chrono::microseconds step = 20ms);

// A fresh directory under the temporary directory, removed with the object.
using TempDir = test_support::TempDir;

// The test's own environment with some variables replaced (value) or removed (nullopt).
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;
std::vector<std::string> environment_with(const EnvChanges& changes);

// A child process in a process group of its own. Standard input is /dev/null;
// standard output and error go to `output_path` (or /dev/null when empty).
// `pass_fd`, when given, is handed to the child as descriptor 3.
class Child {
  public:
    Child() = default;
    static Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::filesystem::path& output_path = {},
                       std::optional<int> pass_fd = std::nullopt);
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;

    pid_t pid() const { return pid_; }
    // The exit status once the process has ended (128 + n for signal n), or
    // nothing if it is still running after `timeout`.
    std::optional<int> wait_exit(Milliseconds timeout);
    bool running();
    // SIGTERM to its process group, SIGKILL after a grace period, then reaped.
    void stop();

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Xvfb on a display number that no test has used lately.
class XServer {
  public:
    // `extra` is appended to Xvfb's arguments (for example "-auth", FILE).
    explicit XServer(std::string screen = "1280x1024x24", std::vector<std::string> extra = {});
    const std::string& display() const { return display_; }
    pid_t pid() const { return process_.pid(); }
    bool running() { return process_.running(); }
    void stop() { process_.stop(); }

  private:
    Child process_;
    std::string display_;
};

// A pixel read back from the server.
using Rgb = ::Rgb;

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Rgb> pixels; // row-major
    Rgb at(std::uint32_t x, std::uint32_t y) const { return pixels.at(y * width + x); }
};

struct Property {
    xcb_atom_t type = 0;
    std::uint8_t format = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> words() const; // format 32 values
    std::string text() const { return {bytes.begin(), bytes.end()}; }
};

struct Geometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t border_width = 0;
};

struct Attributes {
    std::uint16_t window_class = 0; // XCB_WINDOW_CLASS_*
    std::uint8_t map_state = 0;     // XCB_MAP_STATE_*
    std::uint32_t all_event_masks = 0;
};

// The test's own connection to the server.
class XClient {
  public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }
    // A round trip, so every request sent so far has been handled.
    void sync();

    // The atom, or 0 when `only_if_exists` and no client has interned it.
    xcb_atom_t atom(std::string_view name, bool only_if_exists = false);
    std::optional<Property> property(xcb_window_t window, xcb_atom_t property);
    std::optional<Property> property(xcb_window_t window, std::string_view name);

    // The first window, in a depth-first walk from the root, whose WM_CLASS
    // class name (second string) is `class_name`.
    std::optional<xcb_window_t> find_window_by_class(std::string_view class_name);
    // Waits for that window; throws when it does not appear in time.
    xcb_window_t wait_for_window(std::string_view class_name, Milliseconds timeout = 15000ms);

    std::optional<Geometry> geometry(xcb_window_t window);
    std::optional<Attributes> attributes(xcb_window_t window);
    // Mapped with every ancestor mapped; false for a window that is gone.
    bool viewable(xcb_window_t window);
    std::optional<xcb_window_t> parent(xcb_window_t window);
    std::vector<xcb_window_t> children(xcb_window_t window);
    // The window's origin in root coordinates.
    std::optional<std::pair<std::int32_t, std::int32_t>> root_position(xcb_window_t window);

    // The window's pixels as the server shows them (throws on an X error).
    Image get_image(xcb_window_t window, std::int32_t x, std::int32_t y, std::uint32_t width,
                    std::uint32_t height);
    Image get_image(xcb_window_t window);

    // Input through XTEST, at a point given in the window's coordinates.
    void move_pointer(xcb_window_t window, std::int32_t x, std::int32_t y);
    void click(xcb_window_t window, std::int32_t x, std::int32_t y, std::uint8_t button = 1);
    void press_key(std::uint8_t keycode);

    // A 32-bit ClientMessage such as a window manager sends, to the client
    // that created `window`; `times` copies in one go, then one round trip.
    void send_client_message(xcb_window_t window, xcb_atom_t type, std::uint32_t data0,
                             int times = 1);
    void destroy_window(xcb_window_t window);
    void clear_area(xcb_window_t window, bool exposures);

  private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    PixelFormat pixel_format_;
};

// The window managers a session can run; each gets a private configuration
// with its slit or dock at the right edge of the screen (Window Maker's Dock
// at the top right, keeping a tile for Quarlet below its own).
enum class WindowManager { Fluxbox, Openbox, Blackbox, WindowMaker, IceWm };

struct SessionOptions {
    std::string screen = "1280x1024x24";
    bool window_manager = true;
    std::vector<std::string> server_args = {}; // appended to Xvfb's arguments
    WindowManager which = WindowManager::Fluxbox;
    // Fluxbox init lines ("session.screen0.slit.placement: TopRight") that
    // replace the lines with the same names in the private configuration.
    std::vector<std::string> fluxbox_init = {};
    // Commands run to their end on the new server before the window manager
    // starts (xrandr setting up monitors, say); their exit status is not looked at.
    std::vector<std::vector<std::string>> before_window_manager = {};
};

// What a started Quarlet wrote to standard error, and how it ended.
class Quarlet {
  public:
    Quarlet(Child child, std::filesystem::path stderr_path);
    // Ends the program and fails the running test when a sanitizer reported
    // anything on its standard error.
    ~Quarlet();
    Quarlet(Quarlet&& other) noexcept = default;
    Quarlet& operator=(Quarlet&& other) noexcept = default;
    Child& process() { return child_; }
    std::string stderr_text() const;
    std::vector<std::string> stderr_lines() const;
    std::optional<int> wait_exit(Milliseconds timeout = 5000ms) {
        return child_.wait_exit(timeout);
    }

  private:
    Child child_;
    std::filesystem::path stderr_path_;
};

// Starts the program with `args` in `env`; standard error is captured in `dir`.
Quarlet start_quarlet(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::filesystem::path& dir);

// An Xvfb with Fluxbox, or Openbox or Blackbox (a private HOME with a small
// configuration that puts the slit or dock at the right edge), and the test's
// client connection, ready to run Quarlet in.
class Session {
  public:
    explicit Session(SessionOptions options = {});
    ~Session();

    const std::string& display() const { return server_.display(); }
    const std::filesystem::path& home() const { return home_.path(); }
    XClient& client() { return *client_; }
    XServer& server() { return server_; }

    // The configuration file Quarlet reads in this session.
    std::filesystem::path config_path() const;
    // Writes `text` as that file, making its folder first.
    void write_config(const std::string& text) const;

    // DISPLAY, HOME and XDG_CONFIG_HOME pointing at this session, plus `changes`.
    std::vector<std::string> environment(const EnvChanges& changes = {}) const;
    Quarlet start(const std::vector<std::string>& args, const EnvChanges& changes = {});
    // Runs a command with this session's environment to its end; its exit
    // status (128 + n for signal n), or nothing when it did not end in time.
    std::optional<int> run(const std::vector<std::string>& argv);
    // Starts Quarlet and waits until its dock window is in the slit.
    std::pair<Quarlet, xcb_window_t> start_docked(const std::vector<std::string>& args,
                                                  const EnvChanges& changes = {});
    // Waits until the window is a child of some window other than the root.
    bool wait_reparented(xcb_window_t window, Milliseconds timeout = 15000ms);

    // Kills the window manager (SIGKILL, no chance to give its windows back)
    // and waits until it is gone; starts a new one (of the session's kind, or
    // of `which`) and waits until it runs.
    void kill_window_manager();
    void start_window_manager();
    void start_window_manager(WindowManager which);

  private:
    TempDir home_;
    XServer server_;
    WindowManager which_ = WindowManager::Fluxbox;
    std::vector<std::string> fluxbox_init_;
    Child window_manager_;
    std::optional<XClient> client_;
};

} // namespace harness
