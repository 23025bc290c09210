// SPDX-License-Identifier: MIT
// The pause's time arithmetic: carries and borrows across the second.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "frame/pause_time.hpp"

namespace {

constexpr long MS = 1'000'000L; // nanoseconds

// Turns a time into text, since timespec has no == for EXPECT_EQ to use and the text also makes
// failures readable. An empty optional becomes "none", so it can't be mistaken for a zero time,
// "0s 0ns".
std::string show(const std::optional<timespec>& time) {
    if (!time)
        return "none";
    return std::to_string(time->tv_sec) + "s " + std::to_string(time->tv_nsec) + "ns";
}

TEST(PauseTime, AddMillisecondsCarriesIntoTheSeconds) {
    struct Case {
        timespec start;
        long milliseconds;
        timespec sum;
    };
    // With 900 ms and 200 ms the nanoseconds reach 1,100 ms, so one second is carried and 100 ms
    // stay: {1, 900 * MS} becomes {2, 100 * MS}. A sum of 999'999'999 is still in range and
    // carries nothing.
    const Case cases[] = {
        {{0, 0}, 0, {0, 0}},
        {{0, 0}, 200, {0, 200 * MS}},
        {{7, 123}, 200, {7, 200 * MS + 123}},
        {{1, 799'999'999}, 200, {1, 999'999'999}},
        {{1, 800 * MS}, 200, {2, 0}}, // exactly one second of nanoseconds
        {{1, 900 * MS}, 200, {2, 100 * MS}},
        {{1, 999'999'999}, 1, {2, 999'999}},
        {{5, 600 * MS}, 1'500, {7, 100 * MS}},
        {{100'000, 0}, 60'000, {100'060, 0}},
    };
    for (const Case& c : cases) {
        const timespec sum = add_milliseconds(c.start, c.milliseconds);
        EXPECT_EQ(show(sum), show(c.sum)) << show(c.start) << " + " << c.milliseconds << " ms";
    }
}

TEST(PauseTime, TimeUntilBorrowsAndIsNothingOnceTheDeadlineHasCome) {
    struct Case {
        timespec deadline;
        timespec now;
        std::optional<timespec> left;
    };
    // The borrowing row: 100 - 999'999'999 is negative, so a second's nanoseconds are added,
    // giving 101, and the seconds become 5 - 4 - 1 = 0. A deadline equal to now yields nothing,
    // not a zero time.
    const Case cases[] = {
        {{5, 0}, {5, 0}, std::nullopt},                 // the deadline itself
        {{5, 1}, {5, 0}, timespec{0, 1}},               // one nanosecond before
        {{5, 0}, {5, 1}, std::nullopt},                 // one nanosecond late
        {{5, 100}, {4, 999'999'999}, timespec{0, 101}}, // borrows a second
        {{5, 0}, {4, 999'999'999}, timespec{0, 1}},
        {{10, 0}, {3, 500 * MS}, timespec{6, 500 * MS}},
        {{10, 500 * MS}, {3, 200 * MS}, timespec{7, 300 * MS}},
        {{4, 999'999'999}, {5, 0}, std::nullopt},       // late across a second
        {{3, 0}, {9, 0}, std::nullopt},                 // long past
        {{9, 200 * MS}, {9, 0}, timespec{0, 200 * MS}}, // one whole pause
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(time_until(c.deadline, c.now)), show(c.left))
            << "deadline " << show(c.deadline) << ", now " << show(c.now);
}

} // namespace
