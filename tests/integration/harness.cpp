// SPDX-License-Identifier: MIT
#include "harness.hpp"
#include "x11/display.hpp"
#include "x11/xcb_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xtest.h>

// Runs the integration tests' processes and talks to their X display. A session starts Xvfb,
// connects a client to it, then usually brings up a window manager; the program under test is
// started last, in an environment that points at that display and at the session's home directory.
// Processes are held by one owning type that stops and reaps them, and nearly every wait goes
// through one polling function. Setup that cannot go on throws, while queries about windows mostly
// answer with an empty value, because a window may vanish between two requests.
extern char** environ;

namespace harness {

namespace {

// Throws rather than recording a test failure, so constructors and helpers that return a value can
// give up in the middle and the objects already built are still destroyed, which stops their
// processes.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

// A file that cannot be opened reads as empty text, so a log that does not exist yet looks the
// same as one with nothing in it.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// The condition is tested before the clock, and once more after the deadline has passed, so a
// change that came during the last sleep still counts. With a timeout of 0 ms it runs at most
// twice and never sleeps. The timeout does not interrupt a condition that blocks.
bool wait_until(const std::function<bool()>& condition, Milliseconds timeout,
                std::chrono::microseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(step);
    }
}

// A change with a value replaces the inherited variable, one without a value removes it. With
// DISPLAY=:0 inherited, a change of DISPLAY to :1001 drops the old entry and appends
// DISPLAY=:1001. A name given twice in the changes is appended twice, so callers that combine
// lists have to merge them first, as Session::environment does.
std::vector<std::string> environment_with(const EnvChanges& changes) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& change : changes)
            replaced = replaced || change.first == name;
        if (!replaced)
            env.emplace_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value)
            env.push_back(name + "=" + *value);
    return env;
}

// ---- Child ------------------------------------------------------------------

Child Child::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::filesystem::path& output_path, std::optional<int> pass_fd) {
    // Everything the child needs is prepared before the fork.
    std::vector<char*> argv_c;
    // These arrays only borrow the characters of the caller's strings, so the strings must stay
    // unchanged until the fork has given the child its own copy.
    for (const auto& arg : argv)
        argv_c.push_back(const_cast<char*>(arg.c_str()));
    argv_c.push_back(nullptr);
    std::vector<char*> env_c;
    for (const auto& entry : env)
        env_c.push_back(const_cast<char*>(entry.c_str()));
    env_c.push_back(nullptr);
    const std::string output = output_path.empty() ? "/dev/null" : output_path.string();

    // The file is emptied at every start, so two processes that share an output path would lose
    // the first one's text.
    const int out_fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out_fd < 0 || null_fd < 0)
        fail("cannot open " + output + ": " + std::strerror(errno));

    const pid_t pid = ::fork();
    if (pid < 0)
        fail(std::string("fork failed: ") + std::strerror(errno));
    // The child leads a process group of its own, which lets stop() signal its descendants too.
    // SIGPIPE goes back to its default because XClient ignores it in the test process and an
    // ignored signal stays ignored across exec. A program that cannot be executed does not make
    // spawn fail: the child ends with status 127, which wait_exit reports.
    if (pid == 0) {
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_DFL);
        if (pass_fd)
            ::dup2(*pass_fd, 3); // clears close-on-exec on the copy
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(out_fd, STDOUT_FILENO);
        ::dup2(out_fd, STDERR_FILENO);
        // Nothing else the test runner's own parent left open reaches the
        // child, so what the child holds is what it opened itself.
        ::close_range(pass_fd ? 4 : 3, ~0U, 0);
        ::execvpe(argv_c[0], argv_c.data(), env_c.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid); // also from here, so the group exists before any kill
    ::close(out_fd);
    ::close(null_fd);
    Child child;
    child.pid_ = pid;
    return child;
}

Child::~Child() {
    stop();
}

// The source gives up its process id, so its destructor finds nothing to stop and the process has
// exactly one owner.
Child::Child(Child&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    other.pid_ = -1;
    other.status_.reset();
}

