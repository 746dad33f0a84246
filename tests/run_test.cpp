// End-to-end: the real binary in a fresh directory, its whole standard
// output compared byte for byte, its exit status, its silence on standard
// error, and the directory tree afterwards. Most cases are rows of tables
// run by one helper; the runs that need the program driven while it waits
// are tests of their own.
//
// Built a second time for vorrandel.exe under Wine (see wine/). What differs
// there is gathered in one place, `platform`: the system's reasons are
// Wine's words, and the cases that a Windows file system or Windows itself
// cannot express are skipped, each with its reason.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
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

// What differs between the Linux build and vorrandel.exe under Wine.
struct Platform {
  // The system's reasons as the program reports them: the C library's words
  // on Linux, FormatMessage's under Wine (Windows' own are longer, such as
  // "Cannot create a file when that file already exists.").
  std::string taken;       // the new name is taken
  std::string missing;     // the folder to rename is gone
  std::string tooLong;     // the new name is too long for the file system
  std::string dangling;    // the new name is held by a link that leads nowhere
  std::string notAFolder;  // the folder to rename is no longer one
  // The events that abort a run: on Linux the signals; under Wine only
  // SIGINT stands for a Windows event (Ctrl+C). Wine handles SIGQUIT,
  // SIGTERM and SIGHUP itself, and Ctrl+Break, the closing of the console
  // window, logoff and shutdown cannot be raised under Wine without a
  // console.
  std::vector<int> abortSignals;
  // Why a case cannot be expressed here; empty where it can.
  // names that hold control characters or backslashes
  std::string noControlCharacters;
  std::string noFaultShim;         // faults injected into the C library
  std::string noUnixPermissions;   // a run as a user without rights
  std::string noUnixSignals;       // signals as Unix sends them
  std::string noNonBlockingInput;  // a non-blocking pipe as standard input
  std::string noPathMax;           // a name of PATH_MAX bytes
  std::string noDanglingLinks;     // a link that leads nowhere
  std::string namesHeedCase;       // names that differ in case only
};

const Platform platform =
    underWine
        ? Platform{
              .taken = "File already exists.",
              .missing = "File not found.",
              // Wine's word for a Linux name that is too long.
              .tooLong = "File not found.",
              .dangling = "Directory name invalid.",
              .notAFolder = "Directory name invalid.",
              .abortSignals = {SIGINT},
              .noControlCharacters =
                  "Windows names cannot hold control characters or "
                  "backslashes",
              .noFaultShim = "the fault shims work on the Linux C library "
                             "only",
              .noUnixPermissions = "Unix permissions: Wine runs only as the "
                                   "owner of its prefix, and that is root",
              .noUnixSignals = "Wine handles the signals itself",
              .noNonBlockingInput = "Wine reads standard input its own way",
              .noPathMax = "a Windows path may be 32,767 UTF-16 units long",
              .noDanglingLinks = "Wine shows no Linux link that leads "
                                 "nowhere",
              .namesHeedCase = "",
          }
        : Platform{
              .taken = "File exists",
              .missing = "No such file or directory",
              .tooLong = "File name too long",
              .dangling = "File exists",
              .notAFolder = "Not a directory",
              .abortSignals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP},
              .noControlCharacters = "",
              .noFaultShim = "",
              .noUnixPermissions = "",
              .noUnixSignals = "",
              .noNonBlockingInput = "",
              .noPathMax = "",
              .noDanglingLinks = "",
              .namesHeedCase = "Linux names heed case: xa and xA are two "
                               "names",
          };

using expected::confirmation;
using expected::greeting;
using expected::preview;

std::string transcript(const std::vector<std::string>& lines) {
  return expected::upToRenames(lines);
}

using Maker = std::function<void(const fs::path& dir)>;

// Empty folders named `names`.
Maker folders(std::vector<std::string> names) {
  return [names = std::move(names)](const fs::path& dir) {
    for (const std::string& name : names) fs::create_directory(dir / name);
  };
}

