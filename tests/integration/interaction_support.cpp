// SPDX-License-Identifier: MIT
#include "interaction_support.hpp"
#include "x11/display.hpp"
#include "x11/xcb_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <sys/uio.h>
#include <xcb/res.h>
#include <xcb/xcbext.h>

#include "../support/processes.hpp"
#include "fontfind/find_font.hpp"

namespace interaction {

using namespace std::chrono_literals;

// A file that does not exist yet reads as empty, so a marks file counts zero lines before the
// first click and right_click_barrier needs no special case for it.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

using test_support::stat_fields;

// A failed lookup gives an empty name instead of an error. client_resources uses the name as its
// map key.
std::string atom_name(harness::XClient& client, xcb_atom_t atom) {
    xcb_connection_t* c = client.connection();
    XcbReply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!reply)
        return {};
    // The name in the reply has no terminating zero, so its length must come from the reply as
    // well.
    return {xcb_get_atom_name_name(reply.get()),
            static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get()))};
}

} // namespace

// The match is exact: a pixel blended with the background at the edge of a glyph does not count.
bool shows(const harness::Image& image, Rgb color) {
    return std::ranges::find(image.pixels, color) != image.pixels.end();
}

// The aggregate line is fixed and equals the sum of four cores: each core's counters add up to
// 24150, and 4 * 24150 = 96600 = 4000 + 2000 + 90000 + 500 + 100. With another core count the
// aggregate and the per-core lines no longer add up.
std::string proc_stat_text(std::size_t cores) {
    std::string text = "cpu  4000 0 2000 90000 500 0 100 0 0 0\n";
    for (std::size_t i = 0; i < cores; ++i)
        text += "cpu" + std::to_string(i) + " 1000 0 500 22500 125 0 25 0 0 0\n";
    text += "intr 0\nctxt 0\nbtime 0\nprocesses 1\nprocs_running 1\nprocs_blocked 0\n";
    return text;
}

harness::Quarlet start_with_proc_files(harness::Session& session, const ProcFiles& files,
                                       const std::vector<std::string>& args,
                                       const harness::EnvChanges& changes) {
    // unshare and sh both exec, so the pid stays the one of the started child.
    std::vector<std::string> argv{"unshare", "-m", "--propagation", "private", "sh", "-c", ""};
    // This refers to the last element of argv, so the script must be complete before the inserts
    // below, which may reallocate the vector and leave the reference dangling.
    std::string& script = argv.back();
    std::vector<std::string> sources;
    // With both files the script becomes: mount --bind "$0" /proc/stat && mount --bind "$1"
    // /proc/loadavg && shift && exec "$@". With one file the second mount and the shift drop out.
    for (const auto& [file, target] :
         {std::pair{files.stat, "/proc/stat"}, std::pair{files.loadavg, "/proc/loadavg"}}) {
        if (file.empty())
            continue;
        // $0 is the first source, $1 the second; the mounts shift them off.
        script += sources.empty() ? "mount --bind \"$0\" " : "mount --bind \"$1\" ";
        // The && chain keeps the program from starting on the kernel's real figures when a mount
        // fails.
        script += std::string(target) + " && ";
        sources.push_back(file.string());
    }
    // "$@" starts at $1, and with two sources $1 is the second file. The shift drops it so that
    // "$@" begins with the program; $0 is not touched by a shift.
    if (sources.size() == 2)
        script += "shift && ";
    // Without any source the program itself lands in $0, which "$@" leaves out, so it has to be
    // named separately.
    script += sources.empty() ? "exec \"$0\" \"$@\"" : "exec \"$@\"";
    argv.insert(argv.end(), sources.begin(), sources.end());
    argv.push_back(QUARLET_EXE);
    argv.insert(argv.end(), args.begin(), args.end());
    // The serial gives each start in this test process its own stderr file, so a second program in
    // the same session does not mix its output with the first one's.
    static int serial = 0;
    auto stderr_path = session.home() / ("interaction-" + std::to_string(++serial) + ".stderr");
    return harness::Quarlet(harness::Child::spawn(argv, session.environment(changes), stderr_path),
                            stderr_path);
}

harness::Quarlet start_with_proc_stat(harness::Session& session,
                                      const std::filesystem::path& stat_file,
                                      const std::vector<std::string>& args,
                                      const harness::EnvChanges& changes) {
    return start_with_proc_files(session, ProcFiles{.stat = stat_file, .loadavg = {}}, args,
                                 changes);
}

