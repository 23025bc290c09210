// SPDX-License-Identifier: MIT
#include "frame/pause_time.hpp"

namespace {

// Adds and subtracts timespecs field by field, then carries or borrows one second so that the
// nanoseconds stay from 0 to 999,999,999.
constexpr long NANOS_PER_SECOND = 1'000'000'000L;

} // namespace

timespec add_milliseconds(const timespec& start, long milliseconds) {
    timespec sum = start;
    sum.tv_sec += milliseconds / 1000;
    sum.tv_nsec += (milliseconds % 1000) * 1'000'000L;
    if (sum.tv_nsec >= NANOS_PER_SECOND) {
        sum.tv_sec += 1;
        sum.tv_nsec -= NANOS_PER_SECOND;
    }
    return sum;
}

std::optional<timespec> time_until(const timespec& deadline, const timespec& now) {
    timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    // 5 s 100 ns less 3 s 200 ns is first 2 s and -100 ns, then 1 s and 999,999,900 ns.
    if (left.tv_nsec < 0) {
        left.tv_sec -= 1;
        left.tv_nsec += NANOS_PER_SECOND;
    }
    if (left.tv_sec < 0 || (left.tv_sec == 0 && left.tv_nsec == 0))
        return std::nullopt;
    return left;
}
