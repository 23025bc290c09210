// SPDX-License-Identifier: MIT
// `--write-config` against full disks and file-size limits: whatever fails,
// the user's old configuration file is still there, whole, and nothing is
// left beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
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

// A small file system of its own (a tmpfs, or an ext2 image on a loop
// device, which has no fallocate) mounted in a mount namespace of its own,
// holding Quarlet/config in a directory that refuses new files. The program
// runs as "nobody", who owns the file but cannot write to the directory, so
// the file is rewritten in place. Needs root.
//
// The variants:
//   full     the disk is full
//   sparse   the disk is full and the old file is sparse: as long as the new
//            text, but holding only its first block
//   limit    a file-size limit of 4096 bytes, room enough on the disk
//   putback  room for the new text by the free-space count, but not for the
//            blocks the file system needs to find it (an ext2 file of more
//            than 268 kilobytes needs three blocks of its own records), so
//            the write fails half way
// The new text is always larger than the block the old one holds.
const char* const IN_PLACE_SCRIPT = R"sh(set -u
d=$1 kind=$2 variant=$3
mkdir "$d/fs"
case $kind in
tmpfs) mount -t tmpfs -o size=64k,mode=0755 quarlet-test "$d/fs" || exit 77 ;;
ext2)
    truncate -s 1M "$d/fs.img" && mkfs.ext2 -q -F -m 0 -b 1024 "$d/fs.img" >/dev/null 2>&1 &&
        mount -o loop "$d/fs.img" "$d/fs" 2>/dev/null || exit 77 ;;
esac
mkdir "$d/fs/Quarlet"
printf 'size = 64\n' >"$d/fs/Quarlet/config"
[ "$variant" = sparse ] && truncate -s 8192 "$d/fs/Quarlet/config"
chown 65534:65534 "$d/fs/Quarlet/config"
chmod 555 "$d/fs/Quarlet"
# A long font path makes the new text larger than the block the old one fills;
# for putback, three long values read from a file outside make it 300 kilobytes.
set -- --font "/$(printf '%05000d' 0)"
if [ "$variant" = putback ]; then
    x=$(printf '%0100000d' 0)
    printf 'font = /%s\ntheme = %s\nleft_click = %s\n' "$x" "$x" "$x" >"$d/big.conf"
    set -- --config "$d/big.conf"
fi
limit=unlimited
case $variant in
limit) limit=4096 ;;
*) dd if=/dev/zero of="$d/fs/filler" bs=1024 >/dev/null 2>&1 ;;
esac
if [ "$variant" = putback ]; then
    # Free exactly the blocks the new text fills, one-block files taking up
    # what the cut frees beyond them.
    env -i "$d/quarlet" "$@" --write-config "$d/new" 2>/dev/null || exit 78
    blocks=$((($(stat -c %s "$d/new") + 1023) / 1024))
    truncate -s -$(((blocks + 32) * 1024)) "$d/fs/filler"
    i=0
    while [ "$(stat -f -c %a "$d/fs")" -gt "$blocks" ]; do
        printf x >"$d/fs/pad$i"
        i=$((i + 1))
    done
    [ "$(stat -f -c %a "$d/fs")" -eq "$blocks" ] || exit 78
fi
stat -c %y "$d/fs/Quarlet/config" >"$d/written-before"
echo y | prlimit --fsize=$limit setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i "$d/quarlet" "$@" --write-config "$d/fs/Quarlet/config" 2>"$d/err"
echo $? >"$d/status"
cat "$d/fs/Quarlet/config" >"$d/after"
stat -c %y "$d/fs/Quarlet/config" >"$d/written-after"
ls -A "$d/fs/Quarlet" >"$d/listing"
umount "$d/fs"
)sh";

struct InPlaceResult {
    std::string status;
    std::string err;
    std::string after;   // the config file's bytes after the run
    std::string listing; // the names in its directory
    bool untouched;      // its modification time is as it was
    std::string path;    // the config file's path, as the program names it
};

