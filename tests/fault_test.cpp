// The program under faults of real file systems: read-only, giving no entry
// types, a large directory (where the scratch directories are, with no
// mount of its own) and the lower layer of an overlay; then
// on each file system people rename folders on, made fresh from an image or
// a driver, those that refuse the exclusive rename among them, with aborts
// sent inside the renames' system calls.
// Each test runs in a private mount namespace of its own, so its mounts are
// seen by nobody else; where the machine cannot mount, or a file system's
// kernel module or driver is missing, the test is skipped with the reason.
// The file systems and their mounts are in file_systems.h, the program
// under strace and what its log shows in trace.h.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "file_systems.h"
#include "harness.h"
#include "trace.h"
#include "transcript.h"

namespace {

namespace fs = std::filesystem;
using harness::Result;
using harness::ScratchDir;
using mounts::FileSystem;
using mounts::Mount;
using trace::Call;

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string refused = mounts::privateMountsRefused();
    if (!refused.empty()) GTEST_SKIP() << refused;
  }
};

TEST_F(Faults, ReadOnlyFileSystemFailsTheFirstRenameAndChangesNothing) {
  const ScratchDir scratch;
  const fs::path& dir = scratch.path();
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  ASSERT_EQ(mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr), 0);
  const Mount bound(dir);
  ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr,
                  MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            0)
      << std::strerror(errno);

  const Result result = harness::run(dir, "x\n\n");
  EXPECT_EQ(result.out,
            expected::upToRenames({"xa", "xb"}) +
                expected::renameFailed("a", "xa", "Read-only file system"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(harness::tree(dir), "a/\nb/\n");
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
  ASSERT_TRUE(mounts::shell("truncate -s 8M " + mounts::quoted(image) +
                            " && mkfs.ext4 -q -O ^filetype " +
                            mounts::quoted(image)))
      << "mkfs.ext4 failed";
  if (!mounts::shell("mount -o loop " + mounts::quoted(image) + " " +
                     mounts::quoted(dir))) {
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

// In a scratch directory, on whatever file system holds it, with no mount
// of its own. A listing follows that file system's order (hashes on a disk
// file system such as ext4), not the names, so a renamed folder could be
// met again by a pass that lists as it goes.
TEST(LargeDirectory, EveryFolderIsRenamedExactlyOnce) {
  constexpr int count = 5000;
  const ScratchDir scratch;
  std::vector<std::string> lines;
  std::string after;
  for (int i = 0; i < count; ++i) {
    char name[16];
    (void)std::snprintf(name, sizeof name, "d%05d", i);
    ASSERT_EQ(mkdir((scratch.path() / name).c_str(), 0755), 0);
    lines.push_back(std::string("d") + name);
    after += std::string("d") + name + "/\n";
  }
  const Result result = harness::run(scratch.path(), "d\n\n");
  EXPECT_EQ(result.out, expected::upToRenames(lines));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(harness::tree(scratch.path()), after);
}

// ---------------------------------------------------------------------------
// The same program on the file systems people rename folders on, each made
// fresh for the test: a run, a new name that is taken, an abort inside each
// system call of a rename, and names near the length limit. Where the
// exclusive rename is refused (FUSE), each rename takes the fallback: look
// the new name up, and rename only when it is free.

constexpr const char* exclusivePath = "renameat2 = 0";
// Where the build has no exclusive rename, the fallback is all there is.
constexpr const char* fallbackPath =
    harness::exclusiveRename
        ? "renameat2 = -1 EINVAL; lstat = -1 ENOENT; rename = 0"
        : "lstat = -1 ENOENT; rename = 0";

// The two ways a run can meet a file system: as it is, and with the
// exclusive rename refused by the fault shim, so that each rename takes the
// fallback there too.
struct Way {
  const char* name;
  std::string_view fault;  // for the fault shim; empty for none
};
constexpr Way asItIs{"as it is", ""};
constexpr Way throughTheFallback{"through the fallback", "noreplace-einval"};

// Both ways; without the exclusive rename in the build, as it is already
// goes through the fallback, and the fault shim has nothing to refuse.
std::vector<Way> bothWays() {
  if (!harness::exclusiveRename) return {asItIs};
  return {asItIs, throughTheFallback};
}

class OnFileSystem : public ::testing::TestWithParam<FileSystem> {
 protected:
  void SetUp() override {
    const std::string refused = mounts::privateMountsRefused();
    if (!refused.empty()) GTEST_SKIP() << refused;
    const std::string noTracer = harness::missing(trace::strace, "strace");
    if (!noTracer.empty()) GTEST_SKIP() << noTracer;
    fs::create_directory(at());
    const std::string reason =
        mounts::mountEmpty(GetParam(), scratch_.path(), at(), mounted_);
    if (!reason.empty()) GTEST_SKIP() << GetParam().name << ": " << reason;
  }

  fs::path at() const { return scratch_.path() / "mount"; }

  // A new directory for one case, inside the file system.
  fs::path caseDir() {
    fs::path dir = at() / ("case" + std::to_string(++cases_));
    fs::create_directory(dir);
    return dir;
  }

  // A new file for strace's log, outside the file system.
  fs::path logFile() {
    return scratch_.path() / ("log" + std::to_string(++logs_));
  }

  // The ways that, between them, take both paths of a rename where both
  // can be taken: as it is, and where the file system takes the exclusive
  // rename, also through the fallback.
  std::vector<Way> waysToEachPath() const {
    if (!exclusiveRenameHere()) return {asItIs};
    return {asItIs, throughTheFallback};
  }

  // Whether a rename here as it is takes the exclusive rename.
  bool exclusiveRenameHere() const {
    return harness::exclusiveRename && !GetParam().refusesExclusiveRename;
  }

 private:
  const ScratchDir scratch_;
  mounts::Mounted mounted_;
  int cases_ = 0;
  int logs_ = 0;
};

// Each folder is renamed with everything in it. An empty prefix keeps each
// name, where the exclusive rename, or the fallback's look-up, would find the
// name taken by the folder itself: it is renamed to itself by a plain rename.
TEST_P(OnFileSystem, RenamesEachFolderWithItsContents) {
  struct Case {
    std::string prefix;
    Way way;
    std::string path;  // the steps of the calls naming a's new name
  };
  std::vector<Case> cases = {
      {"x", asItIs, exclusiveRenameHere() ? exclusivePath : fallbackPath},
      // Without the slash that lets only a folder be renamed, a look
      // that it still is one comes first.
      {"", asItIs,
       harness::exclusiveRename ? "rename = 0" : "lstat = 0; rename = 0"},
  };
  if (exclusiveRenameHere()) {
    // The fault shim answers the exclusive rename itself, without a call.
    cases.push_back({"x", throughTheFallback, "lstat = -1 ENOENT; rename = 0"});
  }
  for (const Case& c : cases) {
    const std::string what =
        "prefix \"" + c.prefix + "\", " + std::string(c.way.name);
    const fs::path dir = caseDir();
    harness::makeFolderWithMarker(dir / "a", "a's");
    fs::create_directories(dir / "b" / "inner");
    harness::writeFile(dir / "b" / "inner" / "file", "b's");
    const fs::path log = logFile();

    const Result result = harness::run(
        dir, c.prefix + "\n\n",
        {.fault = std::string(c.way.fault), .wrapper = trace::traced(log)});

    const std::string& p = c.prefix;
    EXPECT_EQ(result.out, expected::upToRenames({p + "a", p + "b"})) << what;
    EXPECT_EQ(trace::programErrors(result.err), "") << what;
    EXPECT_EQ(result.status, 0) << what;
    EXPECT_EQ(harness::tree(dir), p + "a/\n" + p + "a/marker = a's\n" + p +
                                      "b/\n" + p + "b/inner/\n" + p +
                                      "b/inner/file = b's\n")
        << what;
    EXPECT_EQ(trace::steps(trace::callsNaming(log, p + "a")), c.path) << what;
  }
}

// Whatever takes the new name stays. The kernel answers the exclusive rename
// with EEXIST before it asks the file system, FUSE included, so as it is
// these runs never reach the fallback; through the fallback the look-up
// finds the entry and no rename is made.
TEST_P(OnFileSystem, NeverReplacesATakenName) {
  const FileSystem& fileSystem = GetParam();
  struct Case {
    const char* what;
    void (*make)(const fs::path& dir);
    bool listed;  // whether the entry taking the name is a folder
    std::string treeAfter;
  };
  const std::string folders = "a/\na/marker = a's\nb/\nb/marker = b's\n";
  std::vector<Case> cases = {
      {"an empty folder",
       [](const fs::path& dir) { fs::create_directory(dir / "xa"); }, true,
       folders + "xa/\n"},
      {"a folder with contents",
       [](const fs::path& dir) {
         harness::makeFolderWithMarker(dir / "xa", "theirs");
       },
       true, folders + "xa/\nxa/marker = theirs\n"},
      {"a file",
       [](const fs::path& dir) { harness::writeFile(dir / "xa", "theirs"); },
       false, folders + "xa = theirs\n"},
  };
  if (fileSystem.holdsLinks) {
    cases.push_back({"a link to a folder",
                     [](const fs::path& dir) {
                       fs::create_directory_symlink("b", dir / "xa");
                     },
                     false, folders + "xa@ -> b\n"});
    cases.push_back(
        {"a dangling link",
         [](const fs::path& dir) { fs::create_symlink("nowhere", dir / "xa"); },
         false, folders + "xa@ -> nowhere\n"});
  }
  if (fileSystem.ignoresCase) {
    cases.push_back(
        {"a file whose name differs only in case",
         [](const fs::path& dir) { harness::writeFile(dir / "XA", "theirs"); },
         false, "XA = theirs\n" + folders});
  }
  for (const Way& way : bothWays()) {
    for (const Case& c : cases) {
      const fs::path dir = caseDir();
      harness::makeFolderWithMarker(dir / "a", "a's");
      harness::makeFolderWithMarker(dir / "b", "b's");
      c.make(dir);
      const fs::path log = logFile();

      const Result result = harness::run(
          dir, "x\n\n",
          {.fault = std::string(way.fault), .wrapper = trace::traced(log)});

      std::vector<std::string> lines = {"xa", "xb"};
      if (c.listed) lines.push_back("xxa");
      EXPECT_EQ(result.out,
                expected::upToRenames(lines) +
                    expected::renameFailed("a", "xa", "File exists"))
          << c.what << ", " << way.name;
      EXPECT_EQ(trace::programErrors(result.err), "")
          << c.what << ", " << way.name;
      EXPECT_EQ(result.status, 1) << c.what << ", " << way.name;
      EXPECT_EQ(harness::tree(dir), c.treeAfter) << c.what << ", " << way.name;
      EXPECT_EQ(trace::steps(trace::callsNaming(log, "xa")),
                way.fault.empty() && harness::exclusiveRename
                    ? "renameat2 = -1 EEXIST"
                    : "lstat = 0")
          << c.what << ", " << way.name;
    }
  }
}

// A folder that someone else replaces, between the preview and the ENTER, by
// a file or a link is not renamed, and what took its place is left as it
// is: the file keeps its contents, a link its target. The run stops there as
// at any failed rename, the folder before it renamed and the one after it
// not.
TEST_P(OnFileSystem, AFolderReplacedAfterThePreviewIsLeftAsItIs) {
  struct Replacement {
    const char* what;
    void (*make)(const fs::path& b);
    std::string shown;  // in the tree afterwards
  };
  std::vector<Replacement> replacements = {
      {.what = "a file",
       .make = [](const fs::path& b) { harness::writeFile(b, "theirs"); },
       .shown = "b = theirs\n"},
  };
  if (GetParam().holdsLinks) {
    replacements.push_back(
        {.what = "a link to a folder",
         .make =
             [](const fs::path& b) { fs::create_directory_symlink("c", b); },
         .shown = "b@ -> c\n"});
    replacements.push_back(
        {.what = "a dangling link",
         .make = [](const fs::path& b) { fs::create_symlink("nowhere", b); },
         .shown = "b@ -> nowhere\n"});
  }
  const std::vector<std::string> renames = {"xa", "xb", "xc"};
  // Both ways on every file system, since as it is even a file system that
  // refuses the exclusive rename never gets to refuse it here (see below):
  // only the fault shim takes the run to the fallback.
  for (const Way& way : bothWays()) {
    // The steps of the calls naming b's new name.
    std::string steps;
    if (!harness::exclusiveRename) {
      // No slash for a folder's name without the exclusive rename: the
      // look-up finds xb free, then a look at b, which names b alone, finds
      // no folder there, and no rename is made at all.
      steps = "lstat = -1 ENOENT";
    } else if (way.fault.empty()) {
      // The exclusive rename names b with the slash that only a folder
      // answers to: the kernel refuses anything else in that one call,
      // before it asks the file system, FUSE included.
      steps = "renameat2 = -1 ENOTDIR";
    } else {
      // The fault shim answers the exclusive rename itself, without a call.
      // The look-up finds xb free, and the plain rename, given the same
      // slash, is refused the same way.
      steps = "lstat = -1 ENOENT; rename = -1 ENOTDIR";
    }
    for (const Replacement& replacement : replacements) {
      const std::string what = std::string(replacement.what) + ", " + way.name;
      const fs::path dir = caseDir();
      fs::create_directory(dir / "a");
      harness::makeFolderWithMarker(dir / "b", "b's");
      fs::create_directory(dir / "c");
      const fs::path log = logFile();
      harness::Session session(
          dir, {.fault = std::string(way.fault),
                .wrapper = trace::traced(log, "", {"b", "xb"})});
      session.send("x\n");
      ASSERT_TRUE(session.waitFor(expected::upToRenames(renames))) << what;
      fs::remove_all(dir / "b");
      replacement.make(dir / "b");
      const Result result = session.finish("\n");

      EXPECT_EQ(result.out,
                expected::upToRenames(renames) +
                    expected::renameFailed("b", "xb", "Not a directory"))
          << what;
      EXPECT_EQ(trace::programErrors(result.err), "") << what;
      EXPECT_EQ(result.status, 1) << what;
      EXPECT_EQ(harness::tree(dir), replacement.shown + "c/\nxa/\n") << what;
      EXPECT_EQ(trace::steps(trace::callsNaming(log, "xb")), steps) << what;
    }
  }
}

// An abort while the program is held inside a call of the first rename, a
// to xa, by an injected delay on its way in or on its way out. Each folder
// must be left under exactly one of its two names, with its contents, and
// nothing else new may exist. The calls are those a run makes on this file
// system, found by a first run; through the fallback: the look-up and the
// rename.
TEST_P(OnFileSystem, AnAbortInsideAnyCallOfARenameLeavesEachFolderOnce) {
  const std::string before = "a/\na/marker = a's\nb/\nb/marker = b's\n";
  const std::string renamed = "b/\nb/marker = b's\nxa/\nxa/marker = a's\n";
  struct Abort {
    const char* delay;
    int event;
  };
  const Abort aborts[] = {{"delay_enter", SIGTERM},
                          {"delay_enter", SIGINT},
                          {"delay_exit", SIGTERM}};
  for (const Way& way : waysToEachPath()) {
    const fs::path firstDir = caseDir();
    fs::create_directory(firstDir / "a");
    fs::create_directory(firstDir / "b");
    const fs::path firstLog = logFile();
    harness::run(
        firstDir, "x\n\n",
        {.fault = std::string(way.fault), .wrapper = trace::traced(firstLog)});
    const std::vector<Call> calls = trace::callsNaming(firstLog, "xa");
    ASSERT_FALSE(calls.empty()) << way.name;
    std::map<std::string, int> seen;
    for (const Call& call : calls) {
      const int occurrence = ++seen[call.name];
      for (const Abort& abort : aborts) {
        const std::string what = std::string(way.name) + ", " + call.name +
                                 " #" + std::to_string(occurrence) + ", " +
                                 abort.delay + ", " + sigabbrev_np(abort.event);
        const fs::path dir = caseDir();
        harness::makeFolderWithMarker(dir / "a", "a's");
        harness::makeFolderWithMarker(dir / "b", "b's");
        const fs::path log = logFile();
        harness::Session session(
            dir, {.fault = std::string(way.fault),
                  .wrapper = trace::traced(
                      log, "inject=" + call.name + ":" + abort.delay +
                               "=300000:when=" + std::to_string(occurrence))});
        session.send("x\n");
        ASSERT_TRUE(session.waitFor(expected::upToRenames({"xa", "xb"})))
            << what;
        session.send("\n");
        const pid_t held = trace::heldProcessIn(dir, call.name);
        ASSERT_GT(held, 0) << what << ": never held inside the call";
        ASSERT_EQ(kill(held, abort.event), 0) << what;
        const Result result = session.finish();

        EXPECT_EQ(result.out, expected::upToRenames({"xa", "xb"})) << what;
        EXPECT_EQ(trace::programErrors(result.err), "") << what;
        EXPECT_EQ(result.status, 2) << what;
        const std::string after = harness::tree(dir);
        EXPECT_TRUE(after == before || after == renamed) << what << ":\n"
                                                         << after;
        EXPECT_TRUE(trace::signalArrivedInside(log, call.name, abort.event))
            << what << ": the log does not show the signal inside the call:\n"
            << harness::slurp(log);
      }
    }
  }
}

// What remains of the race that the exclusive rename closes: someone else
// makes an entry under the new name after the fallback's look-up found it
// free, while the program is held on its way into the rename. An empty
// folder made then is replaced by the renamed folder; a file or a folder
// with anything in it is not, since rename refuses both, and the run stops
// there.
TEST_P(OnFileSystem, TheWindowBetweenTheLookAndTheRename) {
  const Way& way = exclusiveRenameHere() ? throughTheFallback : asItIs;
  struct Case {
    const char* what;
    void (*make)(const fs::path& dir);
    std::string outputAfterConfirmation;
    std::string treeAfter;
  };
  const Case cases[] = {
      {"an empty folder",
       [](const fs::path& dir) { fs::create_directory(dir / "xa"); }, "",
       "xa/\nxa/marker = a's\n"},
      {"a file",
       [](const fs::path& dir) { harness::writeFile(dir / "xa", "theirs"); },
       expected::renameFailed("a", "xa", "Not a directory"),
       "a/\na/marker = a's\nxa = theirs\n"},
      {"a folder with contents",
       [](const fs::path& dir) {
         harness::makeFolderWithMarker(dir / "xa", "theirs");
       },
       expected::renameFailed("a", "xa", GetParam().notEmpty),
       "a/\na/marker = a's\nxa/\nxa/marker = theirs\n"},
  };
  const fs::path firstDir = caseDir();
  fs::create_directory(firstDir / "a");
  const fs::path firstLog = logFile();
  harness::run(
      firstDir, "x\n\n",
      {.fault = std::string(way.fault), .wrapper = trace::traced(firstLog)});
  const std::vector<Call> calls = trace::callsNaming(firstLog, "xa");
  ASSERT_FALSE(calls.empty());
  const std::string rename = calls.back().name;
  for (const Case& c : cases) {
    const fs::path dir = caseDir();
    harness::makeFolderWithMarker(dir / "a", "a's");
    const fs::path log = logFile();
    harness::Session session(
        dir, {.fault = std::string(way.fault),
              .wrapper = trace::traced(
                  log, "inject=" + rename + ":delay_enter=500000:when=1")});
    session.send("x\n");
    ASSERT_TRUE(session.waitFor(expected::upToRenames({"xa"}))) << c.what;
    session.send("\n");
    ASSERT_GT(trace::heldProcessIn(dir, rename), 0) << c.what;
    c.make(dir);
    const Result result = session.finish();

    EXPECT_EQ(result.out,
              expected::upToRenames({"xa"}) + c.outputAfterConfirmation)
        << c.what;
    EXPECT_EQ(result.status, c.outputAfterConfirmation.empty() ? 0 : 1)
        << c.what;
    EXPECT_EQ(harness::tree(dir), c.treeAfter) << c.what;
    // The look-up found the name free before the entry was made.
    const std::string path = trace::steps(trace::callsNaming(log, "xa"));
    EXPECT_NE(path.find("lstat = -1 ENOENT; rename = "), std::string::npos)
        << c.what << ": " << path;
  }
}

// A new name of exactly 255 bytes is renamed; one byte more fails with the
// file system's own reason and changes nothing. Where the limit counts
// UTF-16 units, a name of two-byte characters passes 255 bytes well before
// it passes 255 units. As it is, a name over the limit is refused by the
// kernel's look-up of the new name, which on FUSE asks the file system
// before the exclusive rename is tried, so the fallback is never reached;
// through the fallback, the look-up of the fallback fails the same way.
TEST_P(OnFileSystem, NamesNearTheLengthLimit) {
  const FileSystem& fileSystem = GetParam();
  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "\xc3\xa9";  // 200 bytes, 100 units
  struct Case {
    const char* what;
    std::string folder;
    std::size_t prefixLength;
    bool fits;
  };
  const Case cases[] = {
      {"255 bytes", "a", 254, true},
      {"256 bytes", "a", 255, false},
      {"300 bytes in 200 units", accented, 100, fileSystem.countsUtf16Units},
      {"356 bytes in 256 units", accented, 156, false},
  };
  for (const Way& way : bothWays()) {
    for (const Case& c : cases) {
      const fs::path dir = caseDir();
      harness::makeFolderWithMarker(dir / c.folder, "kept");
      const std::string prefix(c.prefixLength, 'p');
      const std::string newName = prefix + c.folder;

      const Result result =
          harness::run(dir, prefix + "\n\n", {.fault = std::string(way.fault)});

      const std::string failure =
          c.fits
              ? ""
              : expected::renameFailed(c.folder, newName, fileSystem.tooLong);
      EXPECT_EQ(result.out, expected::upToRenames({newName}) + failure)
          << c.what << ", " << way.name;
      EXPECT_EQ(result.err, "") << c.what << ", " << way.name;
      EXPECT_EQ(result.status, c.fits ? 0 : 1) << c.what << ", " << way.name;
      std::string treeAfter = c.fits ? newName : c.folder;
      treeAfter += "/\n" + treeAfter + "/marker = kept\n";
      EXPECT_EQ(harness::tree(dir), treeAfter) << c.what << ", " << way.name;
    }
  }
}

// Each file system is shown by its name; test names number them.
INSTANTIATE_TEST_SUITE_P(Faults, OnFileSystem,
                         ::testing::ValuesIn(mounts::fileSystems()));

// On overlayfs a folder of the lower layer can be renamed only where the
// mount records renamed directories (redirect_dir=on); elsewhere the kernel
// refuses with EXDEV, which stops the run before anything changed.
TEST_F(Faults, FoldersOfAnOverlaysLowerLayer) {
  if (!mounts::kernelHas("overlay")) {
    GTEST_SKIP() << "the kernel has no overlayfs";
  }
  struct Case {
    const char* option;
    std::string outputAfterConfirmation;
    std::string treeAfter;
  };
  const Case cases[] = {
      {"redirect_dir=off",
       expected::renameFailed("a", "xa", "Invalid cross-device link"),
       "a/\na/marker = a's\n"},
      {"redirect_dir=on", "", "xa/\nxa/marker = a's\n"},
  };
  for (const Case& c : cases) {
    const ScratchDir scratch;
    for (const char* layer : {"lower", "upper", "work", "mount"}) {
      fs::create_directory(scratch.path() / layer);
    }
    harness::makeFolderWithMarker(scratch.path() / "lower" / "a", "a's");
    const fs::path dir = scratch.path() / "mount";
    const std::string options =
        "lowerdir=" + (scratch.path() / "lower").string() +
        ",upperdir=" + (scratch.path() / "upper").string() +
        ",workdir=" + (scratch.path() / "work").string() + "," + c.option;
    ASSERT_EQ(mount("overlay", dir.c_str(), "overlay", 0, options.c_str()), 0)
        << c.option << ": " << std::strerror(errno);
    const Mount overlay(dir);

    const Result result = harness::run(dir, "x\n\n");

    EXPECT_EQ(result.out,
              expected::upToRenames({"xa"}) + c.outputAfterConfirmation)
        << c.option;
    EXPECT_EQ(result.status, c.outputAfterConfirmation.empty() ? 0 : 1)
        << c.option;
    EXPECT_EQ(harness::tree(dir), c.treeAfter) << c.option;
  }
}

}  // namespace