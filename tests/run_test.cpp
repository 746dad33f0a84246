// End-to-end: the real binary in a fresh directory, its whole standard
// output compared byte for byte, its exit status, its silence on standard
// error, and the directory tree afterwards. Most cases are rows of tables
// run by one helper; the runs that need the program driven while it waits
// are tests of their own.
//
// Built a second time for vorrandel.exe under Wine (see wine/). Every
// difference there is gathered in one place, `platform`, the only reader of
// harness::underWine: the system's reasons are Wine's words, a few names and
// one failure line differ, and the cases that a Windows file system or
// Windows itself cannot express are skipped, each with its reason: a whole
// test through GTEST_SKIP, a row of a table in a line of the test's output.

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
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

// What differs between the Linux build and vorrandel.exe under Wine.
struct Platform {
  // The system's reasons as the program reports them: the C library's words
  // on Linux, FormatMessage's under Wine (Windows' own are longer, such as
  // "Cannot create a file when that file already exists.").
  std::string taken;        // the new name is taken
  std::string missing;      // the folder to rename is gone
  std::string tooLong;      // the new name is too long for the file system
  std::string dangling;     // the new name is held by a link that leads nowhere
  std::string notAFolder;   // the folder to rename is no longer one
  std::string pathTooLong;  // the new name is longer than any path may be
  // The events that abort a run: on Linux the signals; under Wine only
  // SIGINT stands for a Windows event (Ctrl+C). Wine handles SIGQUIT,
  // SIGTERM and SIGHUP itself, and Ctrl+Break, the closing of the console
  // window, logoff and shutdown cannot be raised under Wine without a
  // console.
  std::vector<int> abortSignals;
  // Why a case cannot be expressed here; empty where it can.
  std::string noControlCharacters;  // names with controls or backslashes
  std::string noFaultShim;          // faults injected into the C library
  std::string noUnixPermissions;    // a run as a user without rights
  std::string noUnixSignals;        // signals as Unix sends them
  std::string noNonBlockingInput;   // a non-blocking pipe as standard input
  std::string noNonBlockingOutput;  // a non-blocking pipe as standard output
  std::string noPathMax;            // a name of PATH_MAX bytes
  std::string noDanglingLinks;      // a link that leads nowhere
  std::string namesHeedCase;        // names that differ in case only
  std::string noFifos;              // a FIFO among the entries
  std::string noQuitKeyOrHangUp;    // the quit key, or a hang-up, at a terminal
  std::string noOwnDescriptors;     // the program's descriptors, from /proc
  std::string noClosedConnection;   // input and output that close together
  // What a link that takes a folder's new name leads to: the folder itself.
  // Wine takes a link to the folder being renamed for that folder, and moves
  // the folder onto itself: nothing happens, and it reports success. There
  // the link leads to the directory above instead.
  std::string linkToAFolder;
  // The name of a folder removed after the preview, with a line feed that
  // the preview and the failure line show escaped, and how they show it.
  // Windows names hold no line feed: there a space stands for it.
  std::string removedName;
  std::string removedNameShown;
  // The failure line of a run whose working directory `dir` was removed
  // after it started: the reason alone on Linux, where the directory is gone
  // before it is opened. Windows does not let anyone remove a process's
  // working directory; Wine does, but keeps the directory's name, and
  // opening it is what fails there.
  std::string (*vanishedDirectory)(const fs::path& dir);
};

const Platform platform =
    harness::underWine
        ? Platform{
              .taken = "File already exists.",
              .missing = "File not found.",
              // Wine's word for a Linux name that is too long.
              .tooLong = "File not found.",
              .dangling = "Directory name invalid.",
              .notAFolder = "Directory name invalid.",
              .pathTooLong = "File name is too long.",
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
              .noNonBlockingOutput = "a non-blocking pipe is tried on Linux "
                                     "only",
              .noPathMax = "a Windows path may be 32,767 UTF-16 units long",
              .noDanglingLinks = "Wine shows no Linux link that leads "
                                 "nowhere",
              .namesHeedCase = "",
              .noFifos = "Windows has no FIFOs",
              .noQuitKeyOrHangUp =
                  "Wine turns only Ctrl+C into a console event; the quit key "
                  "and the hang-up reach it as Unix signals, which it does "
                  "not pass on",
              .noOwnDescriptors = "under Wine the process holds Wine's own "
                                  "descriptors beside the program's",
              .noClosedConnection =
                  "Windows tells no pipe's writer that its reader has gone "
                  "but by a write that fails, so there the end of input "
                  "confirms",
              .linkToAFolder = "..",
              .removedName = "b c",
              .removedNameShown = "b c",
              .vanishedDirectory =
                  [](const fs::path& dir) {
                    return expected::openFailed(harness::shownPath(dir),
                                                "Path not found.");
                  },
          }
        : Platform{
              .taken = "File exists",
              .missing = "No such file or directory",
              .tooLong = "File name too long",
              .dangling = "File exists",
              .notAFolder = "Not a directory",
              .pathTooLong = "File name too long",
              .abortSignals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP},
              .noControlCharacters = "",
              .noFaultShim = "",
              .noUnixPermissions = "",
              .noUnixSignals = "",
              .noNonBlockingInput = "",
              .noNonBlockingOutput = "",
              .noPathMax = "",
              .noDanglingLinks = "",
              .namesHeedCase = "Linux names heed case: xa and xA are two "
                               "names",
              .noFifos = "",
              .noQuitKeyOrHangUp = "",
              .noOwnDescriptors = "",
              .noClosedConnection = "",
              .linkToAFolder = "a",
              .removedName = "b\nc",
              .removedNameShown = "b\\x0ac",
              .vanishedDirectory =
                  [](const fs::path& /*dir*/) {
                    return expected::reasonAlone("No such file or directory");
                  },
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