// Runs the program on a freshly made file system of `kind` in `variant`;
// nothing when no mount namespace can be made or the file system cannot be
// mounted here, with `why` set.
std::optional<InPlaceResult> run_in_place(const cli::TempDir& dir, const std::string& kind,
                                          const std::string& variant, std::string& why) {
    if (!fs::exists(dir / "quarlet")) {
        fs::permissions(dir.path(),
                        fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
        // A copy nobody can run, wherever the build tree lies.
        fs::copy_file(QUARLET_EXE, dir / "quarlet");
        fs::permissions(dir / "quarlet", fs::perms::owner_all | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
        cli::write_script(dir / "run", IN_PLACE_SCRIPT);
    }
    for (const char* name : {"fs", "fs.img", "status", "err", "after", "listing", "big.conf", "new",
                             "written-before", "written-after"})
        fs::remove_all(dir / name);
    const std::string command = "unshare --mount --propagation private sh " + dir / "run" + " " +
                                dir.path().string() + " " + kind + " " + variant;
    const int status = std::system(command.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        why = kind + " cannot be mounted here";
        return std::nullopt;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 78) {
        ADD_FAILURE() << "the free space could not be set up";
        return std::nullopt;
    }
    if (!fs::exists(dir / "status")) {
        why = "no mount namespace can be made here";
        return std::nullopt;
    }
    return InPlaceResult{cli::read_file(dir / "status"),
                         cli::read_file(dir / "err"),
                         cli::read_file(dir / "after"),
                         cli::read_file(dir / "listing"),
                         cli::read_file(dir / "written-before") ==
                             cli::read_file(dir / "written-after"),
                         dir / "fs/Quarlet/config"};
}

// Runs the program as above and checks the outcome: status 1, the overwrite
// question, then exactly `error` after "Error: cannot write {path}: ", the old
// bytes and no other file. On tmpfs a refusal before the first byte leaves
// even the file's modification time; on ext2 the kernel marks the file
// modified by the fallocate it refuses, so the time tells nothing there.
void expect_in_place_failure(const std::string& kind, const std::string& variant,
                             const std::string& old, const std::string& error) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    cli::TempDir dir;
    std::string why;
    const std::optional<InPlaceResult> r = run_in_place(dir, kind, variant, why);
    if (!r && !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, "1\n") << r->err;
    EXPECT_EQ(r->err, "Config already exists at " + r->path + ". Overwrite? [y/N] " +
                          "Error: cannot write " + r->path + ": " + error + "\n");
    // The new text is kilobytes of digits: only its length and start are shown.
    EXPECT_TRUE(r->after == old) << "the file holds " << r->after.size() << " bytes, from \""
                                 << r->after.substr(0, 40) << "\"";
    EXPECT_EQ(r->listing, "config\n");
    if (kind == "tmpfs") {
        EXPECT_TRUE(r->untouched) << "the file was written to";
    }
}

const std::string NO_SPACE = "No space left on device (os error 28)";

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

// A rewrite in place on a full disk is refused before its first byte: tmpfs
// reserves the room ahead.
TEST(FullDisk, AnInPlaceRewriteOnAFullTmpfsIsRefusedBeforeItsFirstByte) {
    expect_in_place_failure("tmpfs", "full", OLD_TEXT, NO_SPACE);
}

// ext2 reserves nothing ahead: the free space is counted instead.
TEST(FullDisk, AnInPlaceRewriteOnAFullExt2IsRefusedBeforeItsFirstByte) {
    expect_in_place_failure("ext2", "full", OLD_TEXT, NO_SPACE);
}

TEST(FullDisk, AnInPlaceRewriteOverTheFileSizeLimitIsRefusedBeforeItsFirstByte) {
    expect_in_place_failure("tmpfs", "limit", OLD_TEXT, "File too large (os error 27)");
}

// A sparse old file is as long as the new text but does not hold its blocks:
// writing into the holes needs room the disk does not have.
TEST(FullDisk, ASparseFileOnAFullTmpfsIsRefusedBeforeItsFirstByte) {
    expect_in_place_failure("tmpfs", "sparse", OLD_TEXT + std::string(8192 - OLD_TEXT.size(), '\0'),
                            NO_SPACE);
}

// Where the file system takes more than the count foresaw, the write fails
// half way and the old text is put back.
TEST(FullDisk, AnInPlaceRewriteThatFailsHalfWayPutsTheOldTextBack) {
    expect_in_place_failure("ext2", "putback", OLD_TEXT, NO_SPACE + " (the old text was put back)");
}
