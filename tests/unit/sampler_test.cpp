// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sys/stat.h>

#include "../support/child_process.hpp"
#include "../support/silent_fifo.hpp"
#include "../support/temp_dir.hpp"
#include "sampling/cpu_sampler.hpp"

namespace fs = std::filesystem;

namespace {

// A private directory holding a stat and a loadavg file that a test rewrites
// between samples.
class SamplerFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch.emplace("quarlet-sampler");
        dir = scratch->path();
    }
    void TearDown() override { scratch.reset(); }

    std::string stat_path() const { return (dir / "stat").string(); }
    std::string loadavg_path() const { return (dir / "loadavg").string(); }
    void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    void write_stat(const std::string& text) { write(stat_path(), text); }

    std::optional<test_support::TempDir> scratch;
    fs::path dir;
};

} // namespace

TEST(ProcStat, ReadsKernelShapedFile) {
    StatSnapshot s = read_proc_stat(QUARLET_FIXTURES "/proc/stat");
    EXPECT_EQ(s.idle, 800u); // idle + iowait
    EXPECT_EQ(s.total, 1000u);
    ASSERT_EQ(s.cores.size(), 4u);
    EXPECT_EQ(s.cores[0], std::make_pair(std::uint64_t{200}, std::uint64_t{250}));
    EXPECT_EQ(s.cores[1], std::make_pair(std::uint64_t{200}, std::uint64_t{250}));

    auto load = read_load_averages(QUARLET_FIXTURES "/proc/loadavg");
    EXPECT_EQ(load, (std::array<double, 3>{0.52, 0.58, 0.59}));
}

TEST(ProcStat, ParsesAggregateAndCoreLines) {
    struct Case {
        const char* text;
        std::uint64_t idle, total;
        std::size_t cores;
    };
    const Case cases[] = {
        {"cpu 10 0 10 80\n", 80, 100, 0},                 // four values: no iowait
        {"cpu 1 x 2 3 4 5", 9, 15, 0},                    // x dropped, later values move up
        {"cpu +1 -2 3 4 5\n", 5, 13, 0},                  // "+" allowed, "-" dropped
        {"cpu 1 2 3\n", 0, 0, 0},                         // fewer than five fields
        {"cpu 1 2 x 3\n", 0, 0, 0},                       // five fields, three values
        {" cpu 1 2 3 4 5\n", 0, 0, 0},                    // leading space is not skipped
        {"cp 1 2 3 4 5\n", 0, 0, 0},                      // not a cpu line
        {"cpu 1 2 3 4 5\r\ncpu0 1 1 1 1\r\n", 9, 15, 1},  // CRLF endings
        {"cpu 1 1 1 1\ncpu 2 2 2 2", 2, 8, 0},            // a later aggregate wins
        {"cpu\u00a01\u20032 3 4\n", 4, 10, 0},            // Unicode white space splits
        {"cpuX 1 1 1 1\ncpu 1 1 1 1 x", 1, 4, 1},         // any other cpu label is a core
        {"cpu 18446744073709551615 2 0 3 4\n", 7, 8, 0},  // the sum wraps
        {"cpu 18446744073709551616 1 2 3 4\n", 4, 10, 0}, // overflowing field dropped
        {"", 0, 0, 0},
        // Guest and guest_nice (values 9 and 10) are already inside user and
        // nice: the total is the sum of the first eight values.
        {"cpu 50 0 0 50 0 0 0 0 50 0\n", 50, 100, 0},
        {"cpu 30 20 0 50 0 0 0 0 30 20\n", 50, 100, 0},
        {"cpu 1 2 3 4 5 6 7 8 9\n", 9, 36, 0},
        {"cpu 1 2 3 4 5 6 7 8 9 10 11\n", 9, 36, 0}, // later columns are not time either
        {"cpu 1 2 3 4 5 6 7 8 x 9 10\n", 9, 36, 0},  // counted after dropped fields
    };
    for (const Case& c : cases) {
        StatSnapshot s = parse_proc_stat(c.text);
        EXPECT_EQ(s.idle, c.idle) << c.text;
        EXPECT_EQ(s.total, c.total) << c.text;
        EXPECT_EQ(s.cores.size(), c.cores) << c.text;
    }
    StatSnapshot s = parse_proc_stat("cpu 1 1 1 1\ncpu0 5 0 5 10 0\ncpu1 5 0 5 10 0 0 0 0 5 0\n");
    ASSERT_EQ(s.cores.size(), 2u);
    EXPECT_EQ(s.cores[0], std::make_pair(std::uint64_t{10}, std::uint64_t{20}));
    EXPECT_EQ(s.cores[1], std::make_pair(std::uint64_t{10}, std::uint64_t{20})); // guest left out
}

