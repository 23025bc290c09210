// SPDX-License-Identifier: MIT
#include "fake_x_server.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

namespace {

// Plays the server end of an X11 connection over a socket pair, so a client can be tested without
// a display. A thread running run() checks the connection setup and sends a made-up reply. It then
// alternates between cutting buffered bytes into whole requests and reading more, until the stream
// ends or a fault stops it. Each request is logged in seen_, answered from world_ where the
// protocol calls for a reply, and checked against the announced length limits. The test takes the
// client end through connect(), closes that connection, and reads the log through finish(), which
// joins the thread first.
constexpr std::uint32_t ID_BASE = 0x00400000;
// The client builds its resource ids from the base plus bits of this mask, so the two must share
// no bits: the mask covers the low 21 bits and the base is bit 22.
constexpr std::uint32_t ID_MASK = 0x001fffff;
// Above every predefined atom number that atom() returns, so an interned name cannot collide with
// one of those.
constexpr std::uint32_t FIRST_ATOM = 1000;
constexpr std::uint8_t NO_OPERATION = 127;

void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
// Low half first, so 0x00400000 goes out as 00 00 40 00.
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}
// Pads by the length of the whole string, so it aligns the wire data only when the string itself
// starts on a 4-byte boundary.
void pad4(std::string& out) {
    while (out.size() % 4 != 0)
        out.push_back('\0');
}

// The bytes are widened to unsigned 32 bits before shifting, which lets get32() move a half of
// 0x8000 or more up by 16 without signed overflow.
std::uint32_t get16(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
}
std::uint32_t get32(const std::uint8_t* p) {
    return get16(p) | get16(p + 2) << 16;
}

// The connection setup's success reply, in the client's (little-endian) order.
std::string setup_reply(const FakeScreen& screen) {
    static constexpr std::string_view vendor = "Fake";
    const std::uint8_t depth = screen.deep ? 30 : 24;
    std::string body;
    put32(body, 1);       // release
    put32(body, ID_BASE); // resource id base
    put32(body, ID_MASK); // resource id mask
    put32(body, 0);       // motion buffer
    put16(body, vendor.size());
    put16(body, screen.short_max);
    body.push_back(1); // screens
    body.push_back(2); // formats
    // This byte describes pixel data only. Lengths, ids and other fields stay little-endian
    // whatever its value, because the client asked for that order in its setup.
    body.push_back(screen.lsb_first ? 0 : 1);
    body.push_back(0);  // bitmap bit order
    body.push_back(32); // scanline unit
    body.push_back(32); // scanline pad
    body.push_back(8);  // min keycode
    body.push_back(static_cast<char>(255));
    put32(body, 0);
    body.append(vendor);
    pad4(body);
    // Two pixmap formats, matching the count sent above. The screen's depth, 24 or 30, takes 32
    // bits per pixel, which is why put_image() expects four bytes for each pixel.
    for (std::uint8_t d : {std::uint8_t{1}, depth}) {
        body.push_back(static_cast<char>(d));
        body.push_back(static_cast<char>(d == 1 ? 1 : 32));
        body.push_back(32);
        body.append(5, '\0');
    }
    put32(body, FAKE_ROOT);
    put32(body, FAKE_COLORMAP);
    put32(body, screen.deep ? 0x3fffffff : 0xffffff); // white
    put32(body, 0);                                   // black
    put32(body, 0);                                   // current input masks
    put16(body, screen.width);
    put16(body, screen.height);
    put16(body, 300);
    put16(body, 200);
    put16(body, 1);
    put16(body, 1);
    put32(body, FAKE_VISUAL);
    body.push_back(0); // backing stores
    body.push_back(0); // save unders
    body.push_back(static_cast<char>(depth));
    body.push_back(1); // depths
    body.push_back(static_cast<char>(depth));
    body.push_back(0);
    put16(body, 1); // visuals
    put32(body, 0);
    put32(body, FAKE_VISUAL);
    body.push_back(XCB_VISUAL_CLASS_TRUE_COLOR);
    body.push_back(static_cast<char>(screen.deep ? 10 : 8));
    // Colormap entries follow from the bits per channel: 2^10 = 1024 for the deep screen, 2^8 =
    // 256 otherwise. The three masks below are that wide and do not overlap.
    put16(body, screen.deep ? 1024 : 256);
    put32(body, screen.deep ? 0x3ff00000 : 0xff0000);
    put32(body, screen.deep ? 0xffc00 : 0xff00);
    put32(body, screen.deep ? 0x3ff : 0xff);
    put32(body, 0);

    std::string reply;
    reply.push_back(1);
    reply.push_back(0);
    put16(reply, 11);
    put16(reply, 0);
    // The length counts 4-byte units after these first 8 bytes. With the four-letter vendor the
    // body is 124 bytes, so 31 is sent. A field added to the body must keep it a multiple of four.
    put16(reply, static_cast<std::uint32_t>(body.size() / 4));
    return reply + body;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A client that has gone without reading its replies is no signal.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        // send() may take only part of a large reply, so the loop goes on from the first unsent
        // byte.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A reply's first 32 bytes; `extra` follows, padded.
std::string reply(std::uint32_t sequence, std::uint8_t data, std::string head24,
                  std::string extra = {}) {
    std::string out;
    out.push_back(1);
    out.push_back(static_cast<char>(data));
    // The wire carries only the low 16 bits of the sequence number: request 65537 is answered as
    // 1, and the client library works out the rest.
    put16(out, sequence & 0xffff);
    std::string padded = std::move(extra);
    pad4(padded);
    // Only what lies beyond the first 32 bytes is counted, in 4-byte units: an extra of 5 bytes is
    // padded to 8 and gives 2, no extra gives 0.
    put32(out, static_cast<std::uint32_t>(padded.size() / 4));
    // Fills the fixed part up to 8 + 24 = 32 bytes, so callers write only the leading fields and
    // the rest read as zero. Anything past 24 bytes would be cut off.
    head24.resize(24, '\0');
    return out + head24 + padded;
}

} // namespace