PopupLayout expected_popup_layout(harness::XClient& client, std::size_t cores, bool window_manager,
                                  const std::array<double, 3>& loads) {
    const auto screen = client.geometry(client.root());
    if (!screen)
        throw std::runtime_error("no root geometry");
    std::int32_t width = std::int32_t(screen->width), height = std::int32_t(screen->height);
    if (window_manager) {
        std::optional<harness::Property> area;
        // The property appears only some time after the window manager starts, so it is polled. It
        // holds x, y, width and height for each desktop in turn; four values are enough for the
        // first desktop, whose size is in words 2 and 3.
        if (!harness::wait_until([&] {
                area = client.property(client.root(), "_NET_WORKAREA");
                return area && area->words().size() >= 4;
            }))
            throw std::runtime_error("the window manager sets no _NET_WORKAREA");
        width = std::int32_t(area->words()[2]);
        height = std::int32_t(area->words()[3]);
    }
    return layout_popup(program_font(), cores, loads, width, height);
}

// The search runs once, on the first call, and its outcome is kept even when it fails, so later
// calls throw as well. Callers share the one Font object.
Font& program_font() {
    static std::optional<Font> font = []() -> std::optional<Font> {
        auto found = find_font(std::nullopt);
        if (!found || !found->font)
            return std::nullopt;
        return std::move(*found->font);
    }();
    if (!font)
        throw std::runtime_error("no font for the test");
    return *font;
}

xcb_window_t wait_docked(harness::Session& session, harness::Quarlet& quarlet) {
    std::optional<xcb_window_t> window;
    harness::wait_until(
        [&] {
            window = session.client().find_window_by_class("Quarlet");
            // A program that has exited ends the wait at once, so the error below comes with its
            // output instead of after the full ten seconds.
            return window.has_value() || !quarlet.process().running();
        },
        10s, 50ms);
    if (!window)
        throw std::runtime_error("Quarlet showed no dock window; its output: " +
                                 quarlet.stderr_text());
    if (!session.wait_reparented(*window))
        throw std::runtime_error("Fluxbox did not take the dock window into its slit");
    return *window;
}

// The dock's id is the only link used: neither class nor title is looked at, and a popup that
// exists but is not mapped is found too.
std::optional<xcb_window_t> find_popup(harness::XClient& client, xcb_window_t dock) {
    // Top-level windows and one level of window-manager frames below them.
    std::vector<xcb_window_t> candidates;
    for (xcb_window_t top : client.children(client.root())) {
        candidates.push_back(top);
        for (xcb_window_t inner : client.children(top)) {
            candidates.push_back(inner);
            // A window manager may put a second window between its frame and the client, so the
            // search reaches three levels below the root.
            for (xcb_window_t innermost : client.children(inner))
                candidates.push_back(innermost);
        }
    }
    for (xcb_window_t window : candidates) {
        auto transient = client.property(window, XCB_ATOM_WM_TRANSIENT_FOR);
        if (transient && transient->words().size() == 1 && transient->words()[0] == dock)
            return window;
    }
    return std::nullopt;
}

// Climbs parent by parent. A window directly below the root is returned unchanged; the root itself
// has no parent and gives nothing, as does a window whose parent cannot be read.
std::optional<xcb_window_t> top_level(harness::XClient& client, xcb_window_t window) {
    for (;;) {
        const auto up = client.parent(window);
        if (!up || *up == XCB_NONE)
            return std::nullopt;
        if (*up == client.root())
            return window;
        window = *up;
    }
}

std::optional<xcb_window_t> wait_for_popup(harness::XClient& client, xcb_window_t dock,
                                           harness::Milliseconds timeout) {
    std::optional<xcb_window_t> popup;
    harness::wait_until(
        [&] {
            // Each poll searches afresh, so a popup that was replaced by a window with another id
            // is still picked up.
            popup = find_popup(client, dock);
            if (!popup)
                return false;
            return client.viewable(*popup);
        },
        timeout);
    return popup;
}

// Gone means that no window names the dock any more; a popup that is merely unmapped still counts
// as present.
bool wait_popup_gone(harness::XClient& client, xcb_window_t dock, harness::Milliseconds timeout) {
    return harness::wait_until([&] { return !find_popup(client, dock); }, timeout);
}