Child& Child::operator=(Child&& other) noexcept {
    // Without this test a self-assignment would stop the very process it is meant to keep.
    // Otherwise the process held so far is ended before the new one is taken over, which can block
    // for several seconds if it ignores SIGTERM.
    if (this != &other) {
        stop();
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
        other.status_.reset();
    }
    return *this;
}

// Returns nothing if the process is still running at the timeout. The status is stored because a
// process can be reaped only once; later calls, even after stop(), get the stored value.
std::optional<int> Child::wait_exit(Milliseconds timeout) {
    if (pid_ < 0 || status_)
        return status_;
    wait_until(
        [&] {
            int raw = 0;
            const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
            // A normal exit gives its own code, a death by signal 128 plus the signal number as
            // shells do: exit(1) gives 1 and SIGKILL, number 9, gives 137.
            if (done == pid_)
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status_.has_value();
        },
        timeout, 10ms);
    return status_;
}

bool Child::running() {
    // Asking also reaps: if the process has ended, this call collects its status and wait_exit
    // returns it from then on.
    return pid_ >= 0 && !wait_exit(0ms);
}

// SIGTERM comes first, with two seconds to shut down in order, then SIGKILL. The process id is
// cleared at the end, which makes a second call do nothing, but the exit status is kept for
// wait_exit.
void Child::stop() {
    if (pid_ < 0)
        return;
    if (!status_) {
        ::kill(-pid_, SIGTERM);
        ::kill(pid_, SIGTERM);
        if (!wait_exit(2000ms)) {
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            wait_exit(5000ms);
        }
    }
    // Whatever the process started in its group goes with it.
    ::kill(-pid_, SIGKILL);
    pid_ = -1;
}

// ---- XServer ----------------------------------------------------------------

namespace {

// Display numbers are handed out so that one is not used again soon. Xvfb
// left to pick its own takes the lowest free number, which the test that
// just ended had: a helper its window manager started in a session of its
// own (a root-window painter) may still be on its way to that display and
// would land on the next test's server.
int next_display_number() {
    static int servers_started = 0;
    constexpr int FIRST = 1000;
    constexpr int SPAN = 58000;
    // The start is an even offset from 0 to 57998 taken from the process id, so test programs with
    // neighbouring ids begin two numbers apart. For process id 40001 it is 40001 % 29000 = 11001,
    // doubled 22002, and the first display is 23002, the next 23003. The modulo below keeps
    // results within 1000 to 58999.
    const int spread = static_cast<int>(::getpid() % (SPAN / 2)) * 2;
    return FIRST + (spread + servers_started++) % SPAN;
}

} // namespace