// Counts the distinct socket reads that brought in answered requests, both ends of the range
// included. Requests sent together and read together count once: answered requests from reads 5, 5
// and 6 give 2.
std::size_t round_trips(const FakeSeen& seen, std::uint32_t first, std::uint32_t last) {
    std::set<std::uint32_t> reads;
    for (const FakeRequest& request : seen.requests)
        if (request.answered && request.sequence >= first && request.sequence <= last)
            reads.insert(request.read);
    return reads.size();
}

std::vector<std::uint32_t> sequences_of(const FakeSeen& seen, std::uint8_t opcode) {
    std::vector<std::uint32_t> found;
    for (const FakeRequest& request : seen.requests)
        if (request.opcode == opcode)
            found.push_back(request.sequence);
    return found;
}

FakeXServer::FakeXServer(FakeWorld world, ImageCheck check, std::vector<std::uint8_t>* buffer)
    : world_(world), check_(std::move(check)), buffer_(buffer != nullptr ? *buffer : own_buffer_) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        seen_.faults.push_back("no socket pair");
        finished_ = true;
        return;
    }
    client_fd_ = fds[0];
    server_fd_ = fds[1];
    // Room for a whole band of rows at once: fewer turns between the two ends.
    const int socket_room = 4 << 20;
    for (int fd : fds) {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &socket_room, sizeof socket_room);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &socket_room, sizeof socket_room);
    }
    // Started last, because run() uses server_fd_ at once and must find the descriptors and socket
    // options in place.
    thread_ = std::thread([this] { run(); });
}