// The folders, then `more`.
Maker folders(std::vector<std::string> names, Maker more) {
  return
      [names = std::move(names), more = std::move(more)](const fs::path& dir) {
        folders(names)(dir);
        more(dir);
      };
}

// One run in a fresh directory, and all that it must leave.
struct Case {
  std::string what;
  Maker make;  // the directory's entries before the run
  std::string input;
  std::string out;   // the whole standard output
  int status = 0;    // the exit status
  std::string tree;  // the directory afterwards (see harness::tree)
  Options options{};
  // Why this platform cannot express the case; it runs where this is empty.
  std::string notHere{};
};

// Runs the case and checks its output, its empty standard error, its status
// and the tree. Returns the result for the checks of the caller's own.
Result expectRun(const Case& c) {
  const ScratchDir scratch;
  c.make(scratch.path());
  Result result = harness::run(scratch.path(), c.input, c.options);
  EXPECT_EQ(result.out, c.out) << c.what;
  EXPECT_EQ(result.err, "") << c.what;
  EXPECT_EQ(result.status, c.status) << c.what;
  EXPECT_EQ(harness::tree(scratch.path()), c.tree) << c.what;
  return result;
}

void expectRuns(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    if (c.notHere.empty()) expectRun(c);
  }
}

TEST(Run, Dialogue) {
  const ScratchDir inputs;
  const fs::path inputFile = inputs.path() / "input";
  harness::writeFile(inputFile, "x\n");
  const Maker noteAndTwoFolders = folders({"Music", "Photos"}, [](auto dir) {
    harness::writeFile(dir / "notes.txt", "file notes.txt");
  });
  expectRuns({
      {"the typical run", noteAndTwoFolders, "2019 \n\n",
       transcript({"2019 Music", "2019 Photos"}), 0,
       "2019 Music/\n2019 Photos/\nnotes.txt = file notes.txt\n"},
      {"folders in byte order",
       folders({"beta", "Alpha", "_x", "10", "9", "abcd", "abc",
                "\xc3\x89t\xc3\xa9", ".hidden"}),
       "\n",
       transcript({".hidden", "10", "9", "Alpha", "_x", "abc", "abcd", "beta",
                   "\xc3\x89t\xc3\xa9"}),
       0,
       ".hidden/\n10/\n9/\nAlpha/\n_x/\nabc/\nabcd/\nbeta/\n"
       "\xc3\x89t\xc3\xa9/\n"},
      {"no folders",
       [](auto dir) { harness::writeFile(dir / "only-a-file", "data"); }, "x\n",
       transcript({}), 0, "only-a-file = data\n"},
      // "a" becomes "ba", which sorts after "b": the pass must not meet it
      // again.
      {"each folder renamed once", folders({"a", "b"}), "b\n\n",
       transcript({"ba", "bb"}), 0, "ba/\nbb/\n"},
      {"an empty prefix leaves every name", folders({"a", "b"}), "!!!\n\n",
       transcript({"a", "b"}), 0, "a/\nb/\n"},
      // Not at a terminal, the end of input and any line confirm.
      {"a confirmation line of any text", folders({"a"}), "x\nno\n",
       transcript({"xa"}), 0, "xa/\n"},
      {"no confirmation line", folders({"a"}), "x\n", transcript({"xa"}), 0,
       "xa/\n"},
      {"input ends in the prefix line", folders({"a"}), "x", transcript({"xa"}),
       0, "xa/\n"},
      // Only a terminal's end of input is not final: a device that is not
      // one, or a file, ends it for good, and that confirms.
      {"input from /dev/null",
       folders({"a"}),
       "",
       transcript({"a"}),
       0,
       "a/\n",
       {.inputFile = "/dev/null"}},
      {"input from a file",
       folders({"a"}),
       "",
       transcript({"xa"}),
       0,
       "xa/\n",
       {.inputFile = inputFile.string()}},
  });
}

