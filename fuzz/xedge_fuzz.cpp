// SPDX-License-Identifier: MIT
// The X edge against a fake server: the real dock creation, dock upload and
// popup opening run on an xcb connection whose other end is a thread playing
// the server. The server answers what needs an answer from the fuzzed root
// and dock, reads every request off the byte stream and records it; a simple
// model then says what the stream must hold:
//   - every row of each image exactly once, in PutImages of the image's
//     width whose data is the right length and whose pixels are the
//     picture's, packed for the screen's masks and byte order;
//   - no request longer than the server allows: the setup's maximum in the
//     ordinary length form, the extended form only after BIG-REQUESTS was
//     enabled and then no longer than its maximum;
//   - the popup created at its face's size, beside the dock where
//     place_popup puts it, on the screen whenever it fits, and its
//     WM_NORMAL_HINTS naming that same position and size with the minimum and
//     the maximum equal to the size; opened for the work area, where
//     place_popup_in puts it and, whenever it fits, wholly inside the area.
//
// Input, big-endian fields (zeros past the end):
//   byte 0: bit 0 depth 30 (else 24), bit 1 MSB-first images, bit 2 the
//           server has BIG-REQUESTS, bit 3 a slit number is asked for, bit 4
//           _NET_WORKAREA holds a value, bit 5 the popup is closed again,
//           bit 6 the popup opens laid out for the work area read from the
//           server (as it does when one column does not fit);
//   2 bytes screen width, 2 screen height, 2 the setup's maximum request
//   length, 3 the BIG-REQUESTS maximum (both either anywhere or near the
//   edge of a band, see below), 2 the dock face's size, 2 + 2 the dock's
//   geometry's size, 2 + 2 its position, 2 + 2 the popup's size, 4 x 2 the
//   work area. Popups are up to 600 pixels wide (the face is a line
//   of text wide) and 4096 tall.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include "drawing/pixel_buffer.hpp"
#include "drawing/popup_layout.hpp"
#include "fuzz_input.hpp"
#include "x11/dock_window.hpp"
#include "x11/popup.hpp"
#include "x11/upload.hpp"
#include "x11/wm_hints.hpp"
#include "x11/work_area.hpp"

namespace {

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "xedge_fuzz: %s\n", what.c_str());
    std::abort();
}

void require(bool holds, const std::string& what) {
    if (!holds)
        finding(what);
}

constexpr std::uint32_t ROOT = 0x100;
constexpr std::uint32_t COLORMAP = 0x101;
constexpr std::uint32_t VISUAL = 0x102;
constexpr std::uint32_t ID_BASE = 0x00400000;
constexpr std::uint32_t ID_MASK = 0x001fffff;
constexpr std::uint8_t BIG_REQUESTS_OPCODE = 133;
constexpr std::uint32_t FIRST_ATOM = 1000;

struct Root {
    std::uint16_t width = 1;
    std::uint16_t height = 1;
    bool deep = false; // depth 30 with 10-bit channels
    bool lsb_first = true;
    std::uint16_t short_max = 4096;
    bool has_big_requests = false;
    std::uint32_t big_max = 0;
};

struct World {
    Root root;
    std::int16_t dock_x = 0;
    std::int16_t dock_y = 0;
    std::uint16_t dock_width = 1;
    std::uint16_t dock_height = 1;
    std::optional<std::array<std::uint32_t, 4>> work_area;
};

// The picture every image carries: a colour from the column alone, except in
// the three columns the server looks at (the first, the middle and the last),
// where it is also different for every row up to 65535.
bool sampled(std::uint32_t x, std::uint32_t width) {
    return x == 0 || x == width / 2 || x + 1 == width;
}

Rgb picture(std::uint32_t x, std::uint32_t y, std::uint32_t width) {
    const auto column = static_cast<std::uint8_t>(x * 7 + 3);
    if (!sampled(x, width))
        return Rgb{column, static_cast<std::uint8_t>(~column), 0x55};
    return Rgb{static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y >> 8), column};
}