// If the client end was never handed out, closing it ends the server's read. The thread is joined
// before server_fd_ is closed, so it never works on a closed descriptor. After finish() there is
// no thread left to join.
FakeXServer::~FakeXServer() {
    if (client_fd_ >= 0)
        ::close(client_fd_);
    if (thread_.joinable()) {
        // A client that still holds its end: the server stops reading.
        ::shutdown(server_fd_, SHUT_RDWR);
        thread_.join();
    }
    if (server_fd_ >= 0)
        ::close(server_fd_);
}

XcbConnection FakeXServer::connect() {
    // Ownership passes to the XCB connection. With client_fd_ at -1, neither finish() nor the
    // destructor closes the same descriptor again.
    const int fd = std::exchange(client_fd_, -1);
    return XcbConnection(xcb_connect_to_fd(fd, nullptr));
}

// The screen lies inside the setup data that the connection owns, so the reference must not
// outlive the connection.
const xcb_screen_t& FakeXServer::first_screen(xcb_connection_t* connection) {
    return *xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
}

// Waits for the server to read everything up to the end of the stream. Unlike the destructor it
// does not shut the socket down, so a connection obtained from connect() has to be closed first or
// the join keeps waiting, unless a fault has already ended the thread. The join also makes the
// thread's writes to seen_ visible to the caller.
const FakeSeen& FakeXServer::finish() {
    if (client_fd_ >= 0)
        ::close(std::exchange(client_fd_, -1));
    if (thread_.joinable())
        thread_.join();
    finished_ = true;
    return seen_;
}

void FakeXServer::run() {
    if (!read_setup()) {
        fault("the client's connection setup is not 12 bytes of little-endian request");
        return;
    }
    if (!write_all(server_fd_, setup_reply(world_.screen))) {
        fault("cannot send the setup reply");
        return;
    }
    for (;;) {
        // Parsing comes before reading, since read_setup() may have buffered more than the setup.
        // When fill() then reports the end, any bytes left between start_ and size_ belong to an
        // incomplete request.
        parse_requests();
        if (stopped_)
            return;
        if (!fill()) {
            if (start_ != size_)
                fault("the stream ends inside a request");
            else
                seen_.closed_cleanly = true;
            return;
        }
    }
}

void FakeXServer::fault(std::string what) {
    seen_.faults.push_back(std::move(what));
    stopped_ = true;
    // The client learns of it as a broken connection instead of waiting on.
    ::shutdown(server_fd_, SHUT_RDWR);
}

bool FakeXServer::fill() {
    constexpr std::size_t CHUNK = 1u << 20;
    const std::size_t rest = size_ - start_;
    // The unread tail moves to the front only when it is shorter than the gap before it, so the
    // two ranges cannot overlap and memcpy is allowed. With start_ 700 and size_ 1000 the 300
    // bytes move; with start_ 300 the 700 bytes stay where they are.
    if (start_ > 0 && rest < start_) {
        std::memcpy(buffer_.data(), buffer_.data() + start_, rest);
        start_ = 0;
        size_ = rest;
    }
    // Leaves room for at least one chunk per read. Resizing can move the storage, so pointers into
    // the buffer do not survive a call to fill().
    if (buffer_.size() - size_ < CHUNK)
        buffer_.resize(std::max(2 * buffer_.size(), size_ + CHUNK));
    const ssize_t n = ::read(server_fd_, buffer_.data() + size_, buffer_.size() - size_);
    if (n <= 0)
        return false;
    size_ += static_cast<std::size_t>(n);
    // Stored with each request parsed afterwards; round_trips() groups answered requests by this
    // number.
    ++reads_;
    return true;
}

bool FakeXServer::read_setup() {
    while (size_ < 12)
        if (!fill())
            return false;
    const std::uint8_t* p = buffer_.data();
    if (p[0] != 'l' || get16(p + 2) != 11)
        return false;
    // The authorization name and data are each padded to four bytes on the wire. Lengths of 18 and
    // 16 give 20 + 16 = 36, so the first request starts at byte 48.
    const std::size_t auth = (get16(p + 6) + 3) / 4 * 4 + (get16(p + 8) + 3) / 4 * 4;
    while (size_ < 12 + auth)
        if (!fill())
            return false;
    start_ = 12 + auth;
    return true;
}

