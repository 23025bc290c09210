// SPDX-License-Identifier: MIT
// The bounded whole-file reader: what it returns, how it fails, and that no
// kind of file makes it wait past its bound.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "../support/child_process.hpp"
#include "../support/silent_fifo.hpp"
#include "../support/temp_dir.hpp"
#include "base/file_read.hpp"
#include "base/unique_fd.hpp"

namespace {

constexpr std::size_t LIMIT = 16;

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

} // namespace

TEST(ReadFile, ReturnsTheWholeFileOrTheSystemsError) {
    test_support::TempDir dir("quarlet-read");
    write_file(dir / "text", "cpu 1 2 3 4\n");
    write_file(dir / "empty", "");
    write_file(dir / "at-limit", std::string(LIMIT, 'x'));
    write_file(dir / "past-limit", std::string(LIMIT + 1, 'x'));
    struct Case {
        std::string path;
        std::optional<std::string> text; // nothing: fails with `error`
        int error = 0;
    };
    const Case cases[] = {
        {dir / "text", "cpu 1 2 3 4\n"},
        {dir / "empty", ""},
        {dir / "at-limit", std::string(LIMIT, 'x')},
        {dir / "past-limit", std::nullopt, EFBIG},
        {"/dev/zero", std::nullopt, EFBIG}, // a device without end stops at the limit
        {dir / "missing", std::nullopt, ENOENT},
        {dir.path().string(), std::nullopt, EISDIR},
    };
    for (const Case& c : cases) {
        auto read = read_file(c.path, LIMIT);
        if (c.text) {
            ASSERT_TRUE(read) << c.path << ": " << read.error().text;
            EXPECT_EQ(*read, *c.text) << c.path;
        } else {
            ASSERT_FALSE(read) << c.path;
            EXPECT_EQ(read.error().os_code, c.error) << c.path;
            EXPECT_EQ(read.error().kind, Error::Kind::System) << c.path;
            EXPECT_EQ(read.error().text, os_error_text(c.error)) << c.path;
        }
    }

    // Bytes that are not text come back unchanged, also as a byte vector.
    write_file(dir / "binary", std::string("\0\xff\x80z", 4));
    auto bytes = read_file<std::vector<std::uint8_t>>(dir / "binary", LIMIT);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0x00, 0xff, 0x80, 'z'}));
}

// What a refused read reports as the size it refused: a regular file's own
// size, unread, or how far a device had got when it passed the limit.
TEST(ReadFile, TellsTheSizeItRefused) {
    test_support::TempDir dir("quarlet-read");
    write_file(dir / "past-limit", std::string(5 * LIMIT, 'x'));
    std::uint64_t refused = 0;
    EXPECT_FALSE(read_file(dir / "past-limit", LIMIT, READ_WAIT_MS, &refused));
    EXPECT_EQ(refused, 5 * LIMIT);

    refused = 0;
    EXPECT_FALSE(read_file("/dev/zero", LIMIT, READ_WAIT_MS, &refused));
    EXPECT_GT(refused, LIMIT);

    refused = 7; // left alone by any other failure
    EXPECT_FALSE(read_file(dir / "missing", LIMIT, READ_WAIT_MS, &refused));
    EXPECT_EQ(refused, 7u);
}

// Pipes and FIFOs in place of a file: one that ends is read to its end, one
// without a writer reads as empty at once, one whose writer stays silent gives
// up with EAGAIN once the wait has run out.
TEST(ReadFile, APipeNeverHoldsTheReadPastTheWait) {
    test_support::TempDir dir("quarlet-read");
    const std::string no_writer = dir / "no-writer";
    ASSERT_EQ(::mkfifo(no_writer.c_str(), 0600), 0);
    test_support::SilentFifo silent(dir / "silent");
    test_support::SilentFifo half(dir / "half", "0.5 0.5"); // data, then silence
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "0.5 0.25 0.125\n", 15), 15);
    ::close(ends[1]);
    const std::string ended = "/proc/self/fd/" + std::to_string(ends[0]);

    struct Case {
        std::string path;
        int wait_ms;
        std::optional<std::string> text; // nothing: fails with EAGAIN
    };
    const Case cases[] = {
        {ended, READ_WAIT_MS, "0.5 0.25 0.125\n"},
        {no_writer, READ_WAIT_MS, ""},
        {no_writer, -1, ""}, // even without a bound
        {silent.path, READ_WAIT_MS, std::nullopt},
        {silent.path, 0, std::nullopt},
        {half.path, 50, std::nullopt},
    };
    // In a child, so that a read that never ends fails the test instead of hanging it.
    auto end = test_support::run_in_child(
        [&] {
            bool ok = true;
            for (const Case& c : cases) {
                auto read = read_file(c.path, LIMIT, c.wait_ms);
                const bool as_expected =
                    c.text ? read && *read == *c.text : !read && read.error().os_code == EAGAIN;
                EXPECT_TRUE(as_expected) << c.path << " waiting " << c.wait_ms << " ms";
                ok = ok && as_expected;
            }
            return ok;
        },
        0, 20);
    ::close(ends[0]);
    EXPECT_TRUE(end.ok()) << end.describe();
}