// The screen's pixel value for a colour: the channels scaled to the masks'
// widths, rounded.
std::uint32_t screen_value(const Root& root, Rgb c) {
    if (!root.deep)
        return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
    auto ten = [](std::uint8_t v) { return (std::uint32_t{v} * 1023 + 127) / 255; };
    return ten(c.r) << 20 | ten(c.g) << 10 | ten(c.b);
}

void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}
void pad4(std::string& out) {
    while (out.size() % 4 != 0)
        out.push_back('\0');
}

// The connection setup's success reply, in the client's (little-endian) order.
std::string setup_reply(const Root& root) {
    static constexpr std::string_view vendor = "Fake";
    const std::uint8_t depth = root.deep ? 30 : 24;
    std::string body;
    put32(body, 1);       // release
    put32(body, ID_BASE); // resource id base
    put32(body, ID_MASK); // resource id mask
    put32(body, 0);       // motion buffer
    put16(body, vendor.size());
    put16(body, root.short_max);
    body.push_back(1); // screens
    body.push_back(2); // formats
    body.push_back(root.lsb_first ? 0 : 1);
    body.push_back(0);  // bitmap bit order
    body.push_back(32); // scanline unit
    body.push_back(32); // scanline pad
    body.push_back(8);  // min keycode
    body.push_back(static_cast<char>(255));
    put32(body, 0);
    body.append(vendor);
    pad4(body);
    for (std::uint8_t d : {std::uint8_t{1}, depth}) {
        body.push_back(static_cast<char>(d));
        body.push_back(static_cast<char>(d == 1 ? 1 : 32));
        body.push_back(32);
        body.append(5, '\0');
    }
    put32(body, ROOT);
    put32(body, COLORMAP);
    put32(body, root.deep ? 0x3fffffff : 0xffffff); // white
    put32(body, 0);                                 // black
    put32(body, 0);                                 // current input masks
    put16(body, root.width);
    put16(body, root.height);
    put16(body, 300);
    put16(body, 200);
    put16(body, 1);
    put16(body, 1);
    put32(body, VISUAL);
    body.push_back(0); // backing stores
    body.push_back(0); // save unders
    body.push_back(static_cast<char>(depth));
    body.push_back(1); // depths
    body.push_back(static_cast<char>(depth));
    body.push_back(0);
    put16(body, 1); // visuals
    put32(body, 0);
    put32(body, VISUAL);
    body.push_back(XCB_VISUAL_CLASS_TRUE_COLOR);
    body.push_back(static_cast<char>(root.deep ? 10 : 8));
    put16(body, root.deep ? 1024 : 256);
    put32(body, root.deep ? 0x3ff00000 : 0xff0000);
    put32(body, root.deep ? 0xffc00 : 0xff00);
    put32(body, root.deep ? 0x3ff : 0xff);
    put32(body, 0);

    std::string reply;
    reply.push_back(1);
    reply.push_back(0);
    put16(reply, 11);
    put16(reply, 0);
    put16(reply, static_cast<std::uint32_t>(body.size() / 4));
    return reply + body;
}

struct PutImage {
    std::uint32_t window = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint8_t depth = 0;
};

struct CreateWindow {
    std::uint32_t window = 0;
    std::uint32_t parent = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t border = 0;
};

struct Property {
    std::uint32_t window = 0;
    std::uint32_t property = 0;
    std::uint32_t type = 0;
    std::uint8_t format = 0;
    std::string data;
};

// What the server saw.
struct Seen {
    std::vector<PutImage> images;
    std::vector<CreateWindow> windows;
    std::vector<Property> properties;
    std::vector<std::uint32_t> destroyed;
    std::map<std::string, std::uint32_t> atoms;
    bool closed_cleanly = false;
};

std::uint32_t get16(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
}
std::uint32_t get32(const std::uint8_t* p) {
    return get16(p) | get16(p + 2) << 16;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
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
    put16(out, sequence & 0xffff);
    std::string padded = std::move(extra);
    pad4(padded);
    put32(out, static_cast<std::uint32_t>(padded.size() / 4));
    head24.resize(24, '\0');
    return out + head24 + padded;
}