// Handles every complete request in the buffer and returns when the next one is still partial,
// leaving start_ at its first byte so that parsing can resume there after another fill().
void FakeXServer::parse_requests() {
    while (!stopped_) {
        const std::size_t left = size_ - start_;
        if (left < 4)
            return;
        const std::uint8_t* p = buffer_.data() + start_;
        std::uint64_t units = get16(p + 2);
        std::size_t header = 4;
        // A length of zero in the ordinary field means that the real length follows as a 32-bit
        // word, which makes the header 8 bytes long.
        const bool extended = units == 0;
        if (extended) {
            if (!big_enabled_)
                return fault("an extended-length request before BIG-REQUESTS was enabled");
            if (left < 8)
                return;
            units = get32(p + 4);
            header = 8;
            // The extended length counts its own header, two units. A smaller value would make
            // bytes - header below wrap around to a huge size.
            if (units < 2)
                return fault("an extended length under two units");
            if (units > world_.screen.big_max)
                return fault("a request of " + std::to_string(units) +
                             " units over the BIG-REQUESTS maximum " +
                             std::to_string(world_.screen.big_max));
            if (units <= world_.screen.short_max)
                return fault("the extended length form for a request that fits the ordinary one");
        } else if (units > world_.screen.short_max) {
            return fault("a request of " + std::to_string(units) +
                         " units over the setup's maximum " +
                         std::to_string(world_.screen.short_max));
        }
        const std::size_t bytes = static_cast<std::size_t>(units * 4);
        if (left < bytes)
            return;
        // Numbered only once the request is complete, from 1 up, as the client counts them. The
        // entry has to be in the log before handle() runs, because answer() marks the last entry
        // as answered.
        ++sequence_;
        seen_.requests.push_back({.opcode = p[0],
                                  .sequence = sequence_,
                                  .read = reads_,
                                  .answered = false,
                                  .units = units,
                                  .extended = extended});
        handle(p, p + header, bytes - header);
        start_ += bytes;
    }
}

void FakeXServer::answer(const std::string& bytes) {
    seen_.requests.back().answered = true;
    // A client that closed its end before the reply came reads none; what
    // it sent before is still read to the end.
    write_all(server_fd_, bytes);
}

std::uint32_t FakeXServer::atom(std::string_view name) {
    static constexpr std::pair<std::string_view, std::uint32_t> predefined[] = {
        {"WM_NAME", 39},          {"WM_NORMAL_HINTS", 40}, {"WM_SIZE_HINTS", 41}, {"WM_CLASS", 67},
        {"WM_TRANSIENT_FOR", 68}, {"WM_HINTS", 35},        {"CARDINAL", 6},       {"ATOM", 4},
        {"WINDOW", 33},           {"STRING", 31}};
    for (const auto& [known, value] : predefined)
        if (known == name)
            return value;
    // A new name is counted in the size when its number is computed, so the first one becomes 1001
    // and the next 1002. A name seen before keeps its number.
    auto [at, added] = seen_.atoms.try_emplace(std::string(name), 0);
    if (added)
        at->second = FIRST_ATOM + static_cast<std::uint32_t>(seen_.atoms.size());
    return at->second;
}