// Whether the row `what` runs here: where `notHere` gives a reason it
// cannot, says so in the test's output, with the reason.
bool runsHere(std::string_view what, std::string_view notHere) {
  if (notHere.empty()) return true;
  std::cout << "Row \"" << what << "\" skipped here: " << notHere << '\n';
  return false;
}

void expectRuns(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    if (runsHere(c.what, c.notHere)) expectRun(c);
  }
}

// Enough folders with long names that the preview is several times the
// size of the program's output buffer (64 KiB).
Case largePreview() {
  std::vector<std::string> names;
  std::vector<std::string> lines;
  std::string after;
  for (int i = 100; i < 400; ++i) {
    // Built by appends: a false -Wrestrict from GCC 12 otherwise.
    std::string name = "f";
    name += std::to_string(i);
    name.append(240, 'n');
    lines.push_back("x" + name);
    after += "x" + name + "/\n";
    names.push_back(std::move(name));
  }
  return {.what = "a preview larger than the output buffer",
          .make = folders(names),
          .input = "x\n",
          .out = transcript(lines),
          .status = 0,
          .tree = after};
}

TEST(Run, Dialogue) {
  const ScratchDir inputs;
  const fs::path inputFile = inputs.path() / "input";
  harness::writeFile(inputFile, "x\n");
  const Maker noteAndTwoFolders = folders({"Music", "Photos"}, [](auto dir) {
    harness::writeFile(dir / "notes.txt", "file notes.txt");
  });
  expectRuns({
      {.what = "the typical run",
       .make = noteAndTwoFolders,
       .input = "2019 \n\n",
       .out = transcript({"2019 Music", "2019 Photos"}),
       .status = 0,
       .tree = "2019 Music/\n2019 Photos/\nnotes.txt = file notes.txt\n"},
      {.what = "folders in byte order",
       .make = folders({"beta", "Alpha", "_x", "10", "9", "abcd", "abc",
                        "\xc3\x89t\xc3\xa9", ".hidden"}),
       .input = "\n",
       .out = transcript({".hidden", "10", "9", "Alpha", "_x", "abc", "abcd",
                          "beta", "\xc3\x89t\xc3\xa9"}),
       .status = 0,
       .tree = ".hidden/\n10/\n9/\nAlpha/\n_x/\nabc/\nabcd/\nbeta/\n"
               "\xc3\x89t\xc3\xa9/\n"},
      // Only "." and ".." are left out, not every name they begin.
      {.what = "names that begin with dots",
       .make = folders({"...", "..x", ".x", "x.."}),
       .input = "p\n",
       .out = transcript({"p...", "p..x", "p.x", "px.."}),
       .status = 0,
       .tree = "p.../\np..x/\np.x/\npx../\n"},
      largePreview(),
      {.what = "no folders",
       .make =
           [](auto dir) { harness::writeFile(dir / "only-a-file", "data"); },
       .input = "x\n",
       .out = transcript({}),
       .status = 0,
       .tree = "only-a-file = data\n"},
      // "a" becomes "ba", which sorts after "b": the pass must not meet it
      // again.
      {.what = "each folder renamed once",
       .make = folders({"a", "b"}),
       .input = "b\n\n",
       .out = transcript({"ba", "bb"}),
       .status = 0,
       .tree = "ba/\nbb/\n"},
      {.what = "an empty prefix leaves every name",
       .make = folders({"a", "b"}),
       .input = "!!!\n\n",
       .out = transcript({"a", "b"}),
       .status = 0,
       .tree = "a/\nb/\n"},
      // Not at a terminal, the end of input and any line confirm.
      {.what = "a confirmation line of any text",
       .make = folders({"a"}),
       .input = "x\nno\n",
       .out = transcript({"xa"}),
       .status = 0,
       .tree = "xa/\n"},
      {.what = "no confirmation line",
       .make = folders({"a"}),
       .input = "x\n",
       .out = transcript({"xa"}),
       .status = 0,
       .tree = "xa/\n"},
      {.what = "input ends in the prefix line",
       .make = folders({"a"}),
       .input = "x",
       .out = transcript({"xa"}),
       .status = 0,
       .tree = "xa/\n"},
      // Only a terminal's end of input is not final: a device that is not
      // one, or a file, ends it for good, and that confirms.
      {.what = "input from /dev/null",
       .make = folders({"a"}),
       .input = "",
       .out = transcript({"a"}),
       .status = 0,
       .tree = "a/\n",
       .options = {.inputFile = "/dev/null"}},
      {.what = "input from a file",
       .make = folders({"a"}),
       .input = "",
       .out = transcript({"xa"}),
       .status = 0,
       .tree = "xa/\n",
       .options = {.inputFile = inputFile.string()}},
      // A read or a write that a signal cut short is made again: it is no
      // end of input, and no failed write.
      {.what = "reads and writes that a signal interrupts",
       .make = folders({"a"}),
       .input = "x\n\n",
       .out = transcript({"xa"}),
       .status = 0,
       .tree = "xa/\n",
       .options = {.fault = "interrupted"},
       .notHere = platform.noFaultShim},
  });
}