XServer::XServer(std::string screen, std::vector<std::string> extra) {
    // A number that another server holds makes Xvfb end at once: try the next.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            fail("pipe failed");
        const std::string wanted = ":" + std::to_string(next_display_number());
        std::vector<std::string> argv{"Xvfb", wanted, "-displayfd", "3",   "-screen",
                                      "0",    screen, "-nolisten",  "tcp", "-noreset"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The write end of the pipe becomes descriptor 3 in Xvfb, the number named after
        // -displayfd. The parent closes its own copy right after, since otherwise the read below
        // would never see end of file when Xvfb dies without writing.
        process_ = Child::spawn(argv, environment_with({}), {}, fds[1]);
        ::close(fds[1]);

        // Xvfb writes the display number once it accepts connections.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The number may arrive in pieces, so reading goes on until the newline. The ten seconds
        // cover the whole attempt, not each read: what is left is worked out again before every
        // poll.
        while (number.empty() || number.back() != '\n') {
            const auto left = std::chrono::duration_cast<Milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd pfd{fds[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
                break;
            char chunk[16];
            const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
            if (n <= 0)
                break;
            number.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        // Only a complete line counts as a start: "23002\n" becomes the display ":23002". After an
        // end of file or a timeout the newline is absent and the attempt has failed.
        if (!number.empty() && number.back() == '\n') {
            number.pop_back();
            display_ = ":" + number;
            return;
        }
        if (process_.running())
            break; // alive but silent: something else is wrong
        process_.stop();
    }
    fail("Xvfb did not start");
}

// ---- XClient ----------------------------------------------------------------

std::vector<std::uint32_t> Property::words() const {
    // Whole 32-bit words only: 10 bytes give 2 words and the last 2 bytes are dropped. Copying
    // avoids reading the byte buffer through a pointer that may not be aligned for words.
    std::vector<std::uint32_t> out(bytes.size() / 4);
    if (!out.empty()) // an empty vector's data() may be null, which memcpy must not get
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

XClient::XClient(const std::string& display) {
    // A request after a test has stopped the server must fail, not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    int screen_number = 0;
    connection_ = xcb_connect(display.c_str(), &screen_number);
    // xcb_connect returns a connection object even when it fails, and that object must still be
    // released. It is done here because the destructor does not run for an object whose
    // constructor throws.
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        fail("cannot connect to " + display);
    }
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    auto it = xcb_setup_roots_iterator(setup);
    // The screen number comes from the display string, so a name ending in .1 moves one step along
    // the list of roots. Root window and pixel format are both taken from that screen.
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&it);
    root_ = it.data->root;
    pixel_format_ = server_pixels::format_of(*setup, *it.data);
}

XClient::~XClient() {
    if (connection_ != nullptr)
        xcb_disconnect(connection_);
}

// The server handles one connection's requests in order, so once this reply is here every earlier
// request of this client has been carried out. The reply's content does not matter, and a lost
// connection is not reported from here.
void XClient::sync() {
    XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// With only_if_exists a name the server does not know gives XCB_NONE, not an exception; only a
// missing reply throws.
xcb_atom_t XClient::atom(std::string_view name, bool only_if_exists) {
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection_,
                              xcb_intern_atom(connection_, only_if_exists,
                                              static_cast<std::uint16_t>(name.size()), name.data()),
                              nullptr));
    if (!reply)
        fail("InternAtom " + std::string(name) + " failed");
    return reply->atom;
}

std::optional<Property> XClient::property(xcb_window_t window, xcb_atom_t name) {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr));
    // A window that has gone gives no reply and an unset property gives type XCB_NONE; callers see
    // both as no property.
    if (!reply || reply->type == XCB_NONE)
        return std::nullopt;
    Property out;
    out.type = reply->type;
    out.format = reply->format;
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    out.bytes.assign(data, data + xcb_get_property_value_length(reply.get()));
    return out;
}

std::optional<Property> XClient::property(xcb_window_t window, std::string_view name) {
    // Looking up the name must not create it on the server. If the atom does not exist, no window
    // can have such a property, and the second request is spared.
    const xcb_atom_t id = atom(name, true);
    if (id == XCB_NONE)
        return std::nullopt;
    return property(window, id);
}

// Searches breadth first from the root, because a window manager may have put the window inside
// its own frames. Windows destroyed during the walk do no harm: they yield no property and no
// children.
std::optional<xcb_window_t> XClient::find_window_by_class(std::string_view class_name) {
    std::vector<xcb_window_t> pending{root_};
    while (!pending.empty()) {
        const xcb_window_t window = pending.front();
        pending.erase(pending.begin());
        if (auto wm_class = property(window, XCB_ATOM_WM_CLASS)) {
            const std::string text = wm_class->text();
            // WM_CLASS holds two strings, each ended by a null byte, and the second is the class.
            // For "a\0Quarlet\0" the split is at 1, the rest is "Quarlet\0", and without its last
            // byte it equals "Quarlet".
            const std::size_t split = text.find('\0');
            if (split != std::string::npos) {
                std::string second = text.substr(split + 1);
                if (!second.empty() && second.back() == '\0')
                    second.pop_back();
                if (second == class_name)
                    return window;
            }
        }
        for (xcb_window_t child : children(window))
            pending.push_back(child);
    }
    return std::nullopt;
}