std::map<std::string, std::uint32_t> client_resources(harness::XClient& client, xcb_window_t xid) {
    xcb_connection_t* c = client.connection();
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_res_query_client_resources_reply_t> reply(
        xcb_res_query_client_resources_reply(c, xcb_res_query_client_resources(c, xid), &error));
    // The code is copied out before the error is freed. It stays -1 when there is no reply and no
    // X error either, as on a broken connection.
    const int code = error != nullptr ? error->error_code : -1;
    std::free(error);
    if (!reply)
        throw std::runtime_error("X-Resource QueryClientResources failed with X error " +
                                 std::to_string(code));
    std::map<std::string, std::uint32_t> out;
    const xcb_res_type_t* types = xcb_res_query_client_resources_types(reply.get());
    const int count = xcb_res_query_client_resources_types_length(reply.get());
    for (int i = 0; i < count; ++i)
        out[atom_name(client, types[i].resource_type)] = types[i].count;
    return out;
}

std::optional<pid_t> session_of(pid_t pid) {
    const auto fields = stat_fields(pid);
    if (fields.size() < 4)
        return std::nullopt;
    // After the command name, /proc/{pid}/stat lists state, parent, process group and session,
    // which puts the session at index 3.
    return std::stoi(fields[3]);
}

namespace {

// A "Name:   123 kB" line of /proc/{pid}/status.
std::optional<long> status_kib(pid_t pid, const std::string& field) {
    if (auto kib = test_support::proc_number(pid, "status", field))
        return static_cast<long>(*kib);
    return std::nullopt;
}

} // namespace

std::optional<long> resident_kib(pid_t pid) {
    return status_kib(pid, "VmRSS");
}

std::optional<long> virtual_kib(pid_t pid) {
    return status_kib(pid, "VmSize");
}

// Only whole lines count: "mark\nmar" holds one "mark". A last line without a newline is compared
// like the others.
std::size_t count_lines(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    std::size_t count = 0;
    for (std::string got; std::getline(in, got);)
        count += got == line;
    return count;
}

// ASSERT_TRUE needs a function that returns void, and a failure leaves only this function. The
// calling test goes on unless it checks for the failure itself.
void reload_by_sighup(harness::Quarlet& quarlet) {
    // Counted wherever it stands: a click command's shell may write its own
    // message in pieces, so the program's whole line can land after a part of it.
    const std::string line = "Quarlet: config reloaded (SIGHUP)\n";
    const auto count = [&] {
        const std::string text = quarlet.stderr_text();
        std::size_t found = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++found;
        return found;
    };
    // Taken before the signal: the output keeps the lines of earlier reloads, so only a rise above
    // this number proves the new one.
    const std::size_t before = count();
    ::kill(quarlet.process().pid(), SIGHUP);
    ASSERT_TRUE(harness::wait_until([&] { return count() > before; })) << quarlet.stderr_text();
}

// The path enters the shell command unquoted, so it must hold no spaces or shell characters. The
// closing newline lets a caller append further settings, such as "size = 64\n".
std::string right_click_marks(const std::filesystem::path& marks) {
    return "right_click = echo mark >> " + marks.string() + "\n";
}

bool right_click_barrier(harness::XClient& client, xcb_window_t dock,
                         const std::filesystem::path& marks) {
    // Counted before the click; a command that ran quickly could otherwise be part of the starting
    // number, and the wait would never see a rise.
    const std::size_t before = count_lines(read_text(marks), "mark");
    // Button 3 is the right one. The point (48, 48) is the middle of a 96 pixel window and still
    // lies inside a 64 pixel tile.
    client.click(dock, 48, 48, 3);
    return harness::wait_until([&] { return count_lines(read_text(marks), "mark") > before; });
}

