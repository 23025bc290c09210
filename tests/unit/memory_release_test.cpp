// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

#include "base/memory_release.hpp"

namespace {

// Writes to every page of a large array on the stack below the caller and
// stores the lowest address written, as a number to ask the kernel about (a
// return value would be taken by clang for a dangling pointer).
[[gnu::noinline]] void reach_deep(std::uintptr_t& lowest) {
    volatile char deep[64 * 1024];
    for (std::size_t k = 0; k < sizeof deep; k += 256)
        deep[k] = 1;
    lowest = reinterpret_cast<std::uintptr_t>(&deep[0]);
}

bool resident(std::uintptr_t address) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    unsigned char in_core = 0;
    if (::mincore(reinterpret_cast<void*>(address & ~(page - 1)), page, &in_core) != 0)
        return false;
    return (in_core & 1) != 0;
}

} // namespace

// The pages a deep call wrote are given back; the caller's own frame keeps its
// values, and a call that reaches as deep again still works.
TEST(StackRelease, GivesBackThePagesBelowTheCaller) {
    volatile int kept = 42;
    std::uintptr_t deep = 0;
    reach_deep(deep);
    ASSERT_TRUE(resident(deep));
    release_stack_below_caller();
    EXPECT_FALSE(resident(deep));
    EXPECT_EQ(kept, 42);
    std::uintptr_t again = 0;
    reach_deep(again);
    EXPECT_NE(again, 0u);
    EXPECT_TRUE(resident(deep));
}

// The stack's line is found however the text is cut into pieces, and only a
// line that is the stack's: not a path that merely contains the word.
TEST(StackRelease, FindsTheStackLineOfTheMaps) {
    const std::string long_path(400, 'x');
    struct Case {
        std::string text;
        std::uintptr_t start;
    };
    const Case cases[] = {
        {"55d0c000-55d0d000 r--p 00000000 08:01 42   /usr/bin/true\n"
         "7ffd25b9d000-7ffd25bbe000 rw-p 00000000 00:00 0                          [stack]\n"
         "7ffd25bf0000-7ffd25bf4000 r--p 00000000 00:00 0                          [vvar]\n",
         0x7ffd25b9d000},
        {"1000-2000 r--p 00000000 08:01 42   /" + long_path +
             " [stack]\n"
             "3000-4000 rw-p 00000000 00:00 0   [stack]\n",
         0x3000},
        {"1000-2000 r--p 00000000 08:01 42   /tmp/[stack]/file\n"
         "5000-6000 rw-p 00000000 00:00 0   [heap]\n",
         0},
        {"1000-2000 r--p 00000000 08:01 42   /tmp/a [stack]\n", 0},
        {"zz-4000 rw-p 00000000 00:00 0   [stack]\n", 0},
        {"3000-4000 rw-p 00000000 00:00 0   [stack]", 0}, // the line never ends
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            StackLineFinder finder;
            for (std::size_t at = 0; at < c.text.size(); at += piece)
                finder.feed(std::string_view(c.text).substr(at, piece));
            EXPECT_EQ(finder.start(), c.start) << c.text.substr(0, 40) << ", pieces of " << piece;
        }
    }
}