xcb_window_t XClient::wait_for_window(std::string_view class_name, Milliseconds timeout) {
    std::optional<xcb_window_t> found;
    wait_until([&] { return (found = find_window_by_class(class_name)).has_value(); }, timeout,
               50ms);
    if (!found)
        fail("no window of class " + std::string(class_name) + " appeared");
    return *found;
}

std::optional<Geometry> XClient::geometry(xcb_window_t window) {
    XcbReply<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    if (!reply)
        return std::nullopt;
    return Geometry{reply->x, reply->y, reply->width, reply->height, reply->border_width};
}

std::optional<Attributes> XClient::attributes(xcb_window_t window) {
    XcbReply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    if (!reply)
        return std::nullopt;
    return Attributes{reply->_class, reply->map_state, reply->all_event_masks};
}

bool XClient::viewable(xcb_window_t window) {
    const auto attrs = attributes(window);
    // Viewable is stronger than mapped: a mapped window inside an unmapped parent does not count,
    // nor does one that no longer exists.
    return attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<xcb_window_t> XClient::parent(xcb_window_t window) {
    XcbReply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!reply)
        return std::nullopt;
    return reply->parent;
}

std::vector<xcb_window_t> XClient::children(xcb_window_t window) {
    XcbReply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
    if (!reply)
        return {};
    const xcb_window_t* first = xcb_query_tree_children(reply.get());
    return {first, first + xcb_query_tree_children_length(reply.get())};
}

std::optional<std::pair<std::int32_t, std::int32_t>> XClient::root_position(xcb_window_t window) {
    // The position geometry() gives is relative to the parent, which changes when a window manager
    // takes the window in. Translating the window's own origin gives root coordinates whatever the
    // nesting.
    XcbReply<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    if (!reply)
        return std::nullopt;
    return std::pair<std::int32_t, std::int32_t>{reply->dst_x, reply->dst_y};
}

Image XClient::get_image(xcb_window_t window, std::int32_t x, std::int32_t y, std::uint32_t width,
                         std::uint32_t height) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        &error));
    if (!reply) {
        // The error is allocated by xcb and belongs to the caller, so its code is read before it
        // is freed. The code is -1 if there was no error object, as when the connection is lost.
        const int code = error != nullptr ? error->error_code : -1;
        std::free(error);
        fail("GetImage failed with X error " + std::to_string(code));
    }
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
    // The decoding below steps four bytes per pixel, so a shorter reply would be read past its
    // end. A 2 by 2 image needs 16 bytes, while at 16 bits per pixel only 8 would come. Widening
    // to size_t first keeps the product from wrapping at 32 bits.
    if (length < std::size_t{width} * height * 4)
        fail("GetImage returned " + std::to_string(length) + " bytes; expected 32 bits per pixel");
    Image image{width, height, {}};
    image.pixels.reserve(std::size_t{width} * height);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        const std::uint8_t* p = data + i * 4;
        image.pixels.push_back(server_pixels::decode(pixel_format_, p));
    }
    return image;
}

Image XClient::get_image(xcb_window_t window) {
    const auto g = geometry(window);
    if (!g)
        fail("GetGeometry failed");
    return get_image(window, 0, 0, g->width, g->height);
}

void XClient::move_pointer(xcb_window_t window, std::int32_t x, std::int32_t y) {
    const auto origin = root_position(window);
    if (!origin)
        fail("TranslateCoordinates failed");
    // Faked motion is given in root coordinates: a window whose origin is at (100, 200) and a
    // point (48, 48) put the pointer at (148, 248).
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<std::int16_t>(origin->first + x),
                        static_cast<std::int16_t>(origin->second + y), 0);
    sync();
}

void XClient::click(xcb_window_t window, std::int32_t x, std::int32_t y, std::uint8_t button) {
    // Faked button events carry no position of their own and act where the pointer is, so the move
    // has to come first. The click goes to whatever window is on top at that point, even if it is
    // not the one named here.
    move_pointer(window, x, y);
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    sync();
}

void XClient::press_key(std::uint8_t keycode) {
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync();
}

