// SPDX-License-Identifier: MIT
// How errors are written: the escapes of a quoted string, and a connection
// refusal whose text the X server chooses, through the whole program.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "../support/test_font_path.hpp"
#include "base/error.hpp"
#include "cli_run.hpp"

TEST(ErrorText, EscapesEveryControlCharacterAndLeavesTheRestAsItIs) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"No font found", "No font found"},
        {"say \"hi\" \\ bye", "say \\\"hi\\\" \\\\ bye"},
        {"two\nlines\r\tand", "two\\nlines\\r\\tand"},
        {std::string("nul\0byte", 8), "nul\\0byte"},
        {"\x1b[31mred\x1b[0m", "\\u{1b}[31mred\\u{1b}[0m"},
        {"\x01\x1f\x7f", "\\u{1}\\u{1f}\\u{7f}"},
        {"C1 \xc2\x9b and \xc2\x85", "C1 \\u{9b} and \\u{85}"},
        {"caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac", "caf\xc3\xa9 \xc2\xa0 \xe2\x82\xac"},
        // Bytes that do not begin a valid UTF-8 sequence, one by one: a raw
        // CSI, Latin-1, a cut sequence, a surrogate, an overlong form, 0xff.
        {"\x9b[2Jgone", "\\x9b[2Jgone"},
        {"f\xfcr", "f\\xfcr"},
        {"lone \xc2", "lone \\xc2"},
        {"cut \xe2\x82 end", "cut \\xe2\\x82 end"},
        {"\xed\xa0\x80\xc0\xaf\xff", "\\xed\\xa0\\x80\\xc0\\xaf\\xff"},
        {"\xc2\xc2\x9b", "\\xc2\\u{9b}"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escape_text(c.text), c.escaped);
        EXPECT_EQ(render_error(message_error(c.text)), "\"" + c.escaped + "\"");
    }
    // Between single quotes a line keeps double quotes and backslashes bare
    // and escapes the rest alike.
    EXPECT_EQ(escape_controls("--say=\"hi\"\\"), "--say=\"hi\"\\");
    EXPECT_EQ(escape_controls("--\x1b[31mx\n\x9b\xc2\x9b"), "--\\u{1b}[31mx\\n\\x9b\\u{9b}");
    // Descriptions are shown as they are.
    EXPECT_EQ(render_error(system_error("a \"b\"")), "a \"b\"");
}

// A font path is the user's own text; in the error line its raw CSI byte and
// its escape character are written as escapes.
TEST(ErrorText, FontPathWithControlBytesIsEscapedThroughTheWholeProgram) {
    cli::TempDir home;
    const std::string missing = home / "\x9b"
                                       "2J\x1b[31mred.ttf";
    const cli::Result r = cli::run({"--font", missing}, cli::home_env(home));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: \"Cannot read font '" + home.path().string() +
                         "/\\x9b2J\\u{1b}[31mred.ttf': No such file or directory (os error 2)\"\n");
    EXPECT_EQ(r.err.find_first_of("\x1b\x9b"), std::string::npos);
}

namespace {

// A listening TCP socket on 127.0.0.1 at the port of some free display number.
struct FakeDisplay {
    int fd = -1;
    int number = -1;
    FakeDisplay() {
        for (int n = 150; n < 400 && number < 0; ++n) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd, 1) == 0) {
                number = n;
            } else {
                ::close(fd);
                fd = -1;
            }
        }
    }
    ~FakeDisplay() {
        if (fd >= 0)
            ::close(fd);
    }
    FakeDisplay(const FakeDisplay&) = delete;
    FakeDisplay& operator=(const FakeDisplay&) = delete;
};