TEST(Run, PrefixLineIsCleanedHoweverItArrives) {
  const std::pair<std::string, std::string> lines[] = {
      {"", "d"},                                       // no input at all
      {"\n", "d"},                                     // ENTER alone
      {"abc\r\n", "abcd"},                             // CR LF as LF
      {"no-line-feed", "no-line-feedd"},               // input ends mid-line
      {"\xc3\x89t\xc3\xa9 2020!\n", "t 2020d"},        // accents, punctuation
      {"  my-dir_01  \n", "  my-dir_01  d"},           // spaces stay
      {"a/b\\c:d\n", "abcdd"},                         // no path separators
      {"x.y\nsecond line\n", "xyd"},                   // only the first line
      {std::string(100000, '!') + "long\n", "longd"},  // read whole
      // Only at a terminal do keys' escape sequences go whole.
      {"2019\x1b[D\x1b[D-\x1b[F \n", "2019DD-F d"},
      {"\x1b[200~2019 \x1b[201~\n", "2002019 201d"},
  };
  for (const auto& [input, line] : lines) {
    expectRun({"input " + input.substr(0, 20), folders({"d"}), input,
               transcript({line}), 0, line + "/\n"});
  }
}

TEST(Run, BrokenStandardOutputDoesNotStopTheRun) {
  for (const Stdout out : {Stdout::closedPipe, Stdout::full, Stdout::closed}) {
    expectRun({"broken output",
               folders({"a"}),
               "x\n\n",
               "",
               0,
               "xa/\n",
               {.out = out}});
  }
}