TEST(Run, PrefixLineIsCleanedHoweverItArrives) {
  struct Line {
    const char* what;
    std::string input;    // the whole standard input
    std::string renamed;  // what the folder "d" is renamed to
  };
  const Line lines[] = {
      {.what = "no input at all", .input = "", .renamed = "d"},
      {.what = "ENTER alone", .input = "\n", .renamed = "d"},
      {.what = "CR LF as LF", .input = "abc\r\n", .renamed = "abcd"},
      {.what = "input ends mid-line",
       .input = "no-line-feed",
       .renamed = "no-line-feedd"},
      {.what = "accents and punctuation",
       .input = "\xc3\x89t\xc3\xa9 2020!\n",
       .renamed = "t 2020d"},
      {.what = "spaces stay",
       .input = "  my-dir_01  \n",
       .renamed = "  my-dir_01  d"},
      {.what = "no path separators", .input = "a/b\\c:d\n", .renamed = "abcdd"},
      {.what = "only the first line",
       .input = "x.y\nsecond line\n",
       .renamed = "xyd"},
      {.what = "a long line read whole",
       .input = std::string(100000, '!') + "long\n",
       .renamed = "longd"},
      // Longer than a read, with text in each read: the prefix comes in
      // pieces, and all of them make the new name.
      {.what = "a line of several reads",
       .input = "first" + std::string(70000, '!') + "second" +
                std::string(70000, '!') + "third\n",
       .renamed = "firstsecondthirdd"},
      // Only at a terminal do keys' escape sequences go whole.
      {.what = "keys' escape sequences",
       .input = "2019\x1b[D\x1b[D-\x1b[F \n",
       .renamed = "2019DD-F d"},
      {.what = "a bracketed paste",
       .input = "\x1b[200~2019 \x1b[201~\n",
       .renamed = "2002019 201d"},
  };
  // Through a pipe, and from a file, which is read in whole pieces.
  const ScratchDir inputs;
  const fs::path file = inputs.path() / "input";
  for (const Line& line : lines) {
    harness::writeFile(file, line.input);
    for (const bool fromFile : {false, true}) {
      expectRun({.what = std::string(line.what) +
                         (fromFile ? ", from a file" : ", through a pipe"),
                 .make = folders({"d"}),
                 .input = line.input,
                 .out = transcript({line.renamed}),
                 .status = 0,
                 .tree = line.renamed + "/\n",
                 .options = {.inputFile = fromFile ? file.string() : ""}});
    }
  }
}

TEST(Run, BrokenStandardOutputDoesNotStopTheRun) {
  const std::pair<const char*, Stdout> outputs[] = {
      {"output to a pipe whose reader is gone", Stdout::closedPipe},
      {"output to a full device", Stdout::full},
      {"output closed", Stdout::closed},
  };
  // Several buffers' worth: what could not be written is dropped, not kept
  // to be written again, and the output buffer never overflows.
  const Case large = largePreview();
  for (const auto& [what, out] : outputs) {
    expectRun({.what = what,
               .make = folders({"a"}),
               .input = "x\n\n",
               .out = "",
               .status = 0,
               .tree = "xa/\n",
               .options = {.out = out}});
    expectRun({.what = std::string(what) + ", " + large.what,
               .make = large.make,
               .input = large.input,
               .out = "",
               .status = 0,
               .tree = large.tree,
               .options = {.out = out}});
  }
}

// A connection that closes once the confirmation is shown, its input and
// its output both, as sshd closes a program's pipes when its client ends on
// Ctrl+C (ssh without -t): no answer was given, and the run aborts with
// status 2, renaming nothing. A line that comes first confirms, whatever
// becomes of the output then; so does an input that had ended before the
// prompt, as in `printf 'x\n' | vorrandel | head -n 3`.
TEST(Run, AConnectionThatClosesAtTheConfirmationAborts) {
  if (!platform.noClosedConnection.empty()) {
    GTEST_SKIP() << platform.noClosedConnection;
  }
  for (const bool lineFirst : {false, true}) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    harness::Session session(scratch.path());
    session.send("x\n");
    ASSERT_TRUE(session.waitFor(confirmation));
    ASSERT_TRUE(session.waitUntilReading());
    if (lineFirst) session.send("\n");
    session.hangUp();
    const Result result = session.awaitEnd();
    EXPECT_EQ(result.status, lineFirst ? 0 : 2) << lineFirst;
    EXPECT_EQ(harness::tree(scratch.path()), lineFirst ? "xa/\n" : "a/\n")
        << lineFirst;
  }
  // The output gone before the prompt, as where `| head -n 3` has left: the
  // end of the input that follows is no closing of the dialogue's window.
  {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    harness::Session session(scratch.path(), {.out = Stdout::closedPipe});
    session.send("x\n");
    ASSERT_TRUE(session.waitUntilReading());
    const Result result = session.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(harness::tree(scratch.path()), "xa/\n");
  }
  expectRun({.what = "the answers piped in, the dialogue into head -n 3",
             .make = folders({"a"}),
             .input = "",
             .out = greeting.substr(0, greeting.find("\n\n") + 2),
             .status = 0,
             .tree = "xa/\n",
             .options = {.wrapper = {"/bin/bash", "-c",
                                     "set -o pipefail; printf 'x\\n' | "
                                     "\"$0\" | head -n 3"}}});
}

// Where the look at the standard streams fails (for want of memory),
// nothing tells that anyone still sees the dialogue: at a terminal the run
// ends with status 1 once the confirmation prompt is out, reading no
// confirmation and renaming nothing.
TEST(Run, ALookAtTheStreamsThatFailsConfirmsNothing) {
  if (!platform.noFaultShim.empty()) GTEST_SKIP() << platform.noFaultShim;
  const ScratchDir scratch;
  fs::create_directory(scratch.path() / "a");
  harness::Session session(scratch.path(),
                           {.terminal = true, .fault = "look-enomem"});
  ASSERT_TRUE(session.waitUntilShown("allowed):"));
  session.send("x\r");
  ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."));
  session.send("\r");
  const Result result = session.awaitEnd();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(harness::tree(scratch.path()), "a/\n");
}