void XClient::send_client_message(xcb_window_t window, xcb_atom_t type, std::uint32_t data0,
                                  int times) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    // The first word carries the caller's value and the second a timestamp, the layout that
    // WM_PROTOCOLS messages use.
    event.data.data32[0] = data0;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // An empty event mask sends the event to the client that created the window.
    for (int i = 0; i < times; ++i)
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
    sync();
}

void XClient::destroy_window(xcb_window_t window) {
    xcb_destroy_window(connection_, window);
    sync();
}

void XClient::clear_area(xcb_window_t window, bool exposures) {
    // A width and height of 0 reach to the window's far edges, so from (0, 0) the whole window is
    // cleared. With exposures set the server also sends Expose events, which ask the owner to draw
    // again.
    xcb_clear_area(connection_, exposures, window, 0, 0, 0, 0);
    sync();
}

// ---- Quarlet ----------------------------------------------------------------

Quarlet::Quarlet(Child child, std::filesystem::path stderr_path)
    : child_(std::move(child)), stderr_path_(std::move(stderr_path)) {}

Quarlet::~Quarlet() {
    if (stderr_path_.empty()) // moved from
        return;
    // The process is stopped before its output is read, so reports written while it shuts down are
    // in the text too. A finding is recorded as a test failure because a destructor must not
    // throw.
    child_.stop();
    const std::string text = stderr_text();
    if (text.find("Sanitizer") != std::string::npos ||
        text.find(": runtime error: ") != std::string::npos)
        ADD_FAILURE() << "a sanitizer reported on Quarlet's standard error:\n" << text;
}

std::string Quarlet::stderr_text() const {
    return read_file(stderr_path_);
}

std::vector<std::string> Quarlet::stderr_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(stderr_text());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

Quarlet start_quarlet(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::filesystem::path& dir) {
    std::vector<std::string> argv{QUARLET_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    // The counter gives every start in this test process its own file, so a second program in the
    // same directory does not empty the output of the first.
    static int serial = 0;
    auto stderr_path = dir / ("quarlet-" + std::to_string(++serial) + ".stderr");
    return Quarlet(Child::spawn(argv, env, stderr_path), stderr_path);
}

// ---- Session ----------------------------------------------------------------

namespace {

// The window managers' private configurations, shared with scripts/xsession:
// the slit or dock at the middle of the right edge, one desktop, no toolbar,
// no wallpaper (Fluxbox would start a picture viewer for it) and, for Fluxbox,
// the current configuration version so that no configuration updater starts.
void copy_wm_file(const char* name, const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(std::filesystem::path(QUARLET_SOURCE_DIR) / "scripts" / "wm" / name,
                               to, std::filesystem::copy_options::overwrite_existing);
}

// The name a Fluxbox init line sets: the text before its colon.
std::string_view init_name(std::string_view line) {
    // "a.b: 1" gives "a.b". A line without a colon is its own name, since a length of npos takes
    // the whole line.
    return line.substr(0, line.find(':'));
}

// Replaces the lines of the init file at `path` that set the names `lines` set.
void override_init_lines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    // The file is read completely before it is opened for writing at the end, which empties it.
    // The new lines go after all that were kept, so an override of a name that was not in the file
    // is simply added.
    std::istringstream in(read_file(path));
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        const bool replaced = std::ranges::any_of(
            lines, [&](const std::string& extra) { return init_name(extra) == init_name(line); });
        if (!replaced)
            kept += line + "\n";
    }
    for (const auto& extra : lines)
        kept += extra + "\n";
    std::ofstream(path) << kept;
}