// Names are shown as they are, but for the bytes that could disguise them:
// controls, bytes that are not UTF-8 and the controls of text direction,
// each shown as \x and two hex digits. The renames use the real names.
TEST(Run, NamesInThePreview) {
  // Names with characters outside the prefix's set, and characters beyond
  // the Basic Multilingual Plane (a pair of UTF-16 units on Windows).
  std::vector<std::string> unusual = {
      " lead",           "#%&'()+,;=@[]^`{}~",
      "a.b!c",           "pair\xf0\x9f\x98\x80",
      "Ünïcödé",         "\xe4\xb8\xad\xe6\x96\x87",
      "zero\u200bwidth",  // U+200B stays
      "\ufeffbom",        // U+FEFF stays
      "join\u200ded",     // U+200D stays
  };
  std::sort(unusual.begin(), unusual.end());
  std::string renamed;
  std::vector<std::string> lines;
  for (const std::string& name : unusual) {
    lines.push_back("p" + name);
    renamed += "p" + name + "/\n";
  }
  // Each: the name and how the preview shows it.
  const std::vector<std::pair<std::string, std::string>> disguised = {
      {"\x1b[2Jclear", "\\x1b[2Jclear"},
      {"line\nfeed", "line\\x0afeed"},
      {"tab\tand\x7f", "tab\\x09and\\x7f"},
      {"c1\xc2\x9b"
       "31m",
       "c1\\xc2\\x9b31m"},
      {"c1\xc2\x80"
       "first",
       "c1\\xc2\\x80first"},
      {"rlo\xe2\x80\xaetxt.exe", "rlo\\xe2\\x80\\xaetxt.exe"},
      {"lrm\xe2\x80\x8e", "lrm\\xe2\\x80\\x8e"},
      {"isolate\xe2\x81\xa6", "isolate\\xe2\\x81\\xa6"},
      {"alm\xd8\x9c", "alm\\xd8\\x9c"},
      {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},
      {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
      {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
      {"cut\xe4\xb8", "cut\\xe4\\xb8"},
      {"stray\x80", "stray\\x80"},
      {"beyond\xf5\x80\x80\x80", "beyond\\xf5\\x80\\x80\\x80"},
      // A backslash starts every escape, so it is escaped too: these two
      // names would otherwise show alike.
      {"a\\x0ab", "a\\x5cx0ab"},
      {"a\nb", "a\\x0ab"},
  };
  std::vector<std::string> names;
  std::vector<std::string> shown;
  std::string disguisedRenamed;
  auto sorted = disguised;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& [name, display] : sorted) {
    names.push_back(name);
    shown.push_back("p" + display);
    disguisedRenamed += "p" + name + "/\n";
  }
  expectRuns({
      {"unusual names", folders(unusual), "p\n\n", transcript(lines), 0,
       renamed},
      {"names that could disguise themselves",
       folders(names),
       "p\n\n",
       transcript(shown),
       0,
       disguisedRenamed,
       {},
       platform.noControlCharacters},
  });
}

// Links are never folders, even where the listing does not tell entry types
// and each entry must be looked at without following links. Under Wine,
// Linux's links show as reparse points (a dangling one not at all), and
// Windows has no FIFOs.
TEST(Run, OnlyRealFoldersAreListed) {
  const Maker entries = [](const fs::path& dir) {
    fs::create_directory(dir / "real");
    harness::writeFile(dir / "file", "data");
    fs::create_directory_symlink("real", dir / "link-to-folder");
    fs::create_symlink("file", dir / "link-to-file");
    fs::create_symlink("nowhere", dir / "dangling");
    if (!underWine) {
      ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    }
  };
  const std::string after =
      std::string("dangling@ -> nowhere\n") + (underWine ? "" : "fifo|\n") +
      "file = data\nlink-to-file@ -> file\nlink-to-folder@ -> real\nxreal/\n";
  expectRuns({
      {"entry types given", entries, "x\n", transcript({"xreal"}), 0, after},
      {"no entry types",
       entries,
       "x\n",
       transcript({"xreal"}),
       0,
       after,
       {.fault = "no-entry-types"},
       platform.noFaultShim},
  });
}

TEST(Run, Failures) {
  const std::string longPrefix(300, 'n');
  // A new name of PATH_MAX bytes, which no call that takes a path accepts.
  const std::string pathMaxPrefix(4096 - 6, 'p');
  const Maker taken = folders({"a", "b", "c"}, [](auto dir) {
    harness::writeFile(dir / "xb", "file xb");
  });
  expectRuns({
      {"the first failure stops the run, earlier renames stay", taken, "x\n\n",
       transcript({"xa", "xb", "xc"}) + "rename b xb: " + platform.taken + "\n",
       1, "b/\nc/\nxa/\nxb = file xb\n"},
      {"a name too long for the file system", folders({"a"}),
       longPrefix + "\n\n",
       transcript({longPrefix + "a"}) + "rename a " + longPrefix +
           "a: " + platform.tooLong + "\n",
       1, "a/\n"},
      {"a name too long for any path",
       folders({"abcdef"}),
       pathMaxPrefix + "\n\n",
       transcript({pathMaxPrefix + "abcdef"}) + "rename abcdef " +
           pathMaxPrefix + "abcdef: " + platform.tooLong + "\n",
       1,
       "abcdef/\n",
       {},
       platform.noPathMax},
      {"names shown in the failure line as in the preview",
       folders({"\xff\x1b"},
               [](auto dir) { harness::writeFile(dir / "x\xff\x1b", "f"); }),
       "x\n\n",
       transcript({"x\\xff\\x1b"}) +
           "rename \\xff\\x1b x\\xff\\x1b: " + platform.taken + "\n",
       1,
       "x\xff\x1b = f\n\xff\x1b/\n",
       {},
       platform.noControlCharacters},
      // Windows names ignore case: a new name taken in another case is
      // taken.
      {"a name taken in another case",
       folders(
           {"a"},
           [](auto dir) { harness::makeFolderWithMarker(dir / "xA", "k"); }),
       "x\n\n",
       transcript({"xa", "xxA"}) + "rename a xa: " + platform.taken + "\n",
       1,
       "a/\nxA/\nxA/marker = k\n",
       {},
       platform.namesHeedCase},
      {"a rename without permission",
       folders({"a"},
               [](auto dir) {
                 fs::permissions(dir, fs::perms::owner_all |
                                          fs::perms::others_read |
                                          fs::perms::others_exec);
               }),
       "x\n\n",
       transcript({"xa"}) + "rename a xa: Permission denied\n",
       1,
       "a/\n",
       {.unprivileged = true},
       platform.noUnixPermissions},
  });
}

// The first folder's new name is taken by an entry of each kind. Nothing may
// be replaced, and the run stops before anything is renamed: also where the
// file system refuses the exclusive rename, and the program looks before it
// renames (not under Wine, where that way is not built).
TEST(RunSafety, AnExistingEntryIsNeverReplaced) {
  struct Kind {
    const char* what;
    void (*make)(const fs::path& target);
    bool listed;  // the target is itself a folder of the run
    std::string reason = platform.taken;
  };
  const Kind kinds[] = {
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
      {"dangling link",
       [](const fs::path& t) { fs::create_symlink("nowhere", t); }, false,
       platform.dangling},
  };
  for (const std::string fault : {"", "noreplace-einval"}) {
    if (!fault.empty() && !platform.noFaultShim.empty()) continue;
    // Without the exclusive rename, every run looks first: the first way.
    if (!fault.empty() && !harness::exclusiveRename) continue;
    for (const Kind& kind : kinds) {
      const Maker make = [&kind](const fs::path& dir) {
        harness::makeFolderWithMarker(dir / "a", "mine");
        kind.make(dir / "xa");
      };
      const ScratchDir before;
      make(before.path());
      const Result result = expectRun({
          std::string(kind.what) + " " + fault,
          make,
          "x\n\n",
          transcript(kind.listed ? std::vector<std::string>{"xa", "xxa"}
                                 : std::vector<std::string>{"xa"}) +
              "rename a xa: " + kind.reason + "\n",
          1,
          harness::tree(before.path()),
          {.fault = fault},
      });
      // The refusal was the program's own, after looking at the name.
      if (!fault.empty()) {
        EXPECT_EQ(result.faultMarks, "noreplace-einval xa/\nlstat xa\n")
            << kind.what;
      }
    }
  }
}

TEST(RunSafety, RenamesWhereTheExclusiveRenameIsRefused) {
  if (!platform.noFaultShim.empty()) GTEST_SKIP() << platform.noFaultShim;
  if (!harness::exclusiveRename) {
    GTEST_SKIP() << "this build has no exclusive rename: every rename looks "
                    "first, in every other test";
  }
  const Maker twoFolders = [](const fs::path& dir) {
    harness::makeFolderWithMarker(dir / "a", "a's");
    harness::makeFolderWithMarker(dir / "b", "b's");
  };
  const Result renamed =
      expectRun({"free names",
                 twoFolders,
                 "x\n\n",
                 transcript({"xa", "xb"}),
                 0,
                 "xa/\nxa/marker = a's\nxb/\nxb/marker = b's\n",
                 {.fault = "noreplace-einval"}});
  EXPECT_EQ(renamed.faultMarks,
            "noreplace-einval xa/\nlstat xa\nnoreplace-einval xb/\nlstat xb\n");
  // An entry's own name needs no exclusive rename.
  expectRun({"same names",
             twoFolders,
             "\n\n",
             transcript({"a", "b"}),
             0,
             "a/\na/marker = a's\nb/\nb/marker = b's\n",
             {.fault = "noreplace-einval", .faultMayNotHappen = true}});
}

// A misspelt fault must not pass for one that never happens: the shims end
// the run before the program starts.
TEST(FaultShims, RefuseUnknownFaults) {
  if (!platform.noFaultShim.empty()) GTEST_SKIP() << platform.noFaultShim;
  std::vector<std::string> faults = {"noreplace-einvall"};
  if (!harness::underAddressSanitizer) {
    faults.insert(faults.end(), {"allocation-fails=", "allocation-fails=2x"});
  }
  for (const std::string& fault : faults) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    const Result result = harness::run(
        scratch.path(), "x\n\n", {.fault = fault, .faultMayNotHappen = true});
    EXPECT_EQ(result.out, "") << fault;
    EXPECT_EQ(result.err, "fault shim: unknown fault \"" + fault + "\"\n");
    EXPECT_EQ(result.status, 125) << fault;
    EXPECT_EQ(harness::tree(scratch.path()), "a/\n") << fault;
  }
}