// A folder's name, and how the preview shows it.
struct ShownName {
  std::string name;
  std::string shown;
};

// The run that gives the folders `names` the prefix "p": the preview shows
// each as it is given, in the names' byte order.
Case prefixRun(std::string what, std::vector<ShownName> names) {
  std::sort(names.begin(), names.end(),
            [](const ShownName& one, const ShownName& other) {
              return one.name < other.name;
            });
  std::vector<std::string> made;
  std::vector<std::string> lines;
  std::string renamed;
  for (const ShownName& name : names) {
    made.push_back(name.name);
    lines.push_back("p" + name.shown);
    renamed += "p" + name.name + "/\n";
  }
  return {.what = std::move(what),
          .make = folders(made),
          .input = "p\n\n",
          .out = transcript(lines),
          .status = 0,
          .tree = renamed};
}

// Names are shown as they are, but for the bytes that could disguise them:
// controls, bytes that are not UTF-8, the controls of text direction, what
// draws nothing and blanks at the end, each byte shown as \x and two hex
// digits. The renames use the real names.
TEST(Run, NamesInThePreview) {
  // Names with characters outside the prefix's set, and characters beyond
  // the Basic Multilingual Plane (a pair of UTF-16 units on Windows).
  const std::vector<std::string> unusualNames = {
      " lead",
      "#%&'()+,;=@[]^`{}~",
      "a.b!c",
      "pair\xf0\x9f\x98\x80",
      "Ünïcödé",
      "\xe4\xb8\xad\xe6\x96\x87",
      // Joiners and a selector that shape the character before them.
      "\U0001f468\u200d\U0001f469\u200d\U0001f467",
      "\u2764\ufe0f",
  };
  std::vector<ShownName> unusual;
  std::transform(unusualNames.begin(), unusualNames.end(),
                 std::back_inserter(unusual), [](const std::string& name) {
                   return ShownName{.name = name, .shown = name};
                 });
  // Characters that draw nothing, and a blank at the end, would make these
  // names look like "Photos", "Doc", "Tag" and "Music".
  const std::vector<ShownName> invisible = {
      {.name = "Photos\u200b", .shown = "Photos\\xe2\\x80\\x8b"},
      {.name = "\ufeffDoc", .shown = "\\xef\\xbb\\xbfDoc"},
      {.name = "Tag\U000e0041", .shown = "Tag\\xf3\\xa0\\x81\\x81"},
      {.name = "Music ", .shown = "Music\\x20"},
  };
  // Code points that no character is assigned to, which a terminal may
  // draw as nothing: these would all look like "Music".
  const std::vector<ShownName> unassigned = {
      {.name = "Music", .shown = "Music"},
      {.name = "Music\uffff", .shown = "Music\\xef\\xbf\\xbf"},
      {.name = "Mus\ufdd0ic", .shown = "Mus\\xef\\xb7\\x90ic"},
      {.name = "Mu\u0378sic", .shown = "Mu\\xcd\\xb8sic"},
      {.name = "Music\U0001fffe", .shown = "Music\\xf0\\x9f\\xbf\\xbe"},
      // Characters newer than Unicode 14.0, which Debian 12's terminals
      // drop: these would look like "Photos".
      {.name = "Photos", .shown = "Photos"},
      {.name = "Photos\U0001e4ec", .shown = "Photos\\xf0\\x9e\\x93\\xac"},
      {.name = "\U00031350Photos", .shown = "\\xf0\\xb1\\x8d\\x90Photos"},
  };
  const std::vector<ShownName> disguised = {
      {.name = "\x1b[2Jclear", .shown = "\\x1b[2Jclear"},
      {.name = "line\nfeed", .shown = "line\\x0afeed"},
      {.name = "tab\tand\x7f", .shown = "tab\\x09and\\x7f"},
      {.name = "c1\xc2\x9b"
               "31m",
       .shown = "c1\\xc2\\x9b31m"},
      {.name = "c1\xc2\x80"
               "first",
       .shown = "c1\\xc2\\x80first"},
      {.name = "rlo\xe2\x80\xaetxt.exe", .shown = "rlo\\xe2\\x80\\xaetxt.exe"},
      {.name = "lrm\xe2\x80\x8e", .shown = "lrm\\xe2\\x80\\x8e"},
      {.name = "isolate\xe2\x81\xa6", .shown = "isolate\\xe2\\x81\\xa6"},
      {.name = "alm\xd8\x9c", .shown = "alm\\xd8\\x9c"},
      {.name = "latin1 \xe9t\xe9", .shown = "latin1 \\xe9t\\xe9"},
      {.name = "overlong\xc0\xaf", .shown = "overlong\\xc0\\xaf"},
      {.name = "surrogate\xed\xa0\x80", .shown = "surrogate\\xed\\xa0\\x80"},
      {.name = "cut\xe4\xb8", .shown = "cut\\xe4\\xb8"},
      {.name = "stray\x80", .shown = "stray\\x80"},
      {.name = "beyond\xf5\x80\x80\x80", .shown = "beyond\\xf5\\x80\\x80\\x80"},
      // A backslash starts every escape, so it is escaped too: these two
      // names would otherwise show alike.
      {.name = "a\\x0ab", .shown = "a\\x5cx0ab"},
      {.name = "a\nb", .shown = "a\\x0ab"},
  };
  Case controls = prefixRun("names that could disguise themselves", disguised);
  controls.notHere = platform.noControlCharacters;
  expectRuns({
      prefixRun("unusual names", unusual),
      prefixRun("names with characters that draw nothing", invisible),
      prefixRun("names with code points no character is assigned to",
                unassigned),
      // The prefix shows as it is and the name as it is shown alone: a
      // blank that ends the prefix is no blank at the end of the line.
      {.what = "a name of blanks after a prefix that ends in one",
       .make = folders({" ", "a"}),
       .input = "p \n\n",
       .out = transcript({"p \\x20", "p a"}),
       .status = 0,
       .tree = "p  /\np a/\n"},
      controls,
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
    if (platform.noFifos.empty()) {
      ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    }
  };
  const std::string after =
      std::string("dangling@ -> nowhere\n") +
      (platform.noFifos.empty() ? "fifo|\n" : "") +
      "file = data\nlink-to-file@ -> file\nlink-to-folder@ -> real\nxreal/\n";
  expectRuns({
      {.what = "entry types given",
       .make = entries,
       .input = "x\n",
       .out = transcript({"xreal"}),
       .status = 0,
       .tree = after},
      {.what = "no entry types",
       .make = entries,
       .input = "x\n",
       .out = transcript({"xreal"}),
       .status = 0,
       .tree = after,
       .options = {.fault = "no-entry-types"},
       .notHere = platform.noFaultShim},
      // Removed by someone else between the listing and its look-up: left
      // out, as it is no longer there, and the rest goes on. The fault shim
      // marks the look-up that found it gone.
      {.what = "no entry types, and a folder gone before its look-up",
       .make = folders({"vanishing"}, entries),
       .input = "x\n",
       .out = transcript({"xreal"}),
       .status = 0,
       .tree = after,
       .options = {.fault = "entry-vanishes"},
       .notHere = platform.noFaultShim},
  });
}

// Why a run as root cannot be refused a write here, or empty when it can or
// the tests do not run as root: root may write into any folder, and a run
// that drops to the unprivileged user 65534 (as harness::Options'
// `unprivileged` does) needs the right to change its user, which root in a
// user namespace without that user lacks.
std::string rootCannotDropPrivileges() {
  if (geteuid() != 0) return "";
  const pid_t child = fork();
  if (child == 0) {
    constexpr uid_t unprivileged = 65534;
    _exit(setgroups(0, nullptr) == 0 && setgid(unprivileged) == 0 &&
                  setuid(unprivileged) == 0
              ? 0
              : 1);
  }
  int status = -1;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
      WEXITSTATUS(status) == 0) {
    return "";
  }
  return "the tests run as root, who may write into any folder, and cannot "
         "become the unprivileged user 65534 here";
}

