// Memory running out is a failure like any other: status 1, the reason
// alone on a line of its own as the last line, nothing on standard error,
// and nothing renamed after it. Checked under an address-space limit, and
// with every allocation of a run failing in turn.
//
// Neither runs under AddressSanitizer: its shadow memory takes terabytes of
// address space, so no limit leaves it room to start, and its runtime
// replaces malloc, so the shim's failing malloc would never be called.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "transcript.h"

namespace {

namespace fs = std::filesystem;
using harness::Result;
using harness::ScratchDir;

const std::string outOfMemory = expected::reasonAlone("Cannot allocate memory");

class OutOfMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (harness::underAddressSanitizer) {
      GTEST_SKIP() << "AddressSanitizer needs more address space than any "
                      "limit leaves, and its runtime replaces malloc";
    }
  }
};

// A prefix line that cleaning keeps whole, too big for the address space.
TEST_F(OutOfMemory, PrefixTooBigForTheAddressSpace) {
  const ScratchDir scratch;
  fs::create_directory(scratch.path() / "a");
  const std::string limit = std::to_string(32 << 20);
  const Result result = harness::run(
      scratch.path(), std::string(std::size_t{64} << 20, 'p') + "\n\n",
      {.wrapper = {"/usr/bin/prlimit", "--as=" + limit, "--"}});
  EXPECT_EQ(result.out, expected::greeting + outOfMemory);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(harness::tree(scratch.path()), "a/\n");
}

// Whether `out` is `want`, said without printing megabytes: where they first
// differ, and a little of each from there.
::testing::AssertionResult sameOutput(std::string_view out,
                                      std::string_view want) {
  if (out == want) return ::testing::AssertionSuccess();
  const auto at = static_cast<std::size_t>(
      std::mismatch(out.begin(),
                    out.begin() + std::min(out.size(), want.size()),
                    want.begin())
          .first -
      out.begin());
  return ::testing::AssertionFailure()
         << "the output (" << out.size() << " bytes, " << want.size()
         << " expected) differs at byte " << at << ": \"" << out.substr(at, 80)
         << "\" where \"" << want.substr(at, 80) << "\" was expected";
}

// A long prefix line within an address-space limit that holds its prefix
// twice, and little more: the run reaches the confirmation, and fails only
// at the rename, whose name is too long. The prefix grows in pieces that
// never move, each started with room for many reads: a prefix grown as one
// string holds its old and its new room at once when it outgrows them, three
// times a prefix just past a power of two, and a piece started with room for
// one read alone takes the whole read however few bytes of it are kept.
TEST_F(OutOfMemory, LongPrefixesWithinTheAddressSpace) {
  struct Case {
    const char* what;
    std::size_t dense;        // bytes that are all kept, first
    std::size_t sparseUnits;  // then this many units of one kept byte and
    std::size_t unit;         // unit - 1 dropped ones
    int limitMiB;
  };
  const std::vector<Case> cases = {
      // 33 MiB in pieces and 33 MiB joined, against 32 and 64 MiB held at
      // once by a string that doubles.
      {.what = "a dense line just past a power of two",
       .dense = std::size_t{33} << 20,
       .sparseUnits = 0,
       .unit = 1,
       .limitMiB = 88},
      // A prefix of 1.1 MiB from a line of 65 MiB: pieces of room for one
      // read each would take 64 MiB for the sparse part alone.
      {.what = "a dense start, then mostly dropped bytes",
       .dense = std::size_t{1} << 20,
       .sparseUnits = (std::size_t{64} << 20) / 1000,
       .unit = 1000,
       .limitMiB = 32},
  };
  for (const Case& c : cases) {
    std::string line(c.dense, 'p');
    const std::string unit = 'p' + std::string(c.unit - 1, '.');
    for (std::size_t i = 0; i < c.sparseUnits; ++i) line += unit;
    const std::string prefix(c.dense + c.sparseUnits, 'p');
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    const std::string limit = std::to_string(c.limitMiB << 20);
    const Result result =
        harness::run(scratch.path(), line + "\n\n",
                     {.wrapper = {"/usr/bin/prlimit", "--as=" + limit, "--"}});
    EXPECT_TRUE(sameOutput(
        result.out,
        expected::upToRenames({prefix + "a"}) +
            expected::renameFailed("a", prefix + "a", "File name too long")))
        << c.what;
    EXPECT_EQ(result.err, "") << c.what;
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(harness::tree(scratch.path()), "a/\n") << c.what;
  }
}