// A listing that fails after its first entry. The working directory's path
// is shown in the failure line as names are.
TEST(Run, ListingThatFailsMidwayRenamesNothing) {
  if (!platform.noFaultShim.empty()) GTEST_SKIP() << platform.noFaultShim;
  const std::pair<std::string, std::string> directories[] = {
      {"plain", "plain"},
      {"line\nfeed", "line\\x0afeed"},
      {"\x1b[2Jclear", "\\x1b[2Jclear"},
  };
  for (const auto& [name, shown] : directories) {
    const ScratchDir scratch;
    const fs::path dir = scratch.path() / name;
    fs::create_directory(dir);
    folders({"a", "b", "c"})(dir);
    const Result result = harness::run(dir, "x\n\n", {.fault = "listing-eio"});
    EXPECT_EQ(result.out, greeting + "FindNextFile " + scratch.path().string() +
                              "/" + shown + ": Input/output error\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(harness::tree(dir), "a/\nb/\nc/\n");
  }
}

// Windows does not let anyone remove a process's working directory. Wine
// does, but keeps the directory's name: the listing is what fails there.
TEST(Run, VanishedWorkingDirectoryFailsWithTheReasonAlone) {
  const ScratchDir scratch;
  const fs::path gone = scratch.path() / "gone";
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

TEST(Run, UnreadableWorkingDirectoryFailsToOpen) {
  if (!platform.noUnixPermissions.empty()) {
    GTEST_SKIP() << platform.noUnixPermissions;
  }
  const ScratchDir scratch;
  const fs::path locked = scratch.path() / "locked";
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

// A run that a caller handed a non-blocking standard input: reads that find
// nothing yet are tried again once there is something, not taken for the
// end of input.
TEST(Run, NonBlockingInputIsWaitedFor) {
  if (!platform.noNonBlockingInput.empty()) {
    GTEST_SKIP() << platform.noNonBlockingInput;
  }
  const ScratchDir scratch;
  fs::create_directory(scratch.path() / "a");
  harness::Session session(scratch.path(), {.nonBlockingInput = true});
  ASSERT_TRUE(session.waitFor(greeting));
  // Late, so that the program meets an empty pipe first.
  usleep(200 * 1000);
  const Result result = session.finish("x\n\n");
  EXPECT_EQ(result.out, transcript({"xa"}));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(harness::tree(scratch.path()), "xa/\n");
}

TEST(Run, AbortAtEitherPromptEndsWithStatusTwo) {
  const ScratchDir scratch;
  fs::create_directory(scratch.path() / "a");
  fs::create_directory(scratch.path() / "b");
  for (const bool atConfirmation : {false, true}) {
    for (const int event : platform.abortSignals) {
      harness::Session session(scratch.path());
      ASSERT_TRUE(session.waitFor(greeting));
      if (atConfirmation) {
        session.send("x\n");
        ASSERT_TRUE(session.waitFor(confirmation));
      }
      session.signal(event);
      const Result result = session.awaitEnd();
      EXPECT_EQ(result.out,
                atConfirmation ? transcript({"xa", "xb"}) : greeting)
          << strsignal(event);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, 2) << strsignal(event);
    }
  }
  EXPECT_EQ(harness::tree(scratch.path()), "a/\nb/\n");
}

// Started with an abort signal ignored, as nohup starts a program for
// SIGHUP, the program leaves it ignored: the signal does not end the run.
TEST(Run, SignalsIgnoredAtTheStartStayIgnored) {
  if (!platform.noUnixSignals.empty()) GTEST_SKIP() << platform.noUnixSignals;
  for (const int event : platform.abortSignals) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    harness::Session session(scratch.path(), {.ignoredSignals = {event}});
    ASSERT_TRUE(session.waitFor(greeting));
    session.signal(event);
    session.send("x\n");
    ASSERT_TRUE(session.waitFor(confirmation));
    session.signal(event);
    const Result result = session.finish("\n");
    EXPECT_EQ(result.out, transcript({"xa"})) << strsignal(event);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0) << strsignal(event);
    EXPECT_EQ(harness::tree(scratch.path()), "xa/\n") << strsignal(event);
  }
}

