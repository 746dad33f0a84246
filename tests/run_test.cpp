// End-to-end: the real binary in a fresh directory, its whole standard
// output compared byte for byte, its exit status, its silence on standard
// error, and the directory tree afterwards.
//
// Built a second time for vorrandel.exe under Wine (see wine/). There the
// system's reasons are Wine's words, and the cases that a Windows file
// system or Windows itself cannot express are skipped, each with its reason.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "transcript.h"

namespace {

namespace fs = std::filesystem;
using harness::Options;
using harness::Result;
using harness::ScratchDir;
using harness::Stdout;
using harness::underWine;

// The system's reasons as the program reports them: the C library's words on
// Linux, FormatMessage's under Wine (Windows' own are longer, such as
// "Cannot create a file when that file already exists.").
struct Reasons {
  std::string taken;    // the new name is taken
  std::string missing;  // the folder to rename is gone
  std::string tooLong;  // the new name is too long for the file system
};
const Reasons reasons =
    underWine ? Reasons{"File already exists.", "File not found.",
                        // Wine's word for a Linux name that is too long.
                        "File not found."}
              : Reasons{"File exists", "No such file or directory",
                        "File name too long"};

// The events that abort a run: on Linux the signals; under Wine only SIGINT
// stands for a Windows event (Ctrl+C). Wine handles SIGQUIT, SIGTERM and
// SIGHUP itself, and Ctrl+Break, the closing of the console window, logoff
// and shutdown cannot be raised under Wine without a console.
const std::vector<int> abortSignals =
    underWine ? std::vector<int>{SIGINT}
              : std::vector<int>{SIGINT, SIGQUIT, SIGTERM, SIGHUP};

using expected::confirmation;
using expected::greeting;
using expected::preview;

std::string transcript(const std::vector<std::string>& lines) {
  return expected::upToRenames(lines);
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

TEST_F(Run, TypicalRunPrefixesEveryFolder) {
  folder("Music");
  folder("Photos");
  file("notes.txt");

  const Result result = harness::run(dir(), "2019 \n\n");

  EXPECT_EQ(result.out, transcript({"2019 Music", "2019 Photos"}));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(tree(), "2019 Music/\n2019 Photos/\nnotes.txt = file notes.txt\n");
}

TEST(RunInput, PrefixLineIsCleanedHoweverItArrives) {
  struct Case {
    std::string input;
    std::string line;
  };
  const Case cases[] = {
      {"", "d"},                                       // no input at all
      {"\n", "d"},                                     // ENTER alone
      {"abc\r\n", "abcd"},                             // CR LF as LF
      {"no-line-feed", "no-line-feedd"},               // input ends mid-line
      {"\xc3\x89t\xc3\xa9 2020!\n", "t 2020d"},        // accents, punctuation
      {"  my-dir_01  \n", "  my-dir_01  d"},           // spaces stay
      {"a/b\\c:d\n", "abcdd"},                         // no path separators
      {"x.y\nsecond line\n", "xyd"},                   // only the first line
      {std::string(100000, '!') + "long\n", "longd"},  // read whole
  };
  for (const Case& c : cases) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "d");
    const Result result = harness::run(scratch.path(), c.input);
    EXPECT_EQ(result.out, transcript({c.line})) << "input: " << c.input;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(harness::tree(scratch.path()), c.line + "/\n");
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

// Also where the listing does not tell entry types and each entry must be
// looked at without following links. Under Wine, Linux's links show as
// reparse points (a dangling one not at all); Windows has no FIFOs, and the
// fault shim works on the Linux C library only.
TEST(RunListing, OnlyRealFoldersAreListed) {
  const std::vector<std::string> faults =
      underWine ? std::vector<std::string>{""}
                : std::vector<std::string>{"", "no-entry-types"};
  for (const std::string& fault : faults) {
    const ScratchDir scratch;
    const fs::path dir = scratch.path();
    fs::create_directory(dir / "real");
    harness::writeFile(dir / "file", "data");
    fs::create_directory_symlink("real", dir / "link-to-folder");
    fs::create_symlink("file", dir / "link-to-file");
    fs::create_symlink("nowhere", dir / "dangling");
    if (!underWine) {
      ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    }

    const Result result = harness::run(dir, "x\n", {.fault = fault});
    EXPECT_EQ(result.out, transcript({"xreal"})) << fault;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(harness::tree(dir),
              std::string("dangling@ -> nowhere\n") +
                  (underWine ? "" : "fifo|\n") +
                  "file = data\n"
                  "link-to-file@ -> file\nlink-to-folder@ -> real\nxreal/\n");
  }
}

TEST_F(Run, ListingThatFailsMidwayRenamesNothing) {
  if (underWine) {
    GTEST_SKIP() << "a failing FindNextFileW cannot be provoked under Wine; "
                    "the fault shim works on the Linux C library only";
  }
  folder("a");
  folder("b");
  folder("c");
  const std::string before = tree();
  const Result result = harness::run(dir(), "x\n\n", {.fault = "listing-eio"});
  EXPECT_EQ(result.out, greeting + "FindNextFile " + dir().string() +
                            ": Input/output error\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(tree(), before);
}

TEST_F(Run, NoFoldersGiveAnEmptyPreview) {
  file("only-a-file");
  const Result result = harness::run(dir(), "x\n");
  EXPECT_EQ(result.out, transcript({}));
  EXPECT_EQ(result.status, 0);
}

TEST_F(Run, NamesAreShownAsTheyAreButControlBytesEscaped) {
  if (underWine) {
    GTEST_SKIP() << "Windows names cannot hold control characters";
  }
  folder("line\nfeed");
  folder("\x1b[2Jclear");
  folder("tab\tand\x7f");
  folder("a.b!c");
  const Result result = harness::run(dir(), "p\n");
  EXPECT_EQ(result.out, transcript({"p\\x1b[2Jclear", "pa.b!c",
                                    "pline\\x0afeed", "ptab\\x09and\\x7f"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(tree(), "p\x1b[2Jclear/\npa.b!c/\npline\nfeed/\nptab\tand\x7f/\n");
}

// Names with characters outside the prefix's set, and characters beyond the
// Basic Multilingual Plane (a pair of UTF-16 units on Windows), are shown
// and renamed as they are.
TEST_F(Run, UnusualNamesAreShownAndRenamedAsTheyAre) {
  const std::vector<std::string> names = {
      " lead",
      "#%&'()+,;=@[]^`{}~",
      "a.b!c",
      "pair\xf0\x9f\x98\x80",
      "\xc3\x9c"
      "n\xc3\xaf"
      "c\xc3\xb6"
      "d\xc3\xa9",  // Ünïcödé
      "\xe4\xb8\xad\xe6\x96\x87",
  };
  std::vector<std::string> renamed;
  std::string after;
  for (const std::string& name : names) {
    folder(name);
    renamed.push_back("p" + name);
    after += "p" + name + "/\n";
  }
  const Result result = harness::run(dir(), "p\n\n");
  EXPECT_EQ(result.out, transcript(renamed));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(tree(), after);
}

// Windows does not let anyone remove a process's working directory. Wine
// does, but keeps the directory's name: the listing is what fails there.
TEST_F(Run, VanishedWorkingDirectoryFailsWithTheReasonAlone) {
  const fs::path gone = dir() / "gone";
  fs::create_directory(gone);
  harness::Session session(gone);
  ASSERT_TRUE(session.waitFor(greeting));
  fs::remove(gone);
  const Result result = session.finish("x\n");
  EXPECT_EQ(result.out,
            greeting + (underWine ? "open " + harness::shownPath(gone) +
                                        ": Path not found.\n"
                                  : "No such file or directory\n"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
}

TEST_F(Run, UnreadableWorkingDirectoryFailsToOpen) {
  if (underWine) {
    GTEST_SKIP() << "Unix permissions: Wine runs only as the owner of its "
                    "prefix, and that is root, who may read everything";
  }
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
  for (const int event : abortSignals) {
    harness::Session session(dir());
    ASSERT_TRUE(session.waitFor(greeting));
    session.signal(event);
    const Result result = session.awaitEnd();
    EXPECT_EQ(result.out, greeting) << strsignal(event);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 2) << strsignal(event);
  }
  EXPECT_EQ(tree(), before);
}

TEST(RunOutput, BrokenStandardOutputDoesNotStopTheRun) {
  for (const Stdout out : {Stdout::closedPipe, Stdout::full, Stdout::closed}) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    const Result result = harness::run(scratch.path(), "x\n\n", {.out = out});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(harness::tree(scratch.path()), "xa/\n");
  }
}

TEST_F(Run, AnyConfirmationLineConfirms) {
  for (const char* input : {"x\nno\n", "x\n", "x"}) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    const Result result = harness::run(scratch.path(), input);
    EXPECT_EQ(result.out, transcript({"xa"})) << input;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(harness::tree(scratch.path()), "xa/\n");
  }
}

TEST_F(Run, EachFolderIsRenamedExactlyOnce) {
  // "a" becomes "ba", which sorts after "b": the pass must not meet it again.
  folder("a");
  folder("b");
  const Result result = harness::run(dir(), "b\n\n");
  EXPECT_EQ(result.out, transcript({"ba", "bb"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(tree(), "ba/\nbb/\n");
}

TEST_F(Run, EmptyPrefixLeavesEveryNameAsItIs) {
  folder("a");
  folder("b");
  const Result result = harness::run(dir(), "!!!\n\n");
  EXPECT_EQ(result.out, transcript({"a", "b"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(tree(), "a/\nb/\n");
}

TEST_F(Run, AbortAtTheConfirmationPromptRenamesNothing) {
  folder("a");
  folder("b");
  const std::string before = tree();
  for (const int event : abortSignals) {
    harness::Session session(dir());
    ASSERT_TRUE(session.waitFor(greeting));
    session.send("x\n");
    ASSERT_TRUE(session.waitFor(confirmation));
    session.signal(event);
    const Result result = session.awaitEnd();
    EXPECT_EQ(result.out, transcript({"xa", "xb"})) << strsignal(event);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 2) << strsignal(event);
  }
  EXPECT_EQ(tree(), before);
}

// The first folder's new name is taken by an entry of each kind. Nothing may
// be replaced, and the run stops before anything is renamed: also where the
// file system refuses the exclusive rename and another way must be taken
// (not under Wine, where that fallback is not built).
TEST(RunSafety, AnExistingEntryIsNeverReplaced) {
  struct Case {
    const char* kind;
    void (*make)(const fs::path& target);
    bool listed;  // the target is itself a folder of the run
    std::string reason = reasons.taken;
  };
  const Case cases[] = {
      {"empty folder", [](const fs::path& t) { fs::create_directory(t); },
       true},
      {"folder",
       [](const fs::path& t) { harness::makeFolderWithMarker(t, "keep"); },
       true},
      {"file", [](const fs::path& t) { harness::writeFile(t, "keep"); }, false},
      // Wine takes a link to the folder itself for the folder, and moves
      // the folder onto itself: nothing happens, and it reports success.
      {"link to a folder",
       [](const fs::path& t) {
         fs::create_directory_symlink(underWine ? ".." : "a", t);
       },
       false},
      // Wine's words for a name held by a link that leads nowhere.
      {"dangling link",
       [](const fs::path& t) { fs::create_symlink("nowhere", t); }, false,
       underWine ? "Directory name invalid." : reasons.taken},
  };
  const std::vector<std::string> faults =
      underWine ? std::vector<std::string>{""}
                : std::vector<std::string>{"", "noreplace-einval"};
  for (const std::string& fault : faults) {
    for (const Case& c : cases) {
      const ScratchDir scratch;
      harness::makeFolderWithMarker(scratch.path() / "a", "mine");
      c.make(scratch.path() / "xa");
      const std::string before = harness::tree(scratch.path());

      const Result result =
          harness::run(scratch.path(), "x\n\n", {.fault = fault});

      const std::vector<std::string> lines =
          c.listed ? std::vector<std::string>{"xa", "xxa"}
                   : std::vector<std::string>{"xa"};
      EXPECT_EQ(result.out,
                transcript(lines) + "rename a xa: " + c.reason + "\n")
          << c.kind << fault;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, 1) << c.kind << fault;
      EXPECT_EQ(harness::tree(scratch.path()), before) << c.kind << fault;
    }
  }
}

// Windows names ignore case: a new name taken in another case is taken.
TEST_F(Run, NameTakenInAnotherCaseIsNotReplaced) {
  if (!underWine) {
    GTEST_SKIP() << "Linux names heed case: xa and xA are two names";
  }
  folder("a");
  harness::makeFolderWithMarker(dir() / "xA", "keep");
  const Result result = harness::run(dir(), "x\n\n");
  EXPECT_EQ(result.out,
            transcript({"xa", "xxA"}) + "rename a xa: " + reasons.taken + "\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(tree(), "a/\nxA/\nxA/marker = keep\n");
}

TEST(RunSafety, RenamesWhereTheExclusiveRenameIsRefused) {
  if (underWine) {
    GTEST_SKIP() << "the way around file systems without the exclusive "
                    "rename belongs to the Linux build";
  }
  for (const std::string prefix : {"x", ""}) {
    const ScratchDir scratch;
    harness::makeFolderWithMarker(scratch.path() / "a", "a's");
    harness::makeFolderWithMarker(scratch.path() / "b", "b's");
    const Result result = harness::run(scratch.path(), prefix + "\n\n",
                                       {.fault = "noreplace-einval"});
    EXPECT_EQ(result.out, transcript({prefix + "a", prefix + "b"}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(harness::tree(scratch.path()),
              prefix + "a/\n" + prefix + "a/marker = a's\n" + prefix + "b/\n" +
                  prefix + "b/marker = b's\n");
  }
}

TEST_F(Run, FirstFailureStopsTheRunAndEarlierRenamesStay) {
  folder("a");
  folder("b");
  folder("c");
  file("xb");
  const Result result = harness::run(dir(), "x\n\n");
  EXPECT_EQ(result.out, transcript({"xa", "xb", "xc"}) +
                            "rename b xb: " + reasons.taken + "\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(tree(), "b/\nc/\nxa/\nxb = file xb\n");
}

TEST_F(Run, ChangesAfterThePreviewMeetTheListAsItWas) {
  folder("a");
  folder("b");
  folder("c");
  harness::Session session(dir());
  ASSERT_TRUE(session.waitFor(greeting));
  session.send("x\n");
  ASSERT_TRUE(session.waitFor(confirmation));
  folder("0-new");  // not in the list
  harness::makeFolderWithMarker(dir() / "xb", "someone else's");  // taken
  const Result result = session.finish("\n");
  EXPECT_EQ(result.out, transcript({"xa", "xb", "xc"}) +
                            "rename b xb: " + reasons.taken + "\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(tree(), "0-new/\nb/\nc/\nxa/\nxb/\nxb/marker = someone else's\n");
}

// The removed folder's name is shown in the failure line as in the preview
// (Windows names hold no line feed: there a space stands for it).
TEST_F(Run, FolderRemovedAfterThePreviewStopsTheRun) {
  const std::string removed = underWine ? "b c" : "b\nc";
  const std::string shown = underWine ? "b c" : "b\\x0ac";
  for (const std::string prefix : {"x", ""}) {
    const ScratchDir scratch;
    for (const std::string& name :
         {std::string("a"), removed, std::string("d")}) {
      fs::create_directory(scratch.path() / name);
    }
    harness::Session session(scratch.path());
    ASSERT_TRUE(session.waitFor(greeting));
    session.send(prefix + "\n");
    ASSERT_TRUE(session.waitFor(confirmation));
    fs::remove(scratch.path() / removed);
    const Result result = session.finish("\n");
    EXPECT_EQ(result.out,
              transcript({prefix + "a", prefix + shown, prefix + "d"}) +
                  "rename " + shown + " " + prefix + shown + ": " +
                  reasons.missing + "\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(harness::tree(scratch.path()),
              prefix.empty() ? "a/\nd/\n" : "d/\nxa/\n");
  }
}

TEST_F(Run, RenameRefusedBySystemReportsItsReason) {
  folder("a");
  const Result tooLong = harness::run(dir(), std::string(300, 'n') + "\n\n");
  const std::string newName = std::string(300, 'n') + "a";
  EXPECT_EQ(tooLong.out, transcript({newName}) + "rename a " + newName + ": " +
                             reasons.tooLong + "\n");
  EXPECT_EQ(tooLong.status, 1);
  EXPECT_EQ(tree(), "a/\n");
}

TEST_F(Run, RenameWithoutPermissionReportsTheSystemsReason) {
  if (underWine) {
    GTEST_SKIP() << "Unix permissions: Wine runs only as the owner of its "
                    "prefix, and that is root, who may write everywhere";
  }
  folder("a");
  fs::permissions(dir(), fs::perms::owner_all | fs::perms::others_read |
                             fs::perms::others_exec);
  const Result denied = harness::run(dir(), "x\n\n", {.unprivileged = true});
  EXPECT_EQ(denied.out,
            transcript({"xa"}) + "rename a xa: Permission denied\n");
  EXPECT_EQ(denied.err, "");
  EXPECT_EQ(denied.status, 1);
  EXPECT_EQ(tree(), "a/\n");
}

// What a terminal shows, as text: control sequences, carriage returns and
// the spaces that end a line left out. (Under Wine the console draws its
// screen on the terminal with such sequences and without trailing spaces.)
std::string screen(std::string_view raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
      i += 2;
      while (i < raw.size() && (raw[i] < 0x40 || raw[i] > 0x7e)) ++i;
    } else if (raw[i] == '\n') {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      text += '\n';
    } else if (raw[i] != '\r') {
      text += raw[i];
    }
  }
  return text;
}

// Typed at a terminal, which under Wine is a console: the lines come in as
// the console's text and the names go out as it, with the typed text
// echoed by the terminal or console.
TEST_F(Run, TypedAtATerminal) {
  folder("\xc3\x89t\xc3\xa9");
  harness::Session session(dir(), {.terminal = true});
  ASSERT_TRUE(session.waitUntilShown("allowed):"));
  session.send("\xc3\x9cn x\r");
  ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."));
  session.send("\r");
  const Result result = session.awaitEnd();
  EXPECT_EQ(screen(result.out),
            screen(greeting + "\xc3\x9cn x\n" +
                   preview({"n x\xc3\x89t\xc3\xa9"}) + confirmation + "\n"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(tree(), "n x\xc3\x89t\xc3\xa9/\n");
}

// The abort keys typed at a terminal, and the terminal closing, end the run
// at once with status 2 at either prompt, also where Ctrl+C cuts short the
// console read under Wine.
TEST_F(Run, AbortAtATerminalAtEitherPrompt) {
  folder("a");
  struct Abort {
    const char* what;
    std::string keys;  // none: the terminal is closed
  };
  const Abort aborts[] = {
      {"Ctrl+C", "\x03"}, {"Ctrl+\\", "\x1c"}, {"closing the terminal", ""}};
  for (const Abort& abort : aborts) {
    // Wine turns only Ctrl+C into a console event; the quit key and the
    // hang-up reach it as Unix signals, which it does not pass on.
    if (underWine && abort.keys != "\x03") continue;
    for (const bool atConfirmation : {false, true}) {
      harness::Session session(dir(), {.terminal = true});
      ASSERT_TRUE(session.waitUntilShown("allowed):"));
      if (atConfirmation) {
        session.send("x\r");
        ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."));
      }
      if (abort.keys.empty()) {
        session.hangUp();
      } else {
        session.send(abort.keys);
      }
      const Result result = session.awaitEnd();
      EXPECT_EQ(result.status, 2) << abort.what << " " << atConfirmation;
      EXPECT_EQ(tree(), "a/\n");
    }
  }
}

}  // namespace