class FakeServer {
  public:
    // `buffer` is the byte buffer to read into, kept from one run to the next.
    FakeServer(const World& world, int fd, std::vector<std::uint8_t>& buffer)
        : world_(world), fd_(fd), buffer_(buffer) {}

    void run() {
        if (!read_setup())
            finding("the client's connection setup is not 12 bytes of little-endian request");
        if (!write_all(fd_, setup_reply(world_.root)))
            finding("cannot send the setup reply");
        for (;;) {
            parse_requests();
            if (!fill()) {
                require(start_ == size_, "the stream ends inside a request");
                seen.closed_cleanly = true;
                return;
            }
        }
    }

    Seen seen;

  private:
    // Reads what has arrived after the unparsed rest of the buffer.
    bool fill() {
        constexpr std::size_t CHUNK = 1u << 20;
        const std::size_t rest = size_ - start_;
        if (start_ > 0 && rest < start_) {
            std::memcpy(buffer_.data(), buffer_.data() + start_, rest);
            start_ = 0;
            size_ = rest;
        }
        if (buffer_.size() - size_ < CHUNK)
            buffer_.resize(std::max(2 * buffer_.size(), size_ + CHUNK));
        const ssize_t n = ::read(fd_, buffer_.data() + size_, buffer_.size() - size_);
        if (n <= 0)
            return false;
        size_ += static_cast<std::size_t>(n);
        return true;
    }

    bool read_setup() {
        while (size_ < 12)
            if (!fill())
                return false;
        const std::uint8_t* p = buffer_.data();
        if (p[0] != 'l' || get16(p + 2) != 11)
            return false;
        const std::size_t auth = (get16(p + 6) + 3) / 4 * 4 + (get16(p + 8) + 3) / 4 * 4;
        while (size_ < 12 + auth)
            if (!fill())
                return false;
        start_ = 12 + auth;
        return true;
    }

    // Takes every whole request off the buffer.
    void parse_requests() {
        for (;;) {
            const std::size_t left = size_ - start_;
            if (left < 4)
                return;
            const std::uint8_t* p = buffer_.data() + start_;
            std::uint64_t units = get16(p + 2);
            std::size_t header = 4;
            if (units == 0) {
                require(big_enabled_, "an extended-length request before BIG-REQUESTS was enabled");
                if (left < 8)
                    return;
                units = get32(p + 4);
                header = 8;
                require(units >= 2, "an extended length under two units");
                if (units > big_max_)
                    finding("a request of " + std::to_string(units) +
                            " units over the BIG-REQUESTS maximum " + std::to_string(big_max_));
                require(units > world_.root.short_max,
                        "the extended length form for a request that fits the ordinary one");
            } else {
                if (units > world_.root.short_max)
                    finding("a request of " + std::to_string(units) +
                            " units over the setup's maximum " +
                            std::to_string(world_.root.short_max));
            }
            const std::size_t bytes = static_cast<std::size_t>(units * 4);
            if (left < bytes)
                return;
            ++sequence_;
            handle(p, p + header, bytes - header);
            start_ += bytes;
        }
    }

    void answer(const std::string& bytes) {
        if (!write_all(fd_, bytes))
            finding("cannot send a reply");
    }

    std::uint32_t atom(std::string_view name) {
        static constexpr std::pair<std::string_view, std::uint32_t> predefined[] = {
            {"WM_NAME", 39},          {"WM_NORMAL_HINTS", 40},
            {"WM_SIZE_HINTS", 41},    {"WM_CLASS", 67},
            {"WM_TRANSIENT_FOR", 68}, {"WM_HINTS", 35},
            {"CARDINAL", 6},          {"ATOM", 4},
            {"WINDOW", 33},           {"STRING", 31}};
        for (const auto& [known, value] : predefined)
            if (known == name)
                return value;
        auto [at, added] = seen.atoms.try_emplace(std::string(name), 0);
        if (added)
            at->second = FIRST_ATOM + static_cast<std::uint32_t>(seen.atoms.size());
        return at->second;
    }