TEST(Run, ChangesAfterThePreviewMeetTheListAsItWas) {
  const ScratchDir scratch;
  const fs::path& dir = scratch.path();
  folders({"a", "b", "c"})(dir);
  harness::Session session(dir);
  ASSERT_TRUE(session.waitFor(greeting));
  session.send("x\n");
  ASSERT_TRUE(session.waitFor(confirmation));
  fs::create_directory(dir / "0-new");                          // not listed
  harness::makeFolderWithMarker(dir / "xb", "someone else's");  // taken
  const Result result = session.finish("\n");
  EXPECT_EQ(result.out, transcript({"xa", "xb", "xc"}) +
                            "rename b xb: " + platform.taken + "\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(harness::tree(dir),
            "0-new/\nb/\nc/\nxa/\nxb/\nxb/marker = someone else's\n");
}

// A folder that someone else replaces by a file or a link after the
// preview is not renamed: the preview promised folders only, and nothing
// else is touched. The run stops there as at any failed rename, the folders
// before it renamed. Also where an empty prefix renames each folder to its
// own name, and where the program looks before it renames.
TEST(RunSafety, AFolderReplacedAfterThePreviewIsNotRenamed) {
  struct Replacement {
    const char* what;
    void (*make)(const fs::path& entry);
    std::string shown;  // in the tree afterwards
    std::string notHere{};
  };
  const Replacement replacements[] = {
      {.what = "a file",
       .make = [](const fs::path& b) { harness::writeFile(b, "FILE"); },
       .shown = "b = FILE\n"},
      {.what = "a link to a folder",
       .make = [](const fs::path& b) { fs::create_directory_symlink("c", b); },
       .shown = "b@ -> c\n"},
      {.what = "a dangling link",
       .make = [](const fs::path& b) { fs::create_symlink("nowhere", b); },
       .shown = "b@ -> nowhere\n",
       .notHere = platform.noDanglingLinks},
  };
  struct Way {
    std::string prefix;
    std::string fault{};
    std::string marks{};  // what the fault shim marks
  };
  std::vector<Way> ways = {{.prefix = "x"}, {.prefix = ""}};
  if (platform.noFaultShim.empty() && harness::exclusiveRename) {
    ways.push_back({.prefix = "x",
                    .fault = "noreplace-einval",
                    .marks = "noreplace-einval xa/\nlstat xa\n"
                             "noreplace-einval xb/\nlstat xb\n"});
  }
  for (const Replacement& replacement : replacements) {
    if (!replacement.notHere.empty()) continue;
    for (const Way& way : ways) {
      const std::string what = std::string(replacement.what) + ", prefix \"" +
                               way.prefix + "\" " + way.fault;
      const ScratchDir scratch;
      folders({"a", "b", "c"})(scratch.path());
      harness::Session session(scratch.path(), {.fault = way.fault});
      ASSERT_TRUE(session.waitFor(greeting));
      session.send(way.prefix + "\n");
      ASSERT_TRUE(session.waitFor(confirmation));
      fs::remove(scratch.path() / "b");
      replacement.make(scratch.path() / "b");
      const Result result = session.finish("\n");
      const std::string& p = way.prefix;
      EXPECT_EQ(result.out, transcript({p + "a", p + "b", p + "c"}) +
                                "rename b " + p + "b: " + platform.notAFolder +
                                "\n")
          << what;
      EXPECT_EQ(result.err, "") << what;
      EXPECT_EQ(result.status, 1) << what;
      EXPECT_EQ(harness::tree(scratch.path()),
                p.empty() ? "a/\n" + replacement.shown + "c/\n"
                          : replacement.shown + "c/\nxa/\n")
          << what;
      EXPECT_EQ(result.faultMarks, way.marks) << what;
    }
  }
}