void FakeXServer::handle(const std::uint8_t* p, const std::uint8_t* body, std::size_t size) {
    const std::uint8_t opcode = p[0];
    // Checks the size of the body, without the request header, before any field is read. On false
    // the fault is already recorded and the caller only has to return.
    auto need = [&](std::size_t bytes, const char* what) {
        if (size < bytes)
            fault(std::string("a short ") + what);
        return size >= bytes;
    };
    std::string head;
    switch (opcode) {
    case XCB_CREATE_WINDOW:
        if (!need(28, "CreateWindow"))
            return;
        // Positions are signed on the wire: 0xfff6 read as 16 bits becomes -10 through the cast.
        seen_.windows.push_back({get32(body), get32(body + 4),
                                 static_cast<std::int16_t>(get16(body + 8)),
                                 static_cast<std::int16_t>(get16(body + 10)),
                                 static_cast<std::uint16_t>(get16(body + 12)),
                                 static_cast<std::uint16_t>(get16(body + 14)),
                                 static_cast<std::uint16_t>(get16(body + 16))});
        return;
    case XCB_DESTROY_WINDOW:
        if (need(4, "DestroyWindow"))
            seen_.destroyed.push_back(get32(body));
        return;
    case XCB_FREE_GC:
        if (need(4, "FreeGC"))
            seen_.freed_gcs.push_back(get32(body));
        return;
    case XCB_CHANGE_PROPERTY: {
        if (!need(20, "ChangeProperty"))
            return;
        FakeProperty property{get32(body), get32(body + 4), get32(body + 8), body[12], {}};
        // The request gives its length in elements of the property's format: 3 elements of format
        // 16 are 6 bytes. Padding after them is not stored.
        const std::size_t length = get32(body + 16) * std::size_t{property.format / 8u};
        if (!need(20 + length, "ChangeProperty's data"))
            return;
        property.data.assign(reinterpret_cast<const char*>(body + 20), length);
        seen_.properties.push_back(std::move(property));
        return;
    }
    case XCB_INTERN_ATOM: {
        if (!need(4, "InternAtom"))
            return;
        const std::size_t length = get16(body);
        if (!need(4 + length, "InternAtom's name"))
            return;
        put32(head, atom({reinterpret_cast<const char*>(body + 4), length}));
        answer(reply(sequence_, 0, head));
        return;
    }
    case XCB_GET_PROPERTY: {
        if (!need(20, "GetProperty"))
            return;
        const std::uint32_t property = get32(body + 4);
        // Looked up with find() so that the query itself adds no atom. The work area is reported
        // only on the root window and only after the client has interned the name.
        const auto workarea = seen_.atoms.find("_NET_WORKAREA");
        if (world_.work_area && workarea != seen_.atoms.end() && property == workarea->second &&
            get32(body) == FAKE_ROOT) {
            std::string value;
            for (std::uint32_t v : *world_.work_area)
                put32(value, v);
            put32(head, XCB_ATOM_CARDINAL);
            put32(head, 0);
            // The value's length in 32-bit elements, so the work area must hold exactly four
            // numbers.
            put32(head, 4);
            answer(reply(sequence_, 32, head, value));
        } else {
            // An empty head becomes 24 zero bytes: type None, no value, and format 0 from the data
            // byte.
            answer(reply(sequence_, 0, head)); // no such property
        }
        return;
    }
    case XCB_GET_GEOMETRY: {
        if (!need(4, "GetGeometry"))
            return;
        // Any window other than the root gets the dock's geometry, whatever its id.
        const bool root = get32(body) == FAKE_ROOT;
        put32(head, FAKE_ROOT);
        put16(head, root ? 0 : static_cast<std::uint16_t>(world_.dock_x));
        put16(head, root ? 0 : static_cast<std::uint16_t>(world_.dock_y));
        put16(head, root ? world_.screen.width : world_.dock_width);
        put16(head, root ? world_.screen.height : world_.dock_height);
        put16(head, 0);
        answer(reply(sequence_, world_.screen.deep ? 30 : 24, head));
        return;
    }
    case XCB_QUERY_TREE: {
        if (!need(4, "QueryTree"))
            return;
        // Every window is a child of the root: no window manager framed it.
        put32(head, FAKE_ROOT);
        // The root has no parent, hence 0. The child count stays zero through the padding in
        // reply().
        put32(head, get32(body) == FAKE_ROOT ? 0 : FAKE_ROOT);
        answer(reply(sequence_, 0, head));
        return;
    }
    case XCB_TRANSLATE_COORDINATES:
        put32(head, 0);
        put16(head, static_cast<std::uint16_t>(world_.dock_x));
        put16(head, static_cast<std::uint16_t>(world_.dock_y));
        answer(reply(sequence_, 1, head));
        return;
    case XCB_GET_INPUT_FOCUS:
        put32(head, FAKE_ROOT);
        answer(reply(sequence_, 1, head));
        return;
    case XCB_QUERY_EXTENSION: {
        if (!need(4, "QueryExtension"))
            return;
        const std::size_t length = get16(body);
        if (!need(4 + length, "QueryExtension's name"))
            return;
        // Every other extension is reported as absent, so a client has no opcode with which to
        // call one.
        const bool big =
            std::string_view(reinterpret_cast<const char*>(body + 4), length) == "BIG-REQUESTS";
        const bool present = big && world_.screen.has_big_requests;
        head.push_back(static_cast<char>(present));
        head.push_back(static_cast<char>(present ? FAKE_BIG_REQUESTS_OPCODE : 0));
        answer(reply(sequence_, 0, head));
        return;
    }
    case FAKE_BIG_REQUESTS_OPCODE:
        if (!world_.screen.has_big_requests)
            return fault("BigReqEnable without the extension");
        // From here on parse_requests() accepts the extended length form. The maximum in the reply
        // is in 4-byte units, the same unit it is checked against.
        big_enabled_ = true;
        put32(head, world_.screen.big_max);
        answer(reply(sequence_, 0, head));
        return;
    case XCB_PUT_IMAGE:
        if (need(20, "PutImage"))
            put_image(p, body, size);
        return;
    case XCB_CREATE_GC:
    case XCB_MAP_WINDOW:
    case XCB_CHANGE_WINDOW_ATTRIBUTES:
    case NO_OPERATION:
        return; // no reply
    // A request this server does not know might need a reply, and the client would wait for it
    // forever; the fault breaks the connection instead.
    default:
        fault("an unexpected request, opcode " + std::to_string(opcode));
        return;
    }
}