// Writes the window manager's configuration into `home`; returns its command line.
std::vector<std::string> window_manager_command(WindowManager which,
                                                const std::vector<std::string>& fluxbox_init,
                                                const std::filesystem::path& home) {
    // Openbox and Blackbox get their configuration file on the command line; the others find
    // theirs under HOME, so the command has to run with the session's environment. Fluxbox leaves
    // the switch and is handled after it.
    switch (which) {
    case WindowManager::Openbox: {
        const auto rc = home / ".config" / "openbox" / "rc.xml";
        copy_wm_file("openbox-rc.xml", rc);
        return {"openbox", "--config-file", rc.string()};
    }
    case WindowManager::Blackbox: {
        // The styles directory only keeps Blackbox from complaining at start-up.
        std::filesystem::create_directories(home / ".blackbox" / "styles");
        copy_wm_file("blackboxrc", home / ".blackboxrc");
        return {"blackbox", "-rc", (home / ".blackboxrc").string()};
    }
    case WindowManager::WindowMaker:
        copy_wm_file("wmaker-WMState", home / "GNUstep" / "Defaults" / "WMState");
        return {"wmaker", "--no-autolaunch"};
    case WindowManager::IceWm:
        copy_wm_file("icewm-preferences", home / ".icewm" / "preferences");
        return {"icewm"};
    case WindowManager::Fluxbox:
        break;
    }
    copy_wm_file("fluxbox-init", home / ".fluxbox" / "init");
    override_init_lines(home / ".fluxbox" / "init", fluxbox_init);
    copy_wm_file("fluxbox-overlay", home / ".fluxbox" / "overlay");
    return {"fluxbox"};
}

} // namespace

// The server must accept connections before the client is made, and the preparing commands run
// before the window manager so that it finds what they set up. Their exit statuses are not looked
// at. Without a window manager the session ends its setup after the client.
Session::Session(SessionOptions options) : server_(options.screen, options.server_args) {
    client_.emplace(server_.display());
    if (!options.window_manager)
        return;
    which_ = options.which;
    fluxbox_init_ = std::move(options.fluxbox_init);
    for (const auto& command : options.before_window_manager)
        run(command);
    start_window_manager();
}

void Session::start_window_manager(WindowManager which) {
    which_ = which;
    start_window_manager();
}

std::optional<int> Session::run(const std::vector<std::string>& argv) {
    Child child = Child::spawn(argv, environment(), home() / "commands.log");
    // Gives nothing if the command runs longer than 30 seconds; the child is then stopped on
    // leaving the function. Each command empties the log of the one before.
    return child.wait_exit(30s);
}

void Session::start_window_manager() {
    const auto command = window_manager_command(which_, fluxbox_init_, home());
    const auto log = home() / (command.front() + ".log");
    // A window manager that was killed leaves its check property behind (and
    // Window Maker its noticeboard, which it names once it runs, after the
    // check window; the program tells it by that).
    const xcb_atom_t check = client_->atom("_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t ready =
        which_ == WindowManager::WindowMaker ? client_->atom("_WINDOWMAKER_NOTICEBOARD") : check;
    // Left in place, the old properties would satisfy the wait below at once. The sync has to come
    // before the spawn: a deletion still in the buffer could otherwise remove what the new window
    // manager has just set.
    xcb_delete_property(client_->connection(), client_->root(), check);
    xcb_delete_property(client_->connection(), client_->root(), ready);
    client_->sync();
    window_manager_ = Child::spawn(command, environment(), log);
    // The window manager has taken over once it names its check window on the root.
    if (!wait_until(
            [&] {
                return client_->property(client_->root(), check).has_value() &&
                       client_->property(client_->root(), ready).has_value();
            },
            10s)) {
        const bool wm_runs = window_manager_.running();
        const bool server_runs = server_.running();
        fail(command.front() + " did not start (" + (wm_runs ? "it still runs" : "it ended") +
             ", the X server " + (server_runs ? "runs" : "has gone") + "): " + read_file(log));
    }
    // Openbox names its check window before it has read its first event, and
    // what its start-up reads ahead into its queue (a window mapped meanwhile)
    // waits there until more comes on the socket: with no input on Xvfb, for
    // ever. Until it has taken in a window of our own it gets a root property
    // change now and then; the window goes again afterwards.
    if (which_ == WindowManager::Openbox) {
        xcb_connection_t* c = client_->connection();
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, client_->root(), 0, 0, 16, 16, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(c, probe);
        const xcb_atom_t wm_state = client_->atom("WM_STATE");
        const xcb_atom_t poke = client_->atom("_QUARLET_TEST_POKE");
        // WM_STATE on the probe shows that Openbox manages it. Until then each round, 50 ms apart,
        // rewrites the root property; even an unchanged value produces a PropertyNotify event, so
        // the stored number has no importance.
        const bool taken_in = wait_until(
            [&] {
                if (client_->property(probe, wm_state).has_value())
                    return true;
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, client_->root(), poke,
                                    XCB_ATOM_CARDINAL, 32, 1, &probe);
                client_->sync();
                return false;
            },
            10s, 50ms);
        // The probe and the property are removed before the result is judged, so neither outcome
        // leaves them on the display.
        xcb_destroy_window(c, probe);
        xcb_delete_property(c, client_->root(), poke);
        client_->sync();
        if (!taken_in)
            fail("openbox took in no window: " + read_file(log));
    }
}