// What follows the two answers in a file stays there for the next command
// to read, as head and the shell's read leave it: after a complete run and
// after a failure line.
TEST(Run, InputAfterTheAnswersStaysForTheNextCommand) {
  struct Answers {
    const char* what;
    Maker make;
    std::string input;
    int status;
    std::string tree;
    std::string left;  // what the next command reads
  };
  const Answers cases[] = {
      {.what = "a complete run",
       .make = folders({"a"}),
       .input = "x\n\nnext\nand more\n",
       .status = 0,
       .tree = "xa/\n",
       .left = "next\nand more\n"},
      {.what = "a failure",
       .make = folders(
           {"a"}, [](auto dir) { harness::writeFile(dir / "xa", "taken"); }),
       .input = "x\nno\nnext",
       .status = 1,
       .tree = "a/\nxa = taken\n",
       .left = "next"},
      {.what = "input that ends inside the answers",
       .make = folders({"a"}),
       .input = "x\n",
       .status = 0,
       .tree = "xa/\n",
       .left = ""},
  };
  const ScratchDir inputs;
  for (const Answers& c : cases) {
    const fs::path file = inputs.path() / "answers";
    harness::writeFile(file, c.input);
    const ScratchDir scratch;
    c.make(scratch.path());
    // { vorrandel >/dev/null; cat; } < answers, with the program's status.
    const Result result = harness::run(
        scratch.path(), "",
        {.inputFile = file.string(),
         .wrapper = {"/bin/sh", "-c",
                     "\"$@\" >/dev/null; status=$?; cat; exit $status", "sh"}});
    EXPECT_EQ(result.out, c.left) << c.what;
    EXPECT_EQ(result.err, "") << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(harness::tree(scratch.path()), c.tree) << c.what;
  }
}