TEST(Run, Failures) {
  const std::string longPrefix(300, 'n');
  // A new name of PATH_MAX bytes, which no call that takes a path accepts.
  const std::string pathMaxPrefix(4096 - 6, 'p');
  // Larger than the output buffer (64 KiB): written straight through, after
  // what was written before it.
  const std::string hugePrefix(70000, 'h');
  const Maker taken = folders({"a", "b", "c"}, [](auto dir) {
    harness::writeFile(dir / "xb", "file xb");
  });
  expectRuns({
      {.what = "the first failure stops the run, earlier renames stay",
       .make = taken,
       .input = "x\n\n",
       .out = transcript({"xa", "xb", "xc"}) +
              expected::renameFailed("b", "xb", platform.taken),
       .status = 1,
       .tree = "b/\nc/\nxa/\nxb = file xb\n"},
      {.what = "a name too long for the file system",
       .make = folders({"a"}),
       .input = longPrefix + "\n\n",
       .out = transcript({longPrefix + "a"}) +
              expected::renameFailed("a", longPrefix + "a", platform.tooLong),
       .status = 1,
       .tree = "a/\n"},
      {.what = "a name too long for any path",
       .make = folders({"abcdef"}),
       .input = pathMaxPrefix + "\n\n",
       .out = transcript({pathMaxPrefix + "abcdef"}) +
              expected::renameFailed("abcdef", pathMaxPrefix + "abcdef",
                                     platform.tooLong),
       .status = 1,
       .tree = "abcdef/\n",
       .notHere = platform.noPathMax},
      {.what = "a prefix larger than the output buffer",
       .make = folders({"a", "b"}),
       .input = hugePrefix + "\n\n",
       .out =
           transcript({hugePrefix + "a", hugePrefix + "b"}) +
           expected::renameFailed("a", hugePrefix + "a", platform.pathTooLong),
       .status = 1,
       .tree = "a/\nb/\n"},
      // The system's refusal, unlike memory running out in the program's
      // own work, keeps its names.
      {.what = "a rename refused for want of memory",
       .make = folders({"a", "b"}),
       .input = "x\n\n",
       .out = transcript({"xa", "xb"}) +
              expected::renameFailed("a", "xa", "Cannot allocate memory"),
       .status = 1,
       .tree = "a/\nb/\n",
       .options = {.fault = "rename-enomem"},
       .notHere = platform.noFaultShim},
      {.what = "names shown in the failure line as in the preview",
       .make = folders(
           {"\xff\x1b"},
           [](auto dir) { harness::writeFile(dir / "x\xff\x1b", "f"); }),
       .input = "x\n\n",
       .out =
           transcript({"x\\xff\\x1b"}) +
           expected::renameFailed("\\xff\\x1b", "x\\xff\\x1b", platform.taken),
       .status = 1,
       .tree = "x\xff\x1b = f\n\xff\x1b/\n",
       .notHere = platform.noControlCharacters},
      // The prefix shows as it is, here as in the preview: a space at its
      // end is followed by the name.
      {.what = "a prefix that ends in a space, in the failure line",
       .make = folders(
           {"a"}, [](auto dir) { harness::writeFile(dir / "2019 a", "f"); }),
       .input = "2019 \n\n",
       .out = transcript({"2019 a"}) +
              expected::renameFailed("a", "2019 a", platform.taken),
       .status = 1,
       .tree = "2019 a = f\na/\n"},
      // Windows names ignore case: a new name taken in another case is
      // taken.
      {.what = "a name taken in another case",
       .make = folders(
           {"a"},
           [](auto dir) { harness::makeFolderWithMarker(dir / "xA", "k"); }),
       .input = "x\n\n",
       .out = transcript({"xa", "xxA"}) +
              expected::renameFailed("a", "xa", platform.taken),
       .status = 1,
       .tree = "a/\nxA/\nxA/marker = k\n",
       .notHere = platform.namesHeedCase},
      // A folder that no one may write into, its owner included: the run
      // fails as whoever runs the tests. Root may write anywhere, so a run
      // as root drops to the unprivileged user.
      {.what = "a rename without permission",
       .make = folders({"a"},
                       [](auto dir) {
                         fs::permissions(dir, fs::perms::owner_read |
                                                  fs::perms::owner_exec |
                                                  fs::perms::others_read |
                                                  fs::perms::others_exec);
                       }),
       .input = "x\n\n",
       .out = transcript({"xa"}) +
              expected::renameFailed("a", "xa", "Permission denied"),
       .status = 1,
       .tree = "a/\n",
       .options = {.unprivileged = true},
       .notHere = platform.noUnixPermissions.empty()
                      ? rootCannotDropPrivileges()
                      : platform.noUnixPermissions},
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
      {.what = "empty folder",
       .make = [](const fs::path& t) { fs::create_directory(t); },
       .listed = true},
      {.what = "folder",
       .make =
           [](const fs::path& t) { harness::makeFolderWithMarker(t, "keep"); },
       .listed = true},
      {.what = "file",
       .make = [](const fs::path& t) { harness::writeFile(t, "keep"); },
       .listed = false},
      {.what = "link to a folder",
       .make =
           [](const fs::path& t) {
             fs::create_directory_symlink(platform.linkToAFolder, t);
           },
       .listed = false},
      {.what = "dangling link",
       .make = [](const fs::path& t) { fs::create_symlink("nowhere", t); },
       .listed = false,
       .reason = platform.dangling},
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
          .what = std::string(kind.what) + " " + fault,
          .make = make,
          .input = "x\n\n",
          .out = transcript(kind.listed ? std::vector<std::string>{"xa", "xxa"}
                                        : std::vector<std::string>{"xa"}) +
                 expected::renameFailed("a", "xa", kind.reason),
          .status = 1,
          .tree = harness::tree(before.path()),
          .options = {.fault = fault},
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
  // Refused for its flag, or missing from the kernel or filtered out.
  for (const std::string fault : {"noreplace-einval", "noreplace-enosys"}) {
    const Result renamed =
        expectRun({.what = "free names, " + fault,
                   .make = twoFolders,
                   .input = "x\n\n",
                   .out = transcript({"xa", "xb"}),
                   .status = 0,
                   .tree = "xa/\nxa/marker = a's\nxb/\nxb/marker = b's\n",
                   .options = {.fault = fault}});
    EXPECT_EQ(renamed.faultMarks,
              fault + " xa/\nlstat xa\n" + fault + " xb/\nlstat xb\n");
  }
  // A look that fails tells nothing of the new name: the run stops there,
  // and the empty folder under that name is not replaced.
  const Result unlooked =
      expectRun({.what = "a look that fails",
                 .make =
                     [](const fs::path& dir) {
                       harness::makeFolderWithMarker(dir / "a", "a's");
                       fs::create_directory(dir / "xa");
                     },
                 .input = "x\n\n",
                 .out = transcript({"xa", "xxa"}) +
                        expected::renameFailed("a", "xa", "Input/output error"),
                 .status = 1,
                 .tree = "a/\na/marker = a's\nxa/\n",
                 .options = {.fault = "look-eio"}});
  EXPECT_EQ(unlooked.faultMarks, "look-eio xa/\nlstat xa\n");
  // An entry's own name needs no exclusive rename.
  expectRun(
      {.what = "same names",
       .make = twoFolders,
       .input = "\n\n",
       .out = transcript({"a", "b"}),
       .status = 0,
       .tree = "a/\na/marker = a's\nb/\nb/marker = b's\n",
       .options = {.fault = "noreplace-einval", .faultMayNotHappen = true}});
}

// A new name of PATH_MAX bytes or more is refused as the system refuses
// it, without being built or handed to any call; one a byte shorter is
// handed to the system, which refuses it too. The fault shim's refusal of
// the exclusive rename, and its mark of the look-up after it, show which
// names reached a call.
TEST(RunSafety, ANameAtThePathLimitReachesNoCall) {
  if (!platform.noPathMax.empty()) GTEST_SKIP() << platform.noPathMax;
  if (!platform.noFaultShim.empty()) GTEST_SKIP() << platform.noFaultShim;
  if (!harness::exclusiveRename) {
    GTEST_SKIP() << "this build has no exclusive rename for the fault shim to "
                    "refuse and mark";
  }
  struct Length {
    const char* what;
    std::size_t newName;  // bytes
    bool called;          // whether the name reaches a rename
  };
  const Length lengths[] = {
      {.what = "PATH_MAX bytes", .newName = PATH_MAX, .called = false},
      {.what = "a byte less", .newName = PATH_MAX - 1, .called = true},
  };
  for (const Length& length : lengths) {
    const std::string folder = "abcdef";
    const std::string prefix(length.newName - folder.size(), 'p');
    const std::string newName = prefix + folder;
    const Result result = expectRun({
        .what = length.what,
        .make = folders({folder}),
        .input = prefix + "\n\n",
        .out = transcript({newName}) +
               expected::renameFailed(folder, newName, platform.tooLong),
        .status = 1,
        .tree = folder + "/\n",
        .options = {.fault = "noreplace-einval", .faultMayNotHappen = true},
    });
    EXPECT_EQ(result.faultMarks,
              length.called
                  ? "noreplace-einval " + newName + "/\nlstat " + newName + "\n"
                  : "")
        << length.what;
  }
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
  struct Directory {
    std::string name;
    std::string shown;  // in the failure line
  };
  const Directory directories[] = {
      {.name = "plain", .shown = "plain"},
      {.name = "line\nfeed", .shown = "line\\x0afeed"},
      {.name = "\x1b[2Jclear", .shown = "\\x1b[2Jclear"},
  };
  for (const Directory& directory : directories) {
    const ScratchDir scratch;
    const fs::path dir = scratch.path() / directory.name;
    fs::create_directory(dir);
    folders({"a", "b", "c"})(dir);
    const Result result = harness::run(dir, "x\n\n", {.fault = "listing-eio"});
    EXPECT_EQ(result.out,
              greeting + expected::readFailed(
                             scratch.path().string() + "/" + directory.shown,
                             "Input/output error"));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(harness::tree(dir), "a/\nb/\nc/\n");
  }
}

// The line differs under Wine, which keeps the directory's name (see
// `platform`). A prefix line that input ends without a line feed leaves
// nothing on the screen where no one types it: the failure line follows the
// prompt directly (at a terminal, see terminal_test.cpp).
TEST(Run, VanishedWorkingDirectoryFailsAsEachSystemReportsIt) {
  for (const std::string input : {"x\n", "x"}) {
    const ScratchDir scratch;
    const fs::path gone = scratch.path() / "gone";
    fs::create_directory(gone);
    harness::Session session(gone);
    ASSERT_TRUE(session.waitFor(greeting));
    fs::remove(gone);
    const Result result = session.finish(input);
    EXPECT_EQ(result.out, greeting + platform.vanishedDirectory(gone)) << input;
    EXPECT_EQ(result.err, "") << input;
    EXPECT_EQ(result.status, 1) << input;
  }
}

TEST(Run, UnreadableWorkingDirectoryFailsToOpen) {
  if (!platform.noUnixPermissions.empty()) {
    GTEST_SKIP() << platform.noUnixPermissions;
  }
  if (const std::string why = rootCannotDropPrivileges(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const ScratchDir scratch;
  const fs::path locked = scratch.path() / "locked";
  fs::create_directory(locked);
  fs::create_directory(locked / "inside");
  fs::permissions(locked, fs::perms::owner_write | fs::perms::owner_exec |
                              fs::perms::others_exec);
  const Result result = harness::run(locked, "x\n", {.unprivileged = true});
  EXPECT_EQ(result.out, greeting + expected::openFailed(locked.string(),
                                                        "Permission denied"));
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
  // Also where a signal cuts the reads and the waits short: each is made
  // again.
  for (const std::string fault : {"", "interrupted"}) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    harness::Session session(scratch.path(),
                             {.fault = fault, .nonBlockingInput = true});
    ASSERT_TRUE(session.waitFor(greeting)) << fault;
    // Sent only once the program waits in a poll, which it enters only
    // after a read found the pipe empty. The input stays open: only the
    // answers, not the pipe's end, may wake the program.
    ASSERT_TRUE(session.waitUntilPolling()) << fault;
    session.send("x\n\n");
    ASSERT_TRUE(session.waitFor(transcript({"xa"}))) << fault;
    const Result result = session.finish();
    EXPECT_EQ(result.out, transcript({"xa"})) << fault;
    EXPECT_EQ(result.err, "") << fault;
    EXPECT_EQ(result.status, 0) << fault;
    EXPECT_EQ(harness::tree(scratch.path()), "xa/\n") << fault;
  }
}

// While it waits for the confirmation, the program holds nothing open but
// its standard streams: the directory it listed was closed once read.
TEST(Run, HoldsNothingButItsStandardStreamsWhileItWaits) {
  if (!platform.noOwnDescriptors.empty()) {
    GTEST_SKIP() << platform.noOwnDescriptors;
  }
  const ScratchDir scratch;
  fs::create_directory(scratch.path() / "a");
  harness::Session session(scratch.path());
  session.send("x\n");
  ASSERT_TRUE(session.waitFor(transcript({"xa"})));
  EXPECT_EQ(session.openDescriptors(), "0 1 2");
  const Result result = session.finish("\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(harness::tree(scratch.path()), "xa/\n");
}

// Likewise for standard output: a write that finds the pipe full waits until
// it has room, and the whole preview arrives.
TEST(Run, NonBlockingOutputIsWaitedFor) {
  if (!platform.noNonBlockingOutput.empty()) {
    GTEST_SKIP() << platform.noNonBlockingOutput;
  }
  const Case large = largePreview();
  // Also where a signal cuts the writes and the waits short: each is made
  // again.
  for (const std::string fault : {"", "interrupted"}) {
    const ScratchDir scratch;
    large.make(scratch.path());
    harness::Session session(scratch.path(),
                             {.fault = fault, .nonBlockingOutput = true});
    session.send(large.input);
    // Nothing is read until the program waits in a poll, which it enters
    // only after a write found the pipe full. Then room for a part of what
    // waits: the write it makes is cut short, and the rest must follow.
    ASSERT_TRUE(session.waitUntilPolling()) << fault;
    ASSERT_TRUE(session.readPartAndWaitForRefill(4096)) << fault;
    const Result result = session.finish("\n");
    EXPECT_EQ(result.out, large.out) << fault;
    EXPECT_EQ(result.err, "") << fault;
    EXPECT_EQ(result.status, 0) << fault;
    EXPECT_EQ(harness::tree(scratch.path()), large.tree) << fault;
  }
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
                            expected::renameFailed("b", "xb", platform.taken));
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
    if (!runsHere(replacement.what, replacement.notHere)) continue;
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
      EXPECT_EQ(result.out,
                transcript({p + "a", p + "b", p + "c"}) +
                    expected::renameFailed("b", p + "b", platform.notAFolder))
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
      {.what = "one byte after the answers",
       .make = folders({"a"}),
       .input = "x\n\nz",
       .status = 0,
       .tree = "xa/\n",
       .left = "z"},
      // The program reads in pieces of 64 KiB: what it read past the
      // answers goes back, and what it never read stays.
      {.what = "more after the answers than one read takes",
       .make = folders({"a"}),
       .input = "x\n\n" + std::string(100000, 'r') + "\n",
       .status = 0,
       .tree = "xa/\n",
       .left = std::string(100000, 'r') + "\n"},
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
// (see `platform` for Windows, whose names hold no line feed).
TEST(Run, FolderRemovedAfterThePreviewStopsTheRun) {
  const std::string& removed = platform.removedName;
  const std::string& shown = platform.removedNameShown;
  for (const std::string prefix : {"x", ""}) {
    const ScratchDir scratch;
    folders({"a", removed, "d"})(scratch.path());
    harness::Session session(scratch.path());
    ASSERT_TRUE(session.waitFor(greeting));
    session.send(prefix + "\n");
    ASSERT_TRUE(session.waitFor(confirmation));
    fs::remove(scratch.path() / removed);
    const Result result = session.finish("\n");
    EXPECT_EQ(
        result.out,
        transcript({prefix + "a", prefix + shown, prefix + "d"}) +
            expected::renameFailed(shown, prefix + shown, platform.missing));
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

// At a terminal, what was typed ahead is thrown away once the preview and
// the warning are out and before the prompt is: an ENTER typed after the
// prompt appears always counts, however soon. The fault shim marks the
// moment of the drop with the bytes written before it.
TEST(Run, TypeAheadIsDroppedJustBeforeThePrompt) {
  if (!platform.noFaultShim.empty()) GTEST_SKIP() << platform.noFaultShim;
  const ScratchDir scratch;
  fs::create_directory(scratch.path() / "a");
  harness::Session session(scratch.path(),
                           {.terminal = true, .fault = "input-drop-seen"});
  ASSERT_TRUE(session.waitUntilShown("allowed):"));
  session.send("x\r");
  ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."));
  session.send("\r");
  const Result result = session.awaitEnd();
  EXPECT_EQ(screen(result.out),
            screen(greeting + "x\n" + preview({"xa"}) + confirmation + "\n"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(harness::tree(scratch.path()), "xa/\n");
  const std::string prompt = "Press ENTER to confirm...\n";
  const std::size_t beforePrompt = transcript({"xa"}).size() - prompt.size();
  EXPECT_EQ(result.faultMarks, "input dropped after output bytes " +
                                   std::to_string(beforePrompt) + "\n");
}

// Started with an abort signal blocked, as a launcher that forgets to
// unblock it hands it on, the program unblocks it: the signal aborts the
// run, and the confirmation that follows renames nothing.
TEST(Run, SignalsBlockedAtTheStartAbort) {
  if (!platform.noUnixSignals.empty()) GTEST_SKIP() << platform.noUnixSignals;
  for (const int event : platform.abortSignals) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    harness::Session session(scratch.path(), {.blockedSignals = {event}});
    session.send("x\n");
    ASSERT_TRUE(session.waitFor(confirmation));
    session.signal(event);
    const Result result = session.finish("\n");
    EXPECT_EQ(result.out, transcript({"xa"})) << strsignal(event);
    EXPECT_EQ(result.status, 2) << strsignal(event);
    EXPECT_EQ(harness::tree(scratch.path()), "a/\n") << strsignal(event);
  }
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
    std::string notHere{};
  };
  const Abort aborts[] = {
      {.what = "Ctrl+C", .keys = "\x03"},
      {.what = "Ctrl+\\",
       .keys = "\x1c",
       .notHere = platform.noQuitKeyOrHangUp},
      {.what = "closing the terminal",
       .keys = "",
       .notHere = platform.noQuitKeyOrHangUp},
  };
  for (const Abort& abort : aborts) {
    if (!runsHere(abort.what, abort.notHere)) continue;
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

// Closing the terminal aborts also where its signal is ignored, as under
// nohup: the hang-up is seen once the prompt is out or its line has ended,
// whatever else a terminal that hung up can no longer tell.
TEST(Run, ClosingTheTerminalWithItsSignalIgnoredAborts) {
  if (!platform.noQuitKeyOrHangUp.empty()) {
    GTEST_SKIP() << platform.noQuitKeyOrHangUp;
  }
  const ScratchDir scratch;
  fs::create_directory(scratch.path() / "a");
  for (const bool atConfirmation : {false, true}) {
    harness::Session session(scratch.path(),
                             {.terminal = true, .ignoredSignals = {SIGHUP}});
    ASSERT_TRUE(session.waitUntilShown("allowed):"));
    if (atConfirmation) {
      session.send("x\r");
      ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."));
    }
    session.hangUp();
    const Result result = session.awaitEnd();
    EXPECT_EQ(result.status, 2) << atConfirmation;
    EXPECT_EQ(harness::tree(scratch.path()), "a/\n");
  }
}

}  // namespace