    // `p` is the request's first four bytes, `body` what follows its length.
    void handle(const std::uint8_t* p, const std::uint8_t* body, std::size_t size) {
        const std::uint8_t opcode = p[0];
        auto need = [&](std::size_t bytes, const char* what) {
            if (size < bytes)
                finding(std::string("a short ") + what);
        };
        std::string head;
        switch (opcode) {
        case XCB_CREATE_WINDOW: {
            need(28, "CreateWindow");
            seen.windows.push_back({get32(body), get32(body + 4),
                                    static_cast<std::int16_t>(get16(body + 8)),
                                    static_cast<std::int16_t>(get16(body + 10)),
                                    static_cast<std::uint16_t>(get16(body + 12)),
                                    static_cast<std::uint16_t>(get16(body + 14)),
                                    static_cast<std::uint16_t>(get16(body + 16))});
            return;
        }
        case XCB_DESTROY_WINDOW:
            need(4, "DestroyWindow");
            seen.destroyed.push_back(get32(body));
            return;
        case XCB_CHANGE_PROPERTY: {
            need(20, "ChangeProperty");
            Property property{get32(body), get32(body + 4), get32(body + 8), body[12], {}};
            const std::size_t length = get32(body + 16) * std::size_t{property.format / 8u};
            need(20 + length, "ChangeProperty's data");
            property.data.assign(reinterpret_cast<const char*>(body + 20), length);
            seen.properties.push_back(std::move(property));
            return;
        }
        case XCB_INTERN_ATOM: {
            need(4, "InternAtom");
            const std::size_t length = get16(body);
            need(4 + length, "InternAtom's name");
            put32(head, atom({reinterpret_cast<const char*>(body + 4), length}));
            answer(reply(sequence_, 0, head));
            return;
        }
        case XCB_GET_PROPERTY: {
            need(20, "GetProperty");
            const std::uint32_t property = get32(body + 4);
            const auto workarea = seen.atoms.find("_NET_WORKAREA");
            if (world_.work_area && workarea != seen.atoms.end() && property == workarea->second &&
                get32(body) == ROOT) {
                std::string value;
                for (std::uint32_t v : *world_.work_area)
                    put32(value, v);
                put32(head, 6); // CARDINAL
                put32(head, 0);
                put32(head, 4);
                answer(reply(sequence_, 32, head, value));
            } else {
                answer(reply(sequence_, 0, head)); // no such property
            }
            return;
        }
        case XCB_GET_GEOMETRY: {
            put32(head, ROOT);
            put16(head, static_cast<std::uint16_t>(world_.dock_x));
            put16(head, static_cast<std::uint16_t>(world_.dock_y));
            put16(head, world_.dock_width);
            put16(head, world_.dock_height);
            put16(head, 0);
            answer(reply(sequence_, world_.root.deep ? 30 : 24, head));
            return;
        }
        case XCB_TRANSLATE_COORDINATES: {
            put32(head, 0);
            put16(head, static_cast<std::uint16_t>(world_.dock_x));
            put16(head, static_cast<std::uint16_t>(world_.dock_y));
            answer(reply(sequence_, 1, head));
            return;
        }
        case XCB_GET_INPUT_FOCUS:
            put32(head, ROOT);
            answer(reply(sequence_, 1, head));
            return;
        case XCB_QUERY_EXTENSION: {
            need(4, "QueryExtension");
            const std::size_t length = get16(body);
            need(4 + length, "QueryExtension's name");
            const bool big =
                std::string_view(reinterpret_cast<const char*>(body + 4), length) == "BIG-REQUESTS";
            const bool present = big && world_.root.has_big_requests;
            head.push_back(static_cast<char>(present));
            head.push_back(static_cast<char>(present ? BIG_REQUESTS_OPCODE : 0));
            answer(reply(sequence_, 0, head));
            return;
        }
        case BIG_REQUESTS_OPCODE:
            require(world_.root.has_big_requests, "BigReqEnable without the extension");
            big_enabled_ = true;
            big_max_ = world_.root.big_max;
            put32(head, big_max_);
            answer(reply(sequence_, 0, head));
            return;
        case XCB_PUT_IMAGE:
            need(20, "PutImage");
            put_image(p, body, size);
            return;
        default:
            // Every other request of the program needs no reply.
            require(opcode == XCB_CREATE_GC || opcode == XCB_FREE_GC || opcode == XCB_MAP_WINDOW ||
                        opcode == XCB_CHANGE_WINDOW_ATTRIBUTES,
                    "an unexpected request, opcode " + std::to_string(opcode));
            return;
        }
    }

    void put_image(const std::uint8_t* p, const std::uint8_t* body, std::size_t size) {
        PutImage image{get32(body),
                       static_cast<std::uint16_t>(get16(body + 8)),
                       static_cast<std::uint16_t>(get16(body + 10)),
                       static_cast<std::int16_t>(get16(body + 12)),
                       static_cast<std::int16_t>(get16(body + 14)),
                       body[17]};
        require(p[1] == XCB_IMAGE_FORMAT_Z_PIXMAP, "a PutImage not in ZPixmap format");
        require(body[16] == 0, "a PutImage with a left pad");
        require(image.x == 0, "a PutImage not at column 0");
        require(image.y >= 0, "a PutImage above the window's top");
        const std::size_t data = std::size_t{image.width} * image.height * 4;
        if (size - 20 != data)
            finding("a PutImage's data of " + std::to_string(size - 20) + " bytes for " +
                    std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels");
        const std::uint8_t* pixels = body + 20;
        for (std::uint32_t row = 0; row < image.height; ++row) {
            const std::uint32_t y = static_cast<std::uint32_t>(image.y) + row;
            // The first, last and one middle pixel of each row.
            for (std::uint32_t x : {0u, image.width / 2u, image.width - 1u}) {
                if (x >= image.width)
                    continue;
                const std::uint8_t* q = pixels + (std::size_t{row} * image.width + x) * 4;
                const std::uint32_t value =
                    world_.root.lsb_first ? get32(q)
                                          : std::uint32_t{q[0]} << 24 | std::uint32_t{q[1]} << 16 |
                                                std::uint32_t{q[2]} << 8 | q[3];
                if (value != screen_value(world_.root, picture(x, y, image.width)))
                    finding("row " + std::to_string(y) + " column " + std::to_string(x) +
                            " of a PutImage carries another pixel");
            }
        }
        seen.images.push_back(image);
    }

    const World& world_;
    int fd_;
    std::vector<std::uint8_t>& buffer_;
    std::size_t size_ = 0;
    std::size_t start_ = 0;
    std::uint32_t sequence_ = 0;
    bool big_enabled_ = false;
    std::uint64_t big_max_ = 0;
};

// Paints `buffer` afresh at the size given; its memory is kept from one run to
// the next (fresh pages for megabytes of pixels cost more than the run).
void paint(PixelBuffer& buffer, std::uint32_t width, std::uint32_t height) {
    buffer.width = width;
    buffer.height = height;
    buffer.bytes.resize(std::size_t{width} * height * 4);
    const std::size_t row_bytes = std::size_t{width} * 4;
    auto put = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t value = pixel_value(picture(x, y, width));
        std::memcpy(buffer.bytes.data() + y * row_bytes + std::size_t{x} * 4, &value, 4);
    };
    for (std::uint32_t x = 0; x < width; ++x)
        put(x, 0);
    for (std::uint32_t y = 1; y < height; ++y) {
        std::memcpy(buffer.bytes.data() + y * row_bytes, buffer.bytes.data(), row_bytes);
        for (std::uint32_t x : {0u, width / 2, width - 1})
            put(x, y);
    }
}

// Every row of a `width` x `height` image on `window` exactly once.
void check_rows(const Seen& seen, std::uint32_t window, std::uint32_t width, std::uint32_t height,
                std::uint8_t depth, const char* what) {
    std::vector<bool> sent(height, false);
    for (const PutImage& image : seen.images) {
        if (image.window != window)
            continue;
        require(image.width == width, std::string(what) + ": a PutImage of another width");
        require(image.depth == depth, std::string(what) + ": a PutImage of another depth");
        for (std::uint32_t row = 0; row < image.height; ++row) {
            const std::uint32_t y = static_cast<std::uint32_t>(image.y) + row;
            if (y >= height)
                finding(std::string(what) + ": a row below the image");
            if (sent[y])
                finding(std::string(what) + ": row " + std::to_string(y) + " sent twice");
            sent[y] = true;
        }
    }
    for (std::uint32_t y = 0; y < height; ++y)
        if (!sent[y])
            finding(std::string(what) + ": row " + std::to_string(y) + " never sent");
}