// A machine that is half busy running a virtual machine and half idle is 50 %
// busy, on the whole and per core.
TEST_F(SamplerFiles, GuestTimeIsNotCountedTwice) {
    struct Case {
        const char* name;
        const char* before; // the values after the label, for "cpu" and "cpu0"
        const char* after;
        double usage;
    };
    const Case cases[] = {
        {"half busy in a guest", "100 0 0 100 0 0 0 0 100 0", "200 0 0 200 0 0 0 0 200 0", 50.0},
        {"half busy in a niced guest", "0 100 0 100 0 0 0 0 0 100", "0 200 0 200 0 0 0 0 0 200",
         50.0},
        {"a quarter in a guest, a quarter on the host", "100 0 100 200 0 0 0 0 50 0",
         "200 0 200 400 0 0 0 0 150 0", 50.0},
        {"no guest time", "100 0 100 700 100 0 0 0 0 0", "150 0 150 750 150 0 0 0 0 0", 50.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_stat(std::string("cpu ") + c.before + "\ncpu0 " + c.before + "\n");
        CpuSampler sampler(stat_path(), loadavg_path());
        write_stat(std::string("cpu ") + c.after + "\ncpu0 " + c.after + "\n");
        sampler.update();
        EXPECT_DOUBLE_EQ(sampler.usage, c.usage);
        ASSERT_EQ(sampler.cores.size(), 1u);
        EXPECT_DOUBLE_EQ(sampler.cores[0].usage, c.usage);
    }
}

TEST(LoadAverages, ParsesLikeDecimalFloats) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        std::array<double, 3> load;
    };
    const Case cases[] = {
        {"0.52 0.58 0.59 1/467 12345\n", {0.52, 0.58, 0.59}},
        {"0.52 0.58", {0.52, 0.58, 0.0}},
        {"1e2 -0.5 +3.", {100.0, -0.5, 3.0}},
        {".25 2E-1 1e+1", {0.25, 0.2, 10.0}},
        {"inf -Infinity INF", {inf, -inf, inf}},
        {"0x1p3 1.5abc .", {0.0, 0.0, 0.0}}, // hex, trailing junk, a lone point
        {"1e 1e+ e5", {0.0, 0.0, 0.0}},      // incomplete exponents
        {"1e400 1e-400 -1e99999999999999999999", {inf, 0.0, -inf}},
        {"0.001e312 100000e-330 0.0001e312", {inf, 0.0, 1e308}}, // range of the whole value
        {"", {0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_load_averages(c.text), c.load) << c.text;

    auto nan = parse_load_averages("nan NaN -nan");
    EXPECT_TRUE(std::isnan(nan[0]) && std::isnan(nan[1]) && std::isnan(nan[2]));
    EXPECT_EQ(parse_load_averages("inff nan(1) infinit"), (std::array<double, 3>{0, 0, 0}));
}

TEST_F(SamplerFiles, UsageFromTwoSnapshots) {
    write_stat("cpu  100 0 100 700 100 0 0 0 0 0\n");
    write(loadavg_path(), "0.52 0.58 0.59 1/467 12345\n");
    CpuSampler sampler(stat_path(), loadavg_path());
    EXPECT_EQ(sampler.usage, 0.0);
    EXPECT_EQ(sampler.prev_idle, 800u);
    EXPECT_EQ(sampler.prev_total, 1000u);
    EXPECT_EQ(sampler.load, (std::array<double, 3>{0.52, 0.58, 0.59}));

    write_stat("cpu  150 0 150 750 150 0 0 0 0 0\n");
    write(loadavg_path(), "1.5 2.5\n");
    sampler.update();
    EXPECT_DOUBLE_EQ(sampler.usage, 50.0);
    EXPECT_EQ(sampler.prev_idle, 900u);
    EXPECT_EQ(sampler.prev_total, 1200u);
    EXPECT_EQ(sampler.load, (std::array<double, 3>{1.5, 2.5, 0.0}));

    // Same total: usage stays, the counters are still replaced.
    write_stat("cpu  150 0 150 700 200 0 0 0 0 0\n");
    sampler.update();
    EXPECT_DOUBLE_EQ(sampler.usage, 50.0);
    EXPECT_EQ(sampler.prev_idle, 900u);

    // Idle + iowait going down counts as no idle time at all.
    write_stat("cpu  300 0 150 700 100 0 0 0 0 0\n");
    sampler.update();
    EXPECT_DOUBLE_EQ(sampler.usage, 100.0);
    EXPECT_EQ(sampler.prev_idle, 800u);

    // Counters going backwards keep the usage but are taken as the new base.
    write_stat("cpu  10 0 10 80 0 0 0 0 0 0\n");
    sampler.update();
    EXPECT_DOUBLE_EQ(sampler.usage, 100.0);
    EXPECT_EQ(sampler.prev_total, 100u);
}

TEST_F(SamplerFiles, MissingFilesGiveZerosThenTheShareSinceBoot) {
    CpuSampler sampler(stat_path(), loadavg_path());
    EXPECT_TRUE(sampler.cores.empty());
    EXPECT_EQ(sampler.prev_total, 0u);
    EXPECT_EQ(sampler.load, (std::array<double, 3>{0.0, 0.0, 0.0}));

    write_stat("cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 50 0 50 100 0\n");
    write(loadavg_path(), "0.5 0.5 0.5\n");
    sampler.update();
    EXPECT_DOUBLE_EQ(sampler.usage, 20.0);
    ASSERT_EQ(sampler.cores.size(), 1u);
    EXPECT_EQ(sampler.cores[0].usage, 0.0); // new cores show nothing until the next sample

    // A read that fails mid-run keeps every percentage and the cores, zeroes
    // the base and the load; the next good read is measured from boot.
    write_stat("cpu  200 0 100 700 0 0 0 0 0 0\ncpu0 100 0 50 100 0\n");
    sampler.update();
    ASSERT_DOUBLE_EQ(sampler.cores[0].usage, 100.0);
    fs::remove(stat_path());
    fs::remove(loadavg_path());
    double before = sampler.usage;
    sampler.update();
    EXPECT_EQ(sampler.usage, before);
    EXPECT_EQ(sampler.prev_idle, 0u);
    EXPECT_EQ(sampler.prev_total, 0u);
    EXPECT_EQ(sampler.cores[0].usage, 100.0);
    EXPECT_EQ(sampler.cores[0].prev_total, 250u);
    EXPECT_EQ(sampler.load, (std::array<double, 3>{0.0, 0.0, 0.0}));

    write_stat("cpu  250 0 250 250 250 0 0 0 0 0\n");
    sampler.update();
    EXPECT_DOUBLE_EQ(sampler.usage, 50.0);
}

TEST_F(SamplerFiles, UnreadableOrInvalidTextGivesZeros) {
    write_stat("cpu  100 0 100 700 100 0 0 0 0 \xff\n");
    EXPECT_EQ(read_proc_stat(stat_path()).total, 0u);
    write(loadavg_path(), "0.5 0.5 0.5 \xc3\n");
    EXPECT_EQ(read_load_averages(loadavg_path()), (std::array<double, 3>{0.0, 0.0, 0.0}));
    EXPECT_EQ(read_proc_stat(dir.string()).total, 0u); // a directory cannot be read
}

TEST_F(SamplerFiles, FilesPastTheSizeBoundCountAsUnreadable) {
    // Valid text padded with NUL bytes (a hole, so nothing big is written) to
    // exactly the bound, and to one byte more.
    auto padded = [&](const std::string& path, const std::string& text, std::size_t size) {
        write(path, text);
        fs::resize_file(path, size);
    };
    padded(stat_path(), "cpu  100 0 100 700 100\n", MAX_PROC_FILE_SIZE);
    padded(loadavg_path(), "0.5 0.25 0.125\n", MAX_PROC_FILE_SIZE);
    EXPECT_EQ(read_proc_stat(stat_path()).total, 1000u);
    EXPECT_EQ(read_load_averages(loadavg_path()), (std::array<double, 3>{0.5, 0.25, 0.125}));

    padded(stat_path(), "cpu  100 0 100 700 100\n", MAX_PROC_FILE_SIZE + 1);
    padded(loadavg_path(), "0.5 0.25 0.125\n", MAX_PROC_FILE_SIZE + 1);
    EXPECT_EQ(read_proc_stat(stat_path()).total, 0u);
    EXPECT_EQ(read_load_averages(loadavg_path()), (std::array<double, 3>{0.0, 0.0, 0.0}));
}

TEST(ProcStat, AnEndlessDeviceGivesZerosWithinBoundedMemory) {
    // /dev/zero in place of both files: the reads stop at the bound. The child
    // may grow by 256 MiB, far above the bound and far below an unbounded read.
    auto end = test_support::run_in_child(
        [] {
            CpuSampler sampler("/dev/zero", "/dev/zero");
            sampler.update();
            return sampler.prev_total == 0 && sampler.cores.empty() && sampler.usage == 0.0 &&
                   sampler.load == std::array<double, 3>{0.0, 0.0, 0.0};
        },
        test_support::ADDRESS_LIMIT_WORKS ? std::size_t{256} << 20 : 0);
    EXPECT_TRUE(end.ok()) << end.describe();
}

TEST_F(SamplerFiles, CoresMatchByPositionAndOnlyGrow) {
    write_stat("cpu 0 0 0 0 0\ncpu0 0 0 0 0\ncpu1 0 0 0 0\n");
    CpuSampler sampler(stat_path(), loadavg_path());
    ASSERT_EQ(sampler.cores.size(), 2u);

    write_stat("cpu 4 0 0 4 0\ncpu0 1 0 0 3 0\ncpu1 3 0 0 1 0\ncpu2 5 0 0 5 0\n");
    sampler.update();
    ASSERT_EQ(sampler.cores.size(), 3u);
    EXPECT_DOUBLE_EQ(sampler.cores[0].usage, 25.0);
    EXPECT_DOUBLE_EQ(sampler.cores[1].usage, 75.0);
    EXPECT_EQ(sampler.cores[2].usage, 0.0);
    EXPECT_EQ(sampler.cores[2].prev_total, 10u);

    // cpu0's line is gone: cpu1 now lands on entry 0 and cpu2 on entry 1;
    // entry 2 keeps its old figures.
    write_stat("cpu 8 0 0 8 0\ncpu1 3 0 0 5 0\ncpu2 15 0 0 5 0\n");
    sampler.update();
    ASSERT_EQ(sampler.cores.size(), 3u);
    EXPECT_DOUBLE_EQ(sampler.cores[0].usage, 50.0); // cpu1 against cpu0's old counters
    EXPECT_EQ(sampler.cores[0].prev_total, 8u);
    EXPECT_EQ(sampler.cores[1].prev_total, 20u);
    EXPECT_EQ(sampler.cores[2].prev_total, 10u);
    EXPECT_EQ(sampler.cores[2].usage, 0.0);
}

// FIFOs in place of the kernel's files (a hung file system under /proc looks
// the same to a reader): without a writer or with a silent one, both read as
// unreadable within the bounded wait instead of holding the program for ever.
TEST_F(SamplerFiles, FilesThatNeverEndGiveZerosWithinTheWait) {
    ASSERT_EQ(::mkfifo(stat_path().c_str(), 0600), 0);
    test_support::SilentFifo silent(loadavg_path(), "0.5 0.5 0.5\n");
    auto end = test_support::run_in_child(
        [&] {
            CpuSampler sampler(stat_path(), loadavg_path());
            sampler.update();
            return sampler.prev_total == 0 && sampler.cores.empty() && sampler.usage == 0.0 &&
                   sampler.load == std::array<double, 3>{0.0, 0.0, 0.0};
        },
        0, 20);
    EXPECT_TRUE(end.ok()) << end.describe();
}

// The sampler keeps its files open between samples. A file replaced under its
// name (a rename over it), removed, turned into a directory or grown past the
// bound, or one whose reads start failing, is still taken the way a fresh open
// would take it: the current file under the name is read, a missing or
// unreadable one counts as unreadable, and once the name holds a good file
// again it is read again.
TEST_F(SamplerFiles, KeptFilesFollowWhatTheirNameHolds) {
    auto replace = [&](const std::string& path, const std::string& text) {
        const std::string staged = path + ".new";
        write(staged, text);
        fs::rename(staged, path);
    };
    auto stat_line = [](int busy) {
        return "cpu  " + std::to_string(busy) + " 0 0 " + std::to_string(1000 - busy) + " 0\n";
    };
    const std::string good = (dir / "good").string();
    write(good, stat_line(500));
    auto link = [&](const std::string& target) {
        const std::string staged = stat_path() + ".link";
        fs::create_symlink(target, staged);
        fs::rename(staged, stat_path());
    };
    write_stat(stat_line(0));
    write(loadavg_path(), "1.0 1.0 1.0\n");
    CpuSampler sampler(stat_path(), loadavg_path());
    ASSERT_EQ(sampler.prev_total, 1000u);

    struct Step {
        const char* what;
        std::function<void()> change;
        std::uint64_t total; // 0: read as unreadable
        double load;
    };
    const Step steps[] = {
        {"rewritten in place",
         [&] {
             write_stat(stat_line(100) + "cpu0 1 0 0 1 0\n");
             write(loadavg_path(), "2.0 2.0 2.0\n");
         },
         1000, 2.0},
        {"replaced by a rename",
         [&] {
             replace(stat_path(), "cpu  500 0 0 1500 0\n");
             replace(loadavg_path(), "3.0 3.0 3.0\n");
         },
         2000, 3.0},
        {"replaced again", [&] { replace(stat_path(), "cpu  600 0 0 2400 0\n"); }, 3000, 3.0},
        {"removed",
         [&] {
             fs::remove(stat_path());
             fs::remove(loadavg_path());
         },
         0, 0.0},
        {"back again",
         [&] {
             write_stat(stat_line(200));
             write(loadavg_path(), "4.0 4.0 4.0\n");
         },
         1000, 4.0},
        {"a directory in its place",
         [&] {
             fs::remove(stat_path());
             fs::create_directory(stat_path());
         },
         0, 4.0},
        {"a file once more",
         [&] {
             fs::remove(stat_path());
             write_stat(stat_line(300));
         },
         1000, 4.0},
        {"grown past the bound in place",
         [&] {
             write_stat(stat_line(300));
             fs::resize_file(stat_path(), MAX_PROC_FILE_SIZE + 1);
         },
         0, 4.0},
        {"shrunk back in place", [&] { write_stat(stat_line(400)); }, 1000, 4.0},
        // A regular file whose reads fail (memory at address 0), then the
        // link turned to a good file: the failed descriptor must not be kept.
        {"a link to a file whose reads fail", [&] { link("/proc/self/mem"); }, 0, 4.0},
        {"the link turned to a good file", [&] { link(good); }, 1000, 4.0},
    };
    for (const Step& step : steps) {
        step.change();
        sampler.update();
        EXPECT_EQ(sampler.prev_total, step.total) << step.what;
        EXPECT_EQ(sampler.load[0], step.load) << step.what;
    }
    // The kept descriptors are still the files under the names, not stale ones.
    replace(stat_path(), stat_line(999));
    sampler.update();
    EXPECT_EQ(sampler.prev_idle, 1u);
}

// Only a name under /proc that leads into the kernel's file system is read
// without being looked up again: a file elsewhere, or a link elsewhere that
// leads into /proc, can be turned to another file at any time.
TEST_F(SamplerFiles, OnlyTheKernelsOwnNamesAreTrustedToStay) {
    write(loadavg_path(), "1.0 1.0 1.0\n");
    const std::string link = (dir / "link").string();
    fs::create_symlink("/proc/loadavg", link);
    const struct {
        std::string path;
        bool kernel_file;
    } cases[] = {
        {"/proc/loadavg", true}, {"/proc/stat", true}, {loadavg_path(), false}, {link, false}};
    for (const auto& c : cases) {
        KeptFile file(c.path);
        std::string buffer;
        ASSERT_TRUE(read_kept_file(file, buffer)) << c.path;
        ASSERT_TRUE(read_kept_file(file, buffer)) << c.path;
        EXPECT_FALSE(buffer.empty()) << c.path;
        EXPECT_EQ(file.kernel_file, c.kernel_file) << c.path;
    }
}