// Whether `out` is a prefix of `whole`, cut anywhere, and then the end of
// the line it was cut in, if any.
bool isCutFrom(std::string_view out, std::string_view whole) {
  if (whole.starts_with(out)) return out.empty() || out.ends_with('\n');
  return out.ends_with('\n') &&
         whole.starts_with(out.substr(0, out.size() - 1));
}

// The Nth allocation of a run fails, for N = 1, 2, ... until a run makes no
// Nth allocation. Each run either absorbs the failure and completes, or
// fails as running out of memory does, with the folders before the failure
// renamed and none after it.
TEST_F(OutOfMemory, EachAllocationOfARunFailingInTurn) {
  const std::vector<std::string> names = {"a", "b", "c"};
  const std::string whole = expected::upToRenames({"xa", "xb", "xc"});
  // What the tree may be: the first k folders renamed, for k = 0 to 3, each
  // listed by harness::tree from folders made so, since it lists in byte
  // order and not in the order of the renames.
  std::vector<std::string> trees;
  for (std::size_t k = 0; k <= names.size(); ++k) {
    const ScratchDir made;
    for (std::size_t i = 0; i < names.size(); ++i) {
      fs::create_directory(made.path() / ((i < k ? "x" : "") + names[i]));
    }
    trees.push_back(harness::tree(made.path()));
  }
  const std::string allRenamed = trees.back();
  int failures = 0;
  int absorbed = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 10000) << "the runs never stop allocating";
    const ScratchDir scratch;
    for (const std::string& name : names) {
      fs::create_directory(scratch.path() / name);
    }
    const std::string fault = "allocation-fails=" + std::to_string(n);
    const Result result = harness::run(
        scratch.path(), "x\n\n", {.fault = fault, .faultMayNotHappen = true});
    const std::string tree = harness::tree(scratch.path());
    EXPECT_EQ(result.err, "") << fault;
    if (result.faultMarks.empty()) {
      // Past the run's last allocation: a run like any other.
      EXPECT_EQ(result.out, whole) << fault;
      EXPECT_EQ(result.status, 0) << fault;
      EXPECT_EQ(tree, allRenamed) << fault;
      break;
    }
    if (result.status == 0) {
      ++absorbed;
      EXPECT_EQ(result.out, whole) << fault;
      EXPECT_EQ(tree, allRenamed) << fault;
      continue;
    }
    ++failures;
    EXPECT_EQ(result.status, 1) << fault;
    ASSERT_TRUE(result.out.ends_with(outOfMemory)) << fault << "\n"
                                                   << result.out;
    EXPECT_TRUE(
        isCutFrom(std::string_view(result.out)
                      .substr(0, result.out.size() - outOfMemory.size()),
                  whole))
        << fault << "\n"
        << result.out;
    EXPECT_TRUE(std::find(trees.begin(), trees.end(), tree) != trees.end())
        << fault << "\n"
        << tree;
  }
  EXPECT_GT(failures, 0) << "no allocation failure reached the program";
  RecordProperty("allocations_failed", failures);
  RecordProperty("allocations_absorbed", absorbed);
}