bool read_exactly(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Takes one connection, reads its setup request and refuses it with `reason`.
void refuse_one_setup(int listener, const std::string& reason) {
    pollfd pending{listener, POLLIN, 0};
    if (::poll(&pending, 1, 20000) != 1)
        return;
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    std::uint8_t header[12];
    if (read_exactly(client, header, sizeof header)) {
        const bool lsb = header[0] == 'l';
        auto card16 = [&](int at) {
            return lsb ? header[at] | header[at + 1] << 8 : header[at] << 8 | header[at + 1];
        };
        auto padded = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
        std::string rest(padded(std::size_t(card16(6))) + padded(std::size_t(card16(8))), '\0');
        if (read_exactly(client, reinterpret_cast<std::uint8_t*>(rest.data()), rest.size())) {
            // Failed: status 0, reason length, protocol 11.0, length in units, reason.
            std::string reply(8, '\0');
            const std::size_t units = padded(reason.size()) / 4;
            reply[0] = 0;
            reply[1] = static_cast<char>(reason.size());
            auto put16 = [&](int at, unsigned value) {
                reply[at] = static_cast<char>(lsb ? value & 0xff : value >> 8);
                reply[at + 1] = static_cast<char>(lsb ? value >> 8 : value & 0xff);
            };
            put16(2, 11);
            put16(4, 0);
            put16(6, static_cast<unsigned>(units));
            reply += reason;
            reply.resize(8 + units * 4, '\0');
            (void)::write(client, reply.data(), reply.size());
        }
    }
    ::shutdown(client, SHUT_WR);
    char drain[64];
    while (::read(client, drain, sizeof drain) > 0) {
    }
    ::close(client);
}

} // namespace

// The server's reason is one line of the error, with its control bytes escaped.
TEST(ErrorText, ServerRefusalReasonIsEscapedInsideTheOneErrorLine) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    FakeDisplay display;
    ASSERT_GE(display.number, 0) << "no free display port on 127.0.0.1";
    const std::string reason = "Go away\nError: \x1b[2Jforged \"line\"";
    std::thread server(refuse_one_setup, display.fd, reason);

    cli::TempDir home;
    const std::string name = "127.0.0.1:" + std::to_string(display.number);
    auto env = cli::home_env(home);
    env.push_back("DISPLAY=" + name);
    env.push_back("XAUTHORITY=" + home / "none");
    const cli::Result r = cli::run({"--quiet"}, env);
    server.join();

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: cannot open display \"" + name +
                         "\": the server refused the connection (authorization: Go "
                         "away\\nError: \\u{1b}[2Jforged \\\"line\\\")\n");
}

// A connection that could not be made names what was seen: a host that does
// not resolve, no descriptor left for the socket, or a refusal.
TEST(ErrorText, AFailedConnectionSaysWhyOnlyAsFarAsItWasSeen) {
    QUARLET_SKIP_WITHOUT_TEST_FONT(); // the program reads it before it connects
    FakeDisplay listening;            // accepts connections, so only the limit can stop one
    ASSERT_GE(listening.number, 0) << "no free display port on 127.0.0.1";
    int refusing_number = -1;
    {
        FakeDisplay probe; // a port that was free, closed again: nothing answers there
        refusing_number = probe.number;
    }
    struct Case {
        std::string display;
        long descriptor_limit;
        std::string reason; // the start of the text after the display's name
    };
    const std::string live = "127.0.0.1:" + std::to_string(listening.number);
    const Case cases[] = {
        {"nonexistent.invalid:0", -1, "the host name \"nonexistent.invalid\" does not resolve ("},
        {live, 4, "no file descriptor is left for the connection (Too many open files"},
        {"127.0.0.1:" + std::to_string(refusing_number), -1,
         "no X server answers there (connection refused)\n"},
    };
    for (const Case& c : cases) {
        cli::TempDir home;
        cli::Run run;
        run.args = {"--quiet", "--font", test_support::TEST_FONT_PATH};
        run.env = cli::home_env(home);
        run.env.push_back("DISPLAY=" + c.display);
        run.env.push_back("XAUTHORITY=" + home / "none");
        run.descriptor_limit = c.descriptor_limit;
        const cli::Result r = cli::run(run);
        EXPECT_EQ(r.status, 1) << c.display << ": " << r.err;
        const std::string prefix = "Error: cannot open display \"" + c.display + "\": ";
        EXPECT_TRUE(r.err.starts_with(prefix + c.reason)) << c.display << ": " << r.err;
        EXPECT_EQ(std::ranges::count(r.err, '\n'), 1) << r.err;
    }
}
