// End-to-end: the real binary in a fresh directory, its whole standard
// output compared byte for byte, its exit status, its silence on standard
// error, and the directory tree afterwards.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace {

namespace fs = std::filesystem;
using harness::Options;
using harness::Result;
using harness::ScratchDir;
using harness::Stdout;

const std::string rule(74, '_');

const std::string greeting =
    "Vorrandel v1 (23-04-2020)\n" + rule + "\n\n" +
    "Write this in front of all folder names (space a-z A-Z 0-9 _ - "
    "allowed): \n";

std::string preview(const std::vector<std::string>& lines) {
  std::string block = "\nThey will be named like this:\n" + rule + "\n\n";
  for (const std::string& line : lines) block += line + "\n";
  return block + rule + "\n\n";
}

// The whole output of a complete run whose preview shows `lines`.
std::string transcript(const std::vector<std::string>& lines) {
  return greeting + preview(lines);
}

class Run : public ::testing::Test {
 protected:
  fs::path dir() const { return scratch_.path(); }
  void folder(const std::string& name) const {
    fs::create_directory(dir() / name);
  }
  void file(const std::string& name) const {
    harness::writeFile(dir() / name, "file " + name);
  }
  std::string tree() const { return harness::tree(dir()); }

 private:
  ScratchDir scratch_;
};

TEST_F(Run, TypicalRunPreviewsTheFoldersWithThePrefix) {
  folder("Music");
  folder("Photos");
  file("notes.txt");
  const std::string before = tree();

  const Result result = harness::run(dir(), "2019 \n\n");

  EXPECT_EQ(result.out, transcript({"2019 Music", "2019 Photos"}));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(tree(), before);
}

TEST_F(Run, PrefixLineIsCleanedHoweverItArrives) {
  folder("d");
  struct Case {
    std::string input;
    std::string line;
  };
  const Case cases[] = {
      {"", "d"},                                 // no input at all
      {"\n", "d"},                               // ENTER alone
      {"abc\r\n", "abcd"},                       // CR LF as LF
      {"no-line-feed", "no-line-feedd"},         // input ends mid-line
      {"\xc3\x89t\xc3\xa9 2020!\n", "t 2020d"},  // accents, punctuation
      {"  my-dir_01  \n", "  my-dir_01  d"},     // spaces stay
      {"a/b\\c:d\n", "abcdd"},                   // no path separators
      {"x.y\nsecond line\n", "xyd"},             // only the first line
      {std::string(100000, 'a') + "!\n", std::string(100000, 'a') + "d"},
  };
  for (const Case& c : cases) {
    const Result result = harness::run(dir(), c.input);
    EXPECT_EQ(result.out, transcript({c.line})) << "input: " << c.input;
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(Run, FoldersComeInByteOrder) {
  for (const char* name : {"beta", "Alpha", "_x", "10", "9", "abcd", "abc",
                           "\xc3\x89t\xc3\xa9", ".hidden"}) {
    folder(name);
  }
  const Result result = harness::run(dir(), "\n");
  EXPECT_EQ(result.out, transcript({".hidden", "10", "9", "Alpha", "_x", "abc",
                                    "abcd", "beta", "\xc3\x89t\xc3\xa9"}));
  EXPECT_EQ(result.status, 0);
}

TEST_F(Run, OnlyRealFoldersAreListed) {
  folder("real");
  file("file");
  fs::create_directory_symlink("real", dir() / "link-to-folder");
  fs::create_symlink("file", dir() / "link-to-file");
  fs::create_symlink("nowhere", dir() / "dangling");
  ASSERT_EQ(mkfifo((dir() / "fifo").c_str(), 0600), 0);

  const Result result = harness::run(dir(), "x\n");
  EXPECT_EQ(result.out, transcript({"xreal"}));
  EXPECT_EQ(result.status, 0);
}

TEST_F(Run, NoFoldersGiveAnEmptyPreview) {
  file("only-a-file");
  const Result result = harness::run(dir(), "x\n");
  EXPECT_EQ(result.out, transcript({}));
  EXPECT_EQ(result.status, 0);
}

TEST_F(Run, NamesAreShownAsTheyAreButControlBytesEscaped) {
  folder("line\nfeed");
  folder("\x1b[2Jclear");
  folder("tab\tand\x7f");
  folder("a.b!c");
  const Result result = harness::run(dir(), "p\n");
  EXPECT_EQ(result.out, transcript({"p\\x1b[2Jclear", "pa.b!c",
                                    "pline\\x0afeed", "ptab\\x09and\\x7f"}));
  EXPECT_EQ(result.status, 0);
}

TEST_F(Run, VanishedWorkingDirectoryFailsWithTheReasonAlone) {
  const fs::path gone = dir() / "gone";
  fs::create_directory(gone);
  harness::Session session(gone);
  ASSERT_TRUE(session.waitFor(greeting));
  fs::remove(gone);
  const Result result = session.finish("x\n");
  EXPECT_EQ(result.out, greeting + "No such file or directory\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
}

TEST_F(Run, UnreadableWorkingDirectoryFailsToOpen) {
  const fs::path locked = dir() / "locked";
  fs::create_directory(locked);
  fs::create_directory(locked / "inside");
  fs::permissions(locked, fs::perms::owner_write | fs::perms::owner_exec |
                              fs::perms::others_exec);
  const Result result = harness::run(locked, "x\n", {.unprivileged = true});
  EXPECT_EQ(result.out,
            greeting + "open " + locked.string() + ": Permission denied\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_directory(locked / "inside"));
}

TEST_F(Run, AbortAtThePrefixPromptEndsWithStatusTwo) {
  folder("a");
  const std::string before = tree();
  for (const int event : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    harness::Session session(dir());
    ASSERT_TRUE(session.waitFor(greeting));
    session.signal(event);
    const Result result = session.finish();
    EXPECT_EQ(result.out, greeting) << strsignal(event);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 2) << strsignal(event);
  }
  EXPECT_EQ(tree(), before);
}

TEST_F(Run, BrokenStandardOutputDoesNotStopTheRun) {
  folder("a");
  for (const Stdout out : {Stdout::closedPipe, Stdout::full, Stdout::closed}) {
    const Result result = harness::run(dir(), "x\n\n", {.out = out});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

}  // namespace