// The removed folder's name is shown in the failure line as in the preview
// (Windows names hold no line feed: there a space stands for it).
TEST(Run, FolderRemovedAfterThePreviewStopsTheRun) {
  const std::string removed = underWine ? "b c" : "b\nc";
  const std::string shown = underWine ? "b c" : "b\\x0ac";
  for (const std::string prefix : {"x", ""}) {
    const ScratchDir scratch;
    folders({"a", removed, "d"})(scratch.path());
    harness::Session session(scratch.path());
    ASSERT_TRUE(session.waitFor(greeting));
    session.send(prefix + "\n");
    ASSERT_TRUE(session.waitFor(confirmation));
    fs::remove(scratch.path() / removed);
    const Result result = session.finish("\n");
    EXPECT_EQ(result.out,
              transcript({prefix + "a", prefix + shown, prefix + "d"}) +
                  "rename " + shown + " " + prefix + shown + ": " +
                  platform.missing + "\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(harness::tree(scratch.path()),
              prefix.empty() ? "a/\nd/\n" : "d/\nxa/\n");
  }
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
TEST(Run, TypedAtATerminal) {
  const ScratchDir scratch;
  fs::create_directory(scratch.path() / "\xc3\x89t\xc3\xa9");
  harness::Session session(scratch.path(), {.terminal = true});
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
  EXPECT_EQ(harness::tree(scratch.path()), "n x\xc3\x89t\xc3\xa9/\n");
}

// The abort keys typed at a terminal, and the terminal closing, end the run
// at once with status 2 at either prompt, also where Ctrl+C cuts short the
// console read under Wine.
TEST(Run, AbortAtATerminalAtEitherPrompt) {
  const ScratchDir scratch;
  fs::create_directory(scratch.path() / "a");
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
      harness::Session session(scratch.path(), {.terminal = true});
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
      EXPECT_EQ(harness::tree(scratch.path()), "a/\n");
    }
  }
}

}  // namespace