// A descriptor kept open and read again from its start: each read gives the
// file's whole current text, also when the text is exactly as long as the
// room the buffer had (the read that fills it may not be the end), and a file
// past the limit fails with EFBIG without a runaway buffer.
TEST(ReadFromStart, GivesTheWholeCurrentTextOfAKeptDescriptor) {
    test_support::TempDir dir("quarlet-read");
    const std::string path = dir / "kept";
    write_file(path, "");
    UniqueFd kept(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(kept);
    const std::size_t limit = 3 * MIN_READ_CHUNK;
    std::string text;
    for (std::size_t size : {std::size_t{0}, std::size_t{5}, MIN_READ_CHUNK - 1, MIN_READ_CHUNK,
                             MIN_READ_CHUNK + 1, 2 * MIN_READ_CHUNK, limit, std::size_t{7}}) {
        std::string written(size, 'a');
        for (std::size_t i = 0; i < size; ++i)
            written[i] = static_cast<char>('a' + i % 26);
        write_file(path, written);
        auto read = read_from_start(kept.get(), text, limit);
        ASSERT_TRUE(read) << size << ": " << read.error().text;
        EXPECT_EQ(text, written) << size;
    }
    write_file(path, std::string(limit + 1, 'x'));
    auto past = read_from_start(kept.get(), text, limit);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().os_code, EFBIG);
    EXPECT_LE(text.capacity(), 2 * limit);
    EXPECT_EQ(::lseek(kept.get(), 0, SEEK_CUR), 0); // the file position is left alone
}

// Reads through the kept block give the file's bytes wherever they fall: in
// one block, across two, larger than a block, up to and past the end; a file
// that shrank gives a short read and its block is read again afterwards.
TEST(ReadCached, GivesTheFilesBytesWhereverTheReadFalls) {
    test_support::TempDir dir("quarlet-read");
    std::string text(3000, '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 23);
    const std::string path = dir / "blocks";
    write_file(path, text);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    BlockCachedFile file;
    file.fd = fd.get();
    struct Case {
        std::uint64_t offset;
        std::size_t count;
        std::size_t given;
    };
    const Case cases[] = {
        {0, 4, 4},         {10, 20, 20},   {1020, 4, 4},  {1022, 4, 4}, {1024, 1024, 1024},
        {100, 2000, 2000}, {2990, 10, 10}, {2995, 10, 5}, {3000, 4, 0}, {5, 0, 0},
    };
    for (const Case& c : cases) {
        std::string out(c.count, '\0');
        const std::size_t given =
            read_cached(file, c.offset, c.count, reinterpret_cast<std::uint8_t*>(out.data()));
        ASSERT_EQ(given, c.given) << c.offset << "+" << c.count;
        EXPECT_EQ(out.substr(0, given), text.substr(c.offset, given)) << c.offset << "+" << c.count;
    }

    // The block of 2048..3071 is kept; the file shrinks under it.
    std::uint8_t byte = 0;
    ASSERT_EQ(read_cached(file, 2100, 1, &byte), 1u);
    ASSERT_EQ(::truncate(path.c_str(), 2050), 0);
    EXPECT_EQ(read_cached(file, 2100, 1, &byte), 1u) << "served from the kept block";
    forget_block(file);
    EXPECT_EQ(read_cached(file, 2100, 1, &byte), 0u) << "the file ends at 2050 now";
    write_file(path, std::string(2200, 'z'));
    EXPECT_EQ(read_cached(file, 2100, 1, &byte), 1u) << "the short read dropped the block";
    EXPECT_EQ(byte, 'z');
}
