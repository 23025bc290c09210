// SPDX-License-Identifier: MIT
#pragma once
// Reads a whole small file without ever waiting longer than a bound.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

// The whole file at `path` as bytes (std::string or std::vector<std::uint8_t>).
// Opened without blocking, so that a FIFO without a writer reads as empty
// instead of holding up the open; a pipe or device that gives no end of file
// within `wait_ms` milliseconds in all fails with EAGAIN (a negative wait_ms
// waits without end). Regular files never wait. Fails with an operating-system
// error (no context, os_code set): the open's errno, EISDIR for a directory,
// EFBIG when the file holds more than `limit` bytes (a regular file is refused
// before reading when its size says so), EAGAIN when the wait ran out.
template <typename Bytes = std::string>
std::expected<Bytes, Error> read_file(const std::string& path, std::size_t limit,
                                      int wait_ms = READ_WAIT_MS);

extern template std::expected<std::string, Error> read_file(const std::string&, std::size_t, int);
extern template std::expected<std::vector<std::uint8_t>, Error> read_file(const std::string&,
                                                                          std::size_t, int);