void Session::kill_window_manager() {
    ::kill(window_manager_.pid(), SIGKILL);
    if (!window_manager_.wait_exit(10s))
        fail("the window manager did not end after SIGKILL");
    // The process is already reaped, but stop() still kills what is left of its group and clears
    // the process id, so start_window_manager can put a new process in its place.
    window_manager_.stop();
}

Session::~Session() {
    // The window manager and the client go before the server.
    window_manager_.stop();
    client_.reset();
}

std::filesystem::path Session::config_path() const {
    return home() / ".config" / "Quarlet" / "config";
}

void Session::write_config(const std::string& text) const {
    std::filesystem::create_directories(config_path().parent_path());
    // The temporary stream is closed at the end of the statement, so the text is in the file when
    // this returns and a program started next can read it. Earlier contents are replaced.
    std::ofstream(config_path()) << text;
}

std::vector<std::string> Session::environment(const EnvChanges& changes) const {
    EnvChanges all{{"DISPLAY", display()},
                   {"HOME", home().string()},
                   {"XDG_CONFIG_HOME", (home() / ".config").string()}};
    all.insert(all.end(), changes.begin(), changes.end());
    // Later changes win: drop earlier entries for the same name.
    EnvChanges merged;
    // Walking backwards keeps the last entry for each name. If the caller changes HOME, the list
    // is DISPLAY, HOME, XDG_CONFIG_HOME, HOME; the final HOME is kept and the default one is
    // skipped. A change without a value wins in the same way and so removes the variable.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        bool seen = false;
        for (const auto& kept : merged)
            seen = seen || kept.first == it->first;
        if (!seen)
            merged.push_back(*it);
    }
    return environment_with(merged);
}

Quarlet Session::start(const std::vector<std::string>& args, const EnvChanges& changes) {
    return start_quarlet(args, environment(changes), home());
}

bool Session::wait_reparented(xcb_window_t window, Milliseconds timeout) {
    return wait_until(
        [&] {
            auto up = client_->parent(window);
            // The parent must exist and be neither the root, where a new window starts, nor
            // XCB_NONE, which is what the root itself reports as its parent.
            return up && *up != client_->root() && *up != XCB_NONE;
        },
        timeout, 20ms);
}

std::pair<Quarlet, xcb_window_t> Session::start_docked(const std::vector<std::string>& args,
                                                       const EnvChanges& changes) {
    Quarlet quarlet = start(args, changes);
    std::optional<xcb_window_t> window;
    wait_until(
        [&] {
            window = client_->find_window_by_class("Quarlet");
            // An early exit of the program ends the wait at once instead of using up the ten
            // seconds, and the message below then shows its output.
            return window.has_value() || !quarlet.process().running();
        },
        10s, 50ms);
    if (!window)
        fail("Quarlet showed no dock window; its output: " + quarlet.stderr_text());
    if (!wait_reparented(*window))
        fail("the window manager did not take the dock window in");
    // The program is moved out, so the pair owns the process. On either failure above it is still
    // the local object that goes, and its destructor stops the program.
    return {std::move(quarlet), *window};
}

} // namespace harness
