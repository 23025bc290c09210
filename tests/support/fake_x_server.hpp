// SPDX-License-Identifier: MIT
#pragma once
// A byte-level X server in a thread, for the program's real X code on a real
// libxcb connection: it sends a connection setup for the screen it is given,
// reads every request off the stream, answers those that need an answer
// (atoms, geometry, the dock's position, BIG-REQUESTS) and records what it
// saw, in order, with the read off the socket that brought each request. No
// window manager answers: properties it is asked for are missing, except the
// work area it is given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "x11/display.hpp"

namespace test_support {

inline constexpr std::uint32_t FAKE_ROOT = 0x100;
inline constexpr std::uint32_t FAKE_COLORMAP = 0x101;
inline constexpr std::uint32_t FAKE_VISUAL = 0x102;
inline constexpr std::uint8_t FAKE_BIG_REQUESTS_OPCODE = 133;

struct FakeScreen {
    std::uint16_t width = 1280;
    std::uint16_t height = 1024;
    bool deep = false; // depth 30 with 10-bit channels, else depth 24 with 8-bit ones
    bool lsb_first = true;
    std::uint16_t short_max = 65535; // the setup's maximum request length
    bool has_big_requests = false;
    std::uint32_t big_max = 0; // BIG-REQUESTS' maximum request length
};

// What the server says when asked.
struct FakeWorld {
    FakeScreen screen;
    // The dock window's geometry (every window but the root is the dock's
    // size) and its position on the root.
    std::int16_t dock_x = 0;
    std::int16_t dock_y = 0;
    std::uint16_t dock_width = 96;
    std::uint16_t dock_height = 96;
    // _NET_WORKAREA's four values, when the root has the property.
    std::optional<std::array<std::uint32_t, 4>> work_area;
};

// One request, in the order of the stream.
struct FakeRequest {
    std::uint8_t opcode = 0;
    std::uint32_t sequence = 0; // 1 for the first request after the setup
    std::uint32_t read = 0;     // the read off the socket that completed it, from 1
    bool answered = false;      // the server sent a reply
    std::uint64_t units = 0;    // its length in four-byte units
    bool extended = false;      // sent in the BIG-REQUESTS length form
};

struct FakePutImage {
    std::uint32_t window = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint8_t depth = 0;
};

struct FakeCreateWindow {
    std::uint32_t window = 0;
    std::uint32_t parent = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t border = 0;
};

struct FakeProperty {
    std::uint32_t window = 0;
    std::uint32_t property = 0;
    std::uint32_t type = 0;
    std::uint8_t format = 0;
    std::string data;
};

// What the server saw.
struct FakeSeen {
    std::vector<FakeRequest> requests;
    std::vector<FakePutImage> images;
    std::vector<FakeCreateWindow> windows;
    std::vector<FakeProperty> properties;
    std::vector<std::uint32_t> destroyed;
    std::vector<std::uint32_t> freed_gcs;
    std::map<std::string, std::uint32_t> atoms; // interned beyond the predefined ones
    // What broke the protocol (the server stops at the first one).
    std::vector<std::string> faults;
    bool closed_cleanly = false; // the client closed the stream between requests
};

// Called on the server's thread for each PutImage with its pixel data
// (width x height x 4 bytes); whatever it returns is recorded as a fault.
using ImageCheck =
    std::function<std::optional<std::string>(const FakePutImage&, const std::uint8_t* pixels)>;

// The number of round trips among requests `first` to `last` (sequence
// numbers, both included): the reads that brought requests the server
// answered. A client that waits for a reply has sent all it had before.
std::size_t round_trips(const FakeSeen& seen, std::uint32_t first, std::uint32_t last);

// The sequence numbers of the requests with `opcode`, in order.
std::vector<std::uint32_t> sequences_of(const FakeSeen& seen, std::uint8_t opcode);

class FakeXServer {
  public:
    // `buffer`, when given, is the byte buffer the server reads into, kept
    // by the caller from one server to the next.
    explicit FakeXServer(FakeWorld world, ImageCheck check = {},
                         std::vector<std::uint8_t>* buffer = nullptr);
    ~FakeXServer();
    FakeXServer(const FakeXServer&) = delete;
    FakeXServer& operator=(const FakeXServer&) = delete;

    // The client's end, connected (setup done). Once.
    XcbConnection connect();
    // The connection's first screen.
    static const xcb_screen_t& first_screen(xcb_connection_t* connection);
    // Waits until the client has closed its end and the server has read
    // everything; then what it saw.
    const FakeSeen& finish();

  private:
    void run();
    bool fill();
    bool read_setup();
    void parse_requests();
    void handle(const std::uint8_t* p, const std::uint8_t* body, std::size_t size);
    void put_image(const std::uint8_t* p, const std::uint8_t* body, std::size_t size);
    void answer(const std::string& bytes);
    void fault(std::string what);
    std::uint32_t atom(std::string_view name);

    FakeWorld world_;
    ImageCheck check_;
    std::vector<std::uint8_t> own_buffer_;
    std::vector<std::uint8_t>& buffer_;
    int client_fd_ = -1;
    int server_fd_ = -1;
    std::thread thread_;
    FakeSeen seen_;
    std::size_t size_ = 0;
    std::size_t start_ = 0;
    std::uint32_t sequence_ = 0;
    std::uint32_t reads_ = 0;
    bool big_enabled_ = false;
    bool stopped_ = false;
    bool finished_ = false;
};

} // namespace test_support