const Property* find_property(const Seen& seen, std::uint32_t window, std::uint32_t property) {
    const Property* found = nullptr;
    for (const Property& p : seen.properties)
        if (p.window == window && p.property == property)
            found = &p;
    return found;
}

// A size from lo to hi out of two input bytes, small ones the most often
// (cubic): the large images still come, but most runs stay quick.
std::uint32_t skewed_size(std::string_view& input, std::uint32_t lo, std::uint32_t hi) {
    const std::uint64_t v = fuzz::take(input, 2);
    return lo + static_cast<std::uint32_t>((v * v >> 16) * v * (hi - lo + 1) >> 32);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::as_text(data, size);
    const std::uint32_t flags = fuzz::take(input, 1);
    World world;
    Root& root = world.root;
    root.deep = flags & 1;
    root.lsb_first = !(flags & 2);
    root.has_big_requests = flags & 4;
    const bool slit = flags & 8;
    const bool close_again = flags & 32;
    const bool in_area = flags & 64;
    root.width = static_cast<std::uint16_t>(1 + fuzz::take(input, 2) % 32767);
    root.height = static_cast<std::uint16_t>(1 + fuzz::take(input, 2) % 32767);
    const std::uint32_t short_field = fuzz::take(input, 2);
    const std::uint32_t big_field = fuzz::take(input, 3);
    const std::uint32_t dock_size = skewed_size(input, 64, 1024);
    // The dock somewhere on the screen, its window as the window manager left it.
    world.dock_width = static_cast<std::uint16_t>(1 + fuzz::take(input, 2) % 1100);
    world.dock_height = static_cast<std::uint16_t>(1 + fuzz::take(input, 2) % 1100);
    auto within = [&](std::uint32_t extent, std::uint32_t screen) {
        const std::uint32_t room = screen - std::min(screen, extent) + 1;
        return static_cast<std::int16_t>(fuzz::take(input, 2) % room);
    };
    world.dock_x = within(world.dock_width, root.width);
    world.dock_y = within(world.dock_height, root.height);
    const std::uint32_t popup_width = skewed_size(input, 1, 600);
    const std::uint32_t popup_height = skewed_size(input, 1, 4096);

    // The setup's maximum: anywhere from the protocol's smallest (4096 units)
    // up, or a few units either side of where a band of the dock's rows ends.
    auto near = [](std::uint64_t units, std::uint32_t field) { return units + (field & 0xf) - 8; };
    if (short_field & 0x8000) {
        const std::uint64_t band = 6 + std::uint64_t{dock_size} * (1 + ((short_field >> 4) & 0x3f));
        root.short_max = static_cast<std::uint16_t>(
            std::clamp<std::uint64_t>(near(band, short_field), 4096, 65535));
    } else {
        root.short_max = static_cast<std::uint16_t>(4096 + short_field % (65536 - 4096));
    }
    // The BIG-REQUESTS maximum: anywhere above the setup's, or a few units
    // either side of the whole dock image or the whole popup image.
    std::uint64_t big = root.short_max + big_field % (1u << 22);
    if ((big_field >> 22) == 2)
        big = near(7 + std::uint64_t{dock_size} * dock_size, big_field);
    else if ((big_field >> 22) == 3)
        big = near(7 + std::uint64_t{popup_width} * popup_height, big_field);
    root.big_max = static_cast<std::uint32_t>(std::max<std::uint64_t>(big, root.short_max));
    if (flags & 16) {
        std::array<std::uint32_t, 4> area{};
        for (std::uint32_t& v : area)
            v = fuzz::take(input, 2);
        world.work_area = area;
    }

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        finding("no socket pair");
    // Room for a whole band of rows at once: fewer turns between the two ends.
    const int socket_room = 4 << 20;
    for (int fd : fds) {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &socket_room, sizeof socket_room);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &socket_room, sizeof socket_room);
    }
    static std::vector<std::uint8_t> server_buffer;
    FakeServer server(world, fds[1], server_buffer);
    std::thread serving([&] { server.run(); });

    XcbConnection connection(xcb_connect_to_fd(fds[0], nullptr));
    require(xcb_connection_has_error(connection.get()) == 0, "the fake setup was refused");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    std::optional<std::uint32_t> slit_number;
    if (slit)
        slit_number = 2;

    std::uint32_t dock_window = 0;
    std::optional<Popup> popup;
    // Where the popup opens laid out for the work area.
    struct PopupRoom {
        ScreenArea area;
        std::int32_t title_room = 0;
    };
    std::optional<PopupRoom> room;
    {
        auto dock = open_dock_display_on(std::move(connection), *screen);
        if (!dock)
            finding("opening the display failed: " + dock.error().text);
        // No window manager answers the fake server's questions: the plain form.
        require(dock->wm.kind == WindowManagerKind::Other && dock->wm.check_window == 0,
                "a window manager where none runs");
        if (auto made = create_dock_windows(*dock, DockShape{.size = dock_size,
                                                             .form = DockForm::Plain,
                                                             .slit = slit_number,
                                                             .command = {}});
            !made)
            finding("creating the dock failed: " + made.error().text);
        dock_window = dock->window;

        static PixelBuffer face;
        paint(face, dock_size, dock_size);
        auto uploaded = upload_image(dock->connection.get(), dock->window, dock->gc,
                                     dock->root_depth, dock->packing, face);
        if (!uploaded)
            finding("the dock's upload failed: " + uploaded.error().text);

        static PixelBuffer popup_face;
        paint(popup_face, popup_width, popup_height);
        if (in_area) {
            auto area = read_work_area(*dock);
            if (!area)
                finding("reading the work area failed: " + area.error().text);
            room = PopupRoom{*area, POPUP_TITLE_ALLOWANCE};
        }
        // Planned from the fuzzed dock as the program plans it from what it reads.
        const auto w = static_cast<std::int32_t>(popup_width);
        const auto h = static_cast<std::int32_t>(popup_height);
        const PopupPlacement planned =
            room ? place_popup_in(world.dock_x, world.dock_y, world.dock_width, w, h, room->area,
                                  room->title_room)
                 : place_popup(world.dock_x, world.dock_y, world.dock_width, w, h, root.width,
                               root.height);
        auto opened = open_popup(*dock, Rgb{200, 100, 50}, popup_face, planned);
        if (!opened)
            finding("opening the popup failed: " + opened.error().text);
        popup = *opened;
        if (close_again) {
            auto closed = close_popup(dock->connection.get(), popup);
            if (!closed)
                finding("closing the popup failed: " + closed.error().text);
        }
    } // disconnects
    serving.join();
    ::close(fds[1]);
    const Seen& seen = server.seen;
    require(seen.closed_cleanly, "the stream did not end cleanly");

    const std::uint8_t depth = root.deep ? 30 : 24;
    check_rows(seen, dock_window, dock_size, dock_size, depth, "the dock");
    require(!seen.windows.empty() && seen.windows.front().window == dock_window &&
                seen.windows.front().width == dock_size && seen.windows.front().height == dock_size,
            "the dock window is not the first window, at the face's size");

    // The popup: the last window created.
    const CreateWindow& made = seen.windows.back();
    require(made.window != dock_window && made.parent == ROOT, "no popup window on the root");
    check_rows(seen, made.window, popup_width, popup_height, depth, "the popup");
    require(made.width == popup_width && made.height == popup_height,
            "the popup's window is not its face's size");
    require(made.border == POPUP_BORDER_WIDTH, "the popup's border");
    const auto w = static_cast<std::int32_t>(popup_width);
    const auto h = static_cast<std::int32_t>(popup_height);
    const PopupPlacement place = room ? place_popup_in(world.dock_x, world.dock_y, world.dock_width,
                                                       w, h, room->area, room->title_room)
                                      : place_popup(world.dock_x, world.dock_y, world.dock_width, w,
                                                    h, root.width, root.height);
    require(made.x == place.x && made.y == place.y,
            "the popup at (" + std::to_string(made.x) + ", " + std::to_string(made.y) +
                "), placed at (" + std::to_string(place.x) + ", " + std::to_string(place.y) + ")");
    // On the screen whenever it fits: a popup as wide or as tall as the screen
    // starts at its edge.
    require(made.x >= 0 && made.y >= 0, "the popup starts off the screen");
    if (popup_width <= root.width)
        require(made.x + static_cast<std::int32_t>(popup_width) <= root.width,
                "the popup runs off the screen's right");
    if (popup_height <= root.height)
        require(made.y + static_cast<std::int32_t>(popup_height) <= root.height,
                "the popup runs off the screen's bottom");
    const std::int32_t right = world.dock_x + world.dock_width + POPUP_GAP;
    if (!room) {
        // Beside the dock, not over it, when the screen has room on either side.
        if (right + w <= root.width)
            require(made.x == right, "the popup is not right of the dock though it fits there");
    } else {
        // The area read back is the fuzzed one for desktop 0, or the screen.
        std::vector<std::uint32_t> values;
        if (world.work_area)
            values.assign(world.work_area->begin(), world.work_area->end());
        require(room->area == work_area_from(std::nullopt, values, root.width, root.height),
                "the work area read is not the server's");
        // Wholly inside the area, border included, whenever it fits there.
        const ScreenArea& area = room->area;
        const std::int32_t outer_w = w + 2 * POPUP_BORDER_WIDTH;
        const std::int32_t outer_h = h + 2 * POPUP_BORDER_WIDTH;
        if (outer_w <= area.width)
            require(made.x >= area.x && made.x + outer_w <= area.x + area.width,
                    "the popup runs out of the work area's sides");
        if (outer_h <= area.height)
            require(made.y >= area.y && made.y + outer_h <= area.y + area.height,
                    "the popup runs out of the work area's top or bottom");
        if (right + outer_w <= area.x + area.width && right >= area.x)
            require(made.x == right, "the popup is not right of the dock though it fits there");
    }

    const Property* hints = find_property(seen, made.window, XCB_ATOM_WM_NORMAL_HINTS);
    require(hints != nullptr && hints->format == 32 && hints->type == XCB_ATOM_WM_SIZE_HINTS &&
                hints->data.size() == 18 * 4,
            "the popup has no WM_NORMAL_HINTS of 18 words");
    std::array<std::uint32_t, 18> words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = get32(reinterpret_cast<const std::uint8_t*>(hints->data.data()) + 4 * i);
    const std::uint32_t wanted = SIZE_HINT_P_POSITION | SIZE_HINT_P_SIZE | SIZE_HINT_P_MIN_SIZE |
                                 SIZE_HINT_P_MAX_SIZE | SIZE_HINT_P_WIN_GRAVITY;
    require((words[0] & wanted) == wanted, "the popup's hints lack a flag");
    require(static_cast<std::int32_t>(words[1]) == made.x &&
                static_cast<std::int32_t>(words[2]) == made.y,
            "the hints' position is not the window's");
    require(words[3] == popup_width && words[4] == popup_height, "the hints' size");
    require(words[5] == popup_width && words[6] == popup_height && words[7] == popup_width &&
                words[8] == popup_height,
            "the hints' minimum and maximum are not the size");
    require(words == popup_size_hints(place, static_cast<std::uint16_t>(popup_width),
                                      static_cast<std::uint16_t>(popup_height)),
            "the hints are not popup_size_hints'");
    // The south-west gravity only when the popup's bottom is the screen's
    // (with its border, the work area's when it opened for one).
    if (words[17] == SOUTH_WEST_GRAVITY)
        require(room ? made.y + h + 2 * POPUP_BORDER_WIDTH == room->area.y + room->area.height
                     : made.y + h == root.height,
                "south-west gravity for a popup whose bottom is not the screen's");
    else
        require(words[17] == NORTH_WEST_GRAVITY, "the hints' gravity");

    if (close_again)
        require(std::find(seen.destroyed.begin(), seen.destroyed.end(), made.window) !=
                    seen.destroyed.end(),
                "closing did not destroy the popup");
    return 0;
}