// Checks one band of pixels and logs it only if all checks pass. The caller has already made sure
// of the 20 fixed bytes, so size - 20 cannot wrap.
void FakeXServer::put_image(const std::uint8_t* p, const std::uint8_t* body, std::size_t size) {
    const FakePutImage image{get32(body),
                             static_cast<std::uint16_t>(get16(body + 8)),
                             static_cast<std::uint16_t>(get16(body + 10)),
                             static_cast<std::int16_t>(get16(body + 12)),
                             static_cast<std::int16_t>(get16(body + 14)),
                             body[17]};
    if (p[1] != XCB_IMAGE_FORMAT_Z_PIXMAP)
        return fault("a PutImage not in ZPixmap format");
    if (body[16] != 0)
        return fault("a PutImage with a left pad");
    if (image.x != 0)
        return fault("a PutImage not at column 0");
    if (image.y < 0)
        return fault("a PutImage above the window's top");
    // Rows need no padding, as 32-bit pixels always end on the 32-bit scanline pad: 100 x 2 pixels
    // are exactly 800 bytes.
    const std::size_t data = std::size_t{image.width} * image.height * 4;
    if (size - 20 != data)
        return fault("a PutImage's data of " + std::to_string(size - 20) + " bytes for " +
                     std::to_string(image.width) + " x " + std::to_string(image.height) +
                     " pixels");
    // Runs on the server's thread, with a pointer into the receive buffer that holds only during
    // the call, since a later fill() may move or overwrite the pixels.
    if (check_)
        if (auto wrong = check_(image, body + 20))
            return fault(*wrong);
    seen_.images.push_back(image);
}

} // namespace test_support
