// SPDX-License-Identifier: MIT
#pragma once
// Bounded reads: a whole small file, or a descriptor to its end, without ever
// waiting or growing past a bound.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "base/error.hpp"

// How long a read of the configuration file or a font file may wait for data
// in all: a pipe or device that has given no end of file by then counts as
// unreadable. Regular files never wait.
inline constexpr int READ_WAIT_MS = 1000;

// The smallest read the readers below ask for: one page.
inline constexpr std::size_t MIN_READ_CHUNK = 4096;

// Reads fd to its end, appending to `out` (std::string or
// std::vector<std::uint8_t>), and retries reads that a signal interrupted.
// Fails with the errno of a failed read, or with EFBIG as soon as `out` has
// grown past `limit` (the bytes are kept, so out.size() tells how far the
// read got: one byte past the limit at most); it reads straight into `out`,
// without a buffer of its own. The error's os_code holds the number. On a descriptor opened with
// O_NONBLOCK it waits for more data in poll(), but gives up with EAGAIN once
// `wait_ms` milliseconds have passed since the call began; a negative
// `wait_ms` waits without end.
template <typename Bytes>
std::expected<void, Error> read_to_end(int fd, Bytes& out, std::size_t limit, int wait_ms = -1);

// The whole of a regular file (one under /proc included) that `fd` holds open,
// read from its start with pread into `out`, which it replaces; the file
// position is left alone, so the descriptor can be kept and read again. The
// buffer keeps its capacity between calls. Fails with the errno of a failed
// read, or with EFBIG when the file holds more than `limit` bytes. Only for
// files where a read shorter than asked means the end (not pipes or devices).
std::expected<void, Error> read_from_start(int fd, std::string& out, std::size_t limit);

// The whole file at `path` as bytes (std::string or std::vector<std::uint8_t>).
// Opened without blocking, so that a FIFO without a writer reads as empty
// instead of holding up the open; a pipe or device that gives no end of file
// within `wait_ms` milliseconds in all fails with EAGAIN (a negative wait_ms
// waits without end). Regular files never wait. Fails with an operating-system
// error (no context, os_code set): the open's errno, EISDIR for a directory,
// EFBIG when the file holds more than `limit` bytes (a regular file is refused
// before reading when its size says so), EAGAIN when the wait ran out. Nothing
// read is kept on failure; on EFBIG, a non-null `refused_size` receives the
// size refused: the regular file's size, or how many bytes a pipe or device
// had given when the read passed the limit.
template <typename Bytes = std::string>
std::expected<Bytes, Error> read_file(const std::string& path, std::size_t limit,
                                      int wait_ms = READ_WAIT_MS,
                                      std::uint64_t* refused_size = nullptr);

// Up to `count` bytes of the file from `offset` into `out`, with pread (the
// file position is left alone), retrying reads that a signal interrupted:
// fewer only where the file ends, or a read fails, before them.
std::size_t read_at(int fd, std::uint64_t offset, std::size_t count, std::uint8_t* out);

// A file read in many small pieces at scattered places (a font's glyphs: their
// metrics, their headers, their points): the last block read is kept, so that
// the reads that fall inside one block cost one system call.
struct BlockCachedFile {
    static constexpr std::size_t BLOCK = 1024;
    int fd = -1;
    std::uint64_t block_start = 0;
    std::size_t block_size = 0; // bytes of `block` that hold the file from block_start
    std::uint8_t block[BLOCK] = {};
};

// read_at through the kept block: a read that fits inside one block is served
// from it (the block read first when it is another one); a larger one goes to
// the file. A read that comes up short (the file ended early) drops the block,
// so that it is read again next time.
std::size_t read_cached(BlockCachedFile& file, std::uint64_t offset, std::size_t count,
                        std::uint8_t* out);

// Drops the kept block: the file changed, or is read from its start anew.
inline void forget_block(BlockCachedFile& file) {
    file.block_size = 0;
}

extern template std::expected<void, Error> read_to_end(int, std::string&, std::size_t, int);
extern template std::expected<void, Error> read_to_end(int, std::vector<std::uint8_t>&, std::size_t,
                                                       int);
extern template std::expected<std::string, Error> read_file(const std::string&, std::size_t, int,
                                                            std::uint64_t*);
extern template std::expected<std::vector<std::uint8_t>, Error>
read_file(const std::string&, std::size_t, int, std::uint64_t*);