// With an empty event mask the server delivers the event to the client that created the window,
// whatever that client selected. A zero count field marks each Expose as the last of its series,
// so the program sees `count` complete series.
void send_exposes(harness::XClient& client, xcb_window_t window, int count) {
    xcb_expose_event_t event{};
    event.response_type = XCB_EXPOSE;
    event.window = window;
    event.width = 10;
    event.height = 10;
    for (int i = 0; i < count; ++i)
        xcb_send_event(client.connection(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
    client.sync();
}

namespace {

// libxcb keeps the extension's number here once it has looked it up.
xcb_extension_t& damage_extension() {
    static xcb_extension_t extension{"DAMAGE", 0};
    return extension;
}

// One DAMAGE request of `words` 32-bit values after its 4-byte header;
// returns its sequence number.
unsigned int send_damage_request(xcb_connection_t* c, std::uint8_t opcode, bool has_reply,
                                 std::vector<std::uint32_t> words) {
    const xcb_protocol_request_t request{
        .count = 1, .ext = &damage_extension(), .opcode = opcode, .isvoid = !has_reply};
    // Sizes follow from this: DAMAGE_CREATE passes three values, so with the header the request is
    // 4 * 4 = 16 bytes.
    words.insert(words.begin(), 0); // the header, which libxcb fills in
    // xcb_send_request uses the two entries before the pointer it is given for its own purposes.
    // The data therefore sits in the third entry, and parts + 2 is passed.
    iovec parts[3]{};
    parts[2].iov_base = words.data();
    parts[2].iov_len = words.size() * 4;
    // A checked request hands its error to whoever asks for the reply or the check, so it does not
    // turn up among the events that count() reads.
    return xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request);
}

constexpr std::uint8_t DAMAGE_QUERY_VERSION = 0;
constexpr std::uint8_t DAMAGE_CREATE = 1;
constexpr std::uint8_t DAMAGE_REPORT_RAW_RECTANGLES = 0;

} // namespace

// The destructor does not run when a constructor throws, so each failure path below closes the
// connection itself before throwing.
DrawCounter::DrawCounter(const std::string& display, xcb_window_t window) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot connect to " + display);
    }
    const xcb_query_extension_reply_t* damage =
        xcb_get_extension_data(connection_, &damage_extension());
    if (damage == nullptr || !damage->present) {
        xcb_disconnect(connection_);
        throw std::runtime_error("the X server has no DAMAGE extension");
    }
    // Extension event codes are handed out by the server at run time. The damage report is the
    // extension's first event, so the base is its code.
    notify_event_ = damage->first_event;
    // The version must be agreed on before anything else.
    xcb_generic_error_t* error = nullptr;
    std::free(xcb_wait_for_reply(
        connection_, send_damage_request(connection_, DAMAGE_QUERY_VERSION, true, {1, 1}), &error));
    // Raw rectangles: a report for every drawing operation, not only the first.
    const unsigned int create =
        send_damage_request(connection_, DAMAGE_CREATE, false,
                            {xcb_generate_id(connection_), window, DAMAGE_REPORT_RAW_RECTANGLES});
    // This waits for the server's answer, so the watch is in place when the constructor returns
    // and drawing done after that is counted.
    xcb_generic_error_t* create_error = xcb_request_check(connection_, {create});
    const bool failed = error != nullptr || create_error != nullptr;
    std::free(error);
    std::free(create_error);
    if (failed) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot watch the drawing on a window through DAMAGE");
    }
}

// The server frees the damage object along with the connection that created it.
DrawCounter::~DrawCounter() {
    xcb_disconnect(connection_);
}

// The round trip makes the server send its earlier reports ahead of the reply, so they are queued
// once the reply is here. The total runs from construction and is not reset; to measure one step,
// subtract the count taken before it.
std::size_t DrawCounter::count() {
    XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_queued_event(connection_)}) {
        // One operation may be reported as several rectangles; the last one
        // of them has the "more" bit of its level byte clear.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(event.get());
        // The mask 0x7f removes the flag for events sent by clients. An operation reported as
        // three rectangles has level bytes 0x80, 0x80 and 0x00 and adds one, not three.
        if ((event->response_type & 0x7f) == notify_event_ && (bytes[1] & 0x80) == 0)
            ++count_;
    }
    return count_;
}

// The window must be viewable, or the server refuses the request. If it later stops being
// viewable, the focus reverts to the pointer root.
void set_input_focus(harness::XClient& client, xcb_window_t window) {
    xcb_set_input_focus(client.connection(), XCB_INPUT_FOCUS_POINTER_ROOT, window,
                        XCB_CURRENT_TIME);
    client.sync();
}

// The result need not be a real window: the server may also answer with the special values None
// (0) or PointerRoot (1). None is returned for a failed request too.
xcb_window_t input_focus(harness::XClient& client) {
    xcb_connection_t* c = client.connection();
    XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return reply ? reply->focus : XCB_NONE;
}

xcb_window_t create_plain_window(harness::XClient& client) {
    xcb_connection_t* c = client.connection();
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, client.root(), 20, 600, 120, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, window);
    client.sync();
    // A window manager may first put the window in a frame and map it later, and a window that is
    // not viewable cannot take the focus.
    harness::wait_until([&] { return client.viewable(window); });
    return window;
}

} // namespace interaction
