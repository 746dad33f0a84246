// The program under faults of real file systems: read-only, refusing the
// exclusive rename, giving no entry types, and a large directory on disk.
// Each test runs in a private mount namespace of its own, so its mounts are
// seen by nobody else; where the machine cannot mount, the test is skipped
// with the reason.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "transcript.h"

namespace {

namespace fs = std::filesystem;
using harness::Result;
using harness::ScratchDir;

// Why this process cannot make mounts of its own, or empty when it can.
std::string privateMountsRefused() {
  static const std::string reason = [] {
    if (unshare(CLONE_NEWNS) != 0) {
      return std::string("no private mount namespace: ") + std::strerror(errno);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("mounts cannot be made private: ") +
             std::strerror(errno);
    }
    return std::string();
  }();
  return reason;
}

// Runs a shell command made of the test's own paths; true on status 0.
bool shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A mount over `at`, taken down at the end of the test.
class Mount {
 public:
  explicit Mount(fs::path at) : at_(std::move(at)) {}
  ~Mount() { umount2(at_.c_str(), MNT_DETACH); }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

 private:
  fs::path at_;
};

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string refused = privateMountsRefused();
    if (!refused.empty()) GTEST_SKIP() << refused;
  }
};

TEST_F(Faults, ReadOnlyFileSystemFailsTheFirstRenameAndChangesNothing) {
  const ScratchDir scratch;
  const fs::path dir = scratch.path();
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  ASSERT_EQ(mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr), 0);
  const Mount bound(dir);
  ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr,
                  MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            0)
      << std::strerror(errno);

  const Result result = harness::run(dir, "x\n\n");
  EXPECT_EQ(result.out, expected::upToRenames({"xa", "xb"}) +
                            "rename a xa: Read-only file system\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(harness::tree(dir), "a/\nb/\n");
}

// A FUSE file system that answers the exclusive rename with EINVAL: names
// that are free are still renamed, and taken ones are still never replaced.
TEST_F(Faults, FileSystemRefusingTheExclusiveRename) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  if (!shell("command -v bindfs")) GTEST_SKIP() << "bindfs is not installed";
  struct Case {
    const char* what;
    void (*make)(const fs::path& dir);
    std::string input;
    std::string outputAfterConfirmation;
    std::string treeAfter;
  };
  const Case cases[] = {
      {"free names", [](const fs::path&) {}, "x\n\n", "",
       "xa/\nxa/marker = a's\nxb/\n"},
      {"same names", [](const fs::path&) {}, "\n\n", "",
       "a/\na/marker = a's\nb/\n"},
      {"taken by a file",
       [](const fs::path& dir) { harness::writeFile(dir / "xb", "keep"); },
       "x\n\n", "rename b xb: File exists\n",
       "b/\nxa/\nxa/marker = a's\nxb = keep\n"},
      {"taken by an empty folder",
       [](const fs::path& dir) { fs::create_directory(dir / "xb"); }, "x\n\n",
       "rename b xb: File exists\n", "b/\nxa/\nxa/marker = a's\nxb/\n"},
      {"taken by a link",
       [](const fs::path& dir) { fs::create_symlink("b", dir / "xb"); },
       "x\n\n", "rename b xb: File exists\n",
       "b/\nxa/\nxa/marker = a's\nxb@ -> b\n"},
  };
  for (const Case& c : cases) {
    const ScratchDir scratch;
    const fs::path source = scratch.path() / "source";
    const fs::path dir = scratch.path() / "fuse";
    fs::create_directory(source);
    fs::create_directory(dir);
    ASSERT_TRUE(shell("bindfs " + quoted(source) + " " + quoted(dir)));
    const Mount fuse(dir);
    harness::makeFolderWithMarker(dir / "a", "a's");
    fs::create_directory(dir / "b");
    c.make(dir);
    const bool listed =
        fs::is_directory(dir / "xb") && !fs::is_symlink(dir / "xb");
    const std::string prefix = c.input.substr(0, c.input.find('\n'));

    const Result result = harness::run(dir, c.input);

    std::vector<std::string> lines = {prefix + "a", prefix + "b"};
    if (listed) lines.push_back(prefix + "xb");
    EXPECT_EQ(result.out,
              expected::upToRenames(lines) + c.outputAfterConfirmation)
        << c.what;
    EXPECT_EQ(result.status, c.outputAfterConfirmation.empty() ? 0 : 1)
        << c.what;
    EXPECT_EQ(harness::tree(dir), c.treeAfter) << c.what;
  }
}

// Whether any entry of `dir` comes with its type.
bool listingGivesTypes(const fs::path& dir) {
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) return true;
  bool typed = false;
  while (const dirent* entry = readdir(stream)) {
    typed = typed || entry->d_type != DT_UNKNOWN;
  }
  closedir(stream);
  return typed;
}

TEST_F(Faults, FileSystemWithoutEntryTypes) {
  const ScratchDir scratch;
  const fs::path image = scratch.path() / "image";
  const fs::path dir = scratch.path() / "ext4";
  fs::create_directory(dir);
  ASSERT_TRUE(shell("truncate -s 8M " + quoted(image) +
                    " && mkfs.ext4 -q -O ^filetype " + quoted(image)))
      << "mkfs.ext4 failed";
  if (!shell("mount -o loop " + quoted(image) + " " + quoted(dir))) {
    GTEST_SKIP() << "cannot mount a loop device here";
  }
  const Mount ext4(dir);
  fs::create_directory(dir / "real");
  harness::writeFile(dir / "file", "data");
  fs::create_directory_symlink("real", dir / "link");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_FALSE(listingGivesTypes(dir)) << "the listing gives types after all";

  const Result result = harness::run(dir, "x\n\n");
  EXPECT_EQ(result.out, expected::upToRenames({"xlost+found", "xreal"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(harness::tree(dir),
            "fifo|\nfile = data\nlink@ -> real\nxlost+found/\nxreal/\n");
}

// On a disk file system the listing order follows hashes, not names, so a
// renamed folder could be met again by a pass that lists as it goes.
TEST(LargeDirectory, EveryFolderIsRenamedExactlyOnce) {
  constexpr int count = 5000;
  const ScratchDir scratch;
  std::vector<std::string> lines;
  std::string before;
  std::string after;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%05d", i);
    ASSERT_EQ(mkdir((scratch.path() / name).c_str(), 0755), 0);
    lines.push_back(std::string("d") + name);
    after += std::string("d") + name + "/\n";
  }
  const Result result = harness::run(scratch.path(), "d\n\n");
  EXPECT_EQ(result.out, expected::upToRenames(lines));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(harness::tree(scratch.path()), after);
}

}  // namespace