// Memory running out at each allocation in turn, standard input
// `standardInput`, which holds `input`: the next command to read it starts
// where the program stopped using it. That is after every line the program
// took, even the line it was taking when memory ran out, and before any line
// it did not take; all of it where the program had not read it yet. The
// alloc shim marks where standard input stood when the allocation failed.
void checkTheNextCommandReadsAfterTheLinesTaken(
    const std::string& standardInput, const std::string& input) {
  const std::size_t prefixEnd = input.find('\n') + 1;
  const std::string afterPrefix = input.substr(prefixEnd);
  const std::string afterBoth = input.substr(input.find('\n', prefixEnd) + 1);
  int whileTakingThePrefix = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 10000) << "the runs never stop allocating";
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    const std::string fault = "allocation-fails=" + std::to_string(n);
    // { vorrandel >&2; cat; } < answers: the program's output on standard
    // error, what the next command reads on standard output.
    const Result result = harness::run(
        scratch.path(), "",
        {.fault = fault,
         .faultMayNotHappen = true,
         .inputFile = standardInput,
         .wrapper = {"/bin/sh", "-c",
                     "\"$@\" >&2; status=$?; cat; exit $status", "sh"}});
    if (result.faultMarks.empty()) {
      EXPECT_EQ(result.out, afterBoth) << fault;
      EXPECT_EQ(result.status, 0) << fault;
      break;
    }
    if (result.status == 0) {
      EXPECT_EQ(result.out, afterBoth) << fault;
      continue;
    }
    ASSERT_EQ(result.status, 1) << fault;
    const std::string unread = "standard input at 0\n";
    const bool read = !result.faultMarks.ends_with(unread);
    const bool prompted =
        result.err.find(expected::confirmation) != std::string::npos;
    if (read && !prompted) ++whileTakingThePrefix;
    EXPECT_EQ(result.out, !read      ? input
                          : prompted ? afterBoth
                                     : afterPrefix)
        << fault << "\n"
        << result.faultMarks << result.err;
  }
  ::testing::Test::RecordProperty("taking_the_prefix", whileTakingThePrefix);
  EXPECT_GT(whileTakingThePrefix, 0)
      << "memory never ran out once the prefix line was read";
}

TEST_F(OutOfMemory, TheNextCommandReadsAfterTheLinesTaken) {
  const ScratchDir inputs;
  const fs::path file = inputs.path() / "answers";
  const std::string input = "x\n\nnext\n";
  harness::writeFile(file, input);
  checkTheNextCommandReadsAfterTheLinesTaken(file.string(), input);
}

// A loop device showing `file` as a block device, detached when this ends.
class LoopDevice {
 public:
  explicit LoopDevice(const fs::path& file) {
    if (geteuid() != 0) {
      refused_ = "attaching a loop device needs root";
      return;
    }
    refused_ = harness::missing("/sbin/losetup", "mount");
    if (!refused_.empty()) return;
    const std::string command =
        "/sbin/losetup --find --show '" + file.string() + "' 2>/dev/null";
    // NOLINTNEXTLINE(cert-env33-c): the command is the test's own
    FILE* const shown = popen(command.c_str(), "r");
    if (shown == nullptr) {
      refused_ = "losetup could not be started";
      return;
    }
    std::array<char, 256> line{};
    if (fgets(line.data(), line.size(), shown) != nullptr) {
      path_ = std::string(line.data());
      if (path_.ends_with('\n')) path_.pop_back();
    }
    if (pclose(shown) != 0 || path_.empty()) {
      refused_ = "losetup attached no loop device (none free, or none here)";
    }
  }
  ~LoopDevice() {
    if (path_.empty()) return;
    const std::string command = "/sbin/losetup --detach '" + path_ + "'";
    // NOLINTNEXTLINE(cert-env33-c): the command is the test's own
    if (std::system(command.c_str()) != 0) {
      ADD_FAILURE() << "the loop device " << path_ << " stays attached";
    }
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& path() const { return path_; }
  // Why no loop device was attached, or empty when one was.
  const std::string& refused() const { return refused_; }

 private:
  std::string path_;
  std::string refused_;
};

// The same from a block device, which can be moved in as a regular file
// can: a loop device of one sector, the answers at its start and zeros after
// them.
TEST_F(OutOfMemory, TheNextCommandReadsAfterTheLinesTakenFromABlockDevice) {
  const ScratchDir inputs;
  const fs::path file = inputs.path() / "sector";
  std::string input = "x\n\nnext\n";
  input.resize(512, '\0');
  harness::writeFile(file, input);
  const LoopDevice device(file);
  if (!device.refused().empty()) GTEST_SKIP() << device.refused();
  ASSERT_EQ(harness::slurp(device.path()), input);
  checkTheNextCommandReadsAfterTheLinesTaken(device.path(), input);
}

}  // namespace
