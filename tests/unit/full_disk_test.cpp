// SPDX-License-Identifier: MIT
// `--write-config` against full disks and file-size limits: whatever fails,
// the user's old configuration file is still there, whole, and nothing is
// left beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "cli_run.hpp"

namespace {

namespace fs = std::filesystem;

const std::string OLD_TEXT = "size = 64\n";

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

// One "Error: " line that says the write failed, and nothing else.
void expect_one_write_error(const std::string& err, const std::string& why) {
    EXPECT_TRUE(err.starts_with("Error: cannot write ")) << why << ": " << err;
    EXPECT_NE(err.find(why), std::string::npos) << err;
    EXPECT_EQ(std::ranges::count(err, '\n'), 1) << err;
}

} // namespace

// The common case: the directory takes the temporary file, but the new text
// is larger than the file-size limit. The write fails with EFBIG instead of
// the signal ending the program half way.
TEST(FileSizeLimit, AWriteOverTheLimitIsAnErrorAndLeavesTheOldFile) {
    cli::TempDir home;
    const std::string path = cli::default_config_path(home);
    fs::create_directories(fs::path(path).parent_path());
    cli::write_file(path, OLD_TEXT);

    cli::Run run;
    run.args = {"--write-config", "--size", "128"};
    run.env = cli::home_env(home);
    run.input = "y\n";
    run.file_size_limit = 200;
    run.file_size_signal_ignored = false;
    const cli::Result r = cli::run(run);

    EXPECT_EQ(r.status, 1) << r.err;
    const std::string question = "Config already exists at " + path + ". Overwrite? [y/N] ";
    ASSERT_TRUE(r.err.starts_with(question)) << r.err;
    expect_one_write_error(r.err.substr(question.size()), "File too large");
    EXPECT_EQ(cli::read_file(path), OLD_TEXT);
    EXPECT_EQ(names_in(fs::path(path).parent_path()), std::vector<std::string>{"config"});
}

// A directory that refuses new files, on a file system that is full (tmpfs
// reserves room ahead; ext2 cannot, so the free space is checked instead) or
// under a file-size limit: the file is rewritten in place only when the new
// text fits, so the old text survives. Needs root (to mount, in a mount
// namespace of its own, and to run the program as "nobody", who cannot
// write to the directory).
TEST(FullDisk, AnInPlaceRewriteThatCannotFitLeavesTheOldText) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    cli::TempDir dir;
    fs::permissions(dir.path(),
                    fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    // A copy nobody can run, wherever the build tree lies.
    const std::string exe = dir / "quarlet";
    fs::copy_file(QUARLET_EXE, exe);
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);

    cli::write_script(dir / "run", R"(set -u
d=$1 kind=$2
mkdir "$d/fs"
case $kind in
tmpfs | limit) mount -t tmpfs -o size=64k,mode=0755 quarlet-test "$d/fs" || exit 77 ;;
ext2)
    truncate -s 1M "$d/fs.img" && mkfs.ext2 -q -F -b 1024 "$d/fs.img" >/dev/null 2>&1 &&
        mount -o loop "$d/fs.img" "$d/fs" 2>/dev/null || exit 77 ;;
esac
mkdir "$d/fs/Quarlet"
printf 'size = 64\n' >"$d/fs/Quarlet/config"
chown 65534:65534 "$d/fs/Quarlet/config"
chmod 555 "$d/fs/Quarlet"
limit=unlimited
case $kind in
limit) limit=4096 ;;
*) dd if=/dev/zero of="$d/fs/filler" bs=1024 >/dev/null 2>&1 ;;
esac
# A long font path makes the new text larger than the page the old one fills.
font=/$(printf '%05000d' 0)
echo y | prlimit --fsize=$limit setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i XDG_CONFIG_HOME="$d/fs" "$d/quarlet" --write-config --font "$font" 2>"$d/err"
echo $? >"$d/status"
cat "$d/fs/Quarlet/config" >"$d/after"
ls -A "$d/fs/Quarlet" >"$d/listing"
umount "$d/fs"
)");

    struct Case {
        const char* kind;
        const char* why;
    };
    for (const Case& c :
         {Case{"tmpfs", "No space left on device"}, Case{"ext2", "No space left on device"},
          Case{"limit", "File too large"}}) {
        SCOPED_TRACE(c.kind);
        const std::string command = "unshare --mount --propagation private sh " + dir / "run" +
                                    " " + dir.path().string() + " " + c.kind;
        fs::remove(dir / "status");
        const int status = std::system(command.c_str());
        if ((WIFEXITED(status) && WEXITSTATUS(status) == 77) || !fs::exists(dir / "status")) {
            std::cout << "[  SKIPPED ] " << c.kind << ": cannot be mounted here\n";
            fs::remove_all(dir / "fs");
            continue;
        }
        ASSERT_EQ(cli::read_file(dir / "status"), "1\n") << cli::read_file(dir / "err");
        const std::string err = cli::read_file(dir / "err");
        const std::string question =
            "Config already exists at " + dir / "fs/Quarlet/config" + ". Overwrite? [y/N] ";
        ASSERT_TRUE(err.starts_with(question)) << err;
        expect_one_write_error(err.substr(question.size()), c.why);
        EXPECT_EQ(cli::read_file(dir / "after"), OLD_TEXT);
        EXPECT_EQ(cli::read_file(dir / "listing"), "config\n");
        fs::remove_all(dir / "fs");
        fs::remove(dir / "fs.img");
    }
}
