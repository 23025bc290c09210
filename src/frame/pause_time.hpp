// SPDX-License-Identifier: MIT
#pragma once
// The arithmetic of the loop's pause on the monotonic clock.

#include <ctime>
#include <optional>

// `start` plus `milliseconds` (0 or more), with the nanoseconds kept below one second.
timespec add_milliseconds(const timespec& start, long milliseconds);

// The time from `now` until `deadline`, or nothing once it has come.
std::optional<timespec> time_until(const timespec& deadline, const timespec& now);
