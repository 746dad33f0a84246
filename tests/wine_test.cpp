// End-to-end tests of what only vorrandel.exe does, under Wine: names
// reached exactly, names Windows reserves, paths past MAX_PATH, and the
// console. The real program in a fresh directory, its whole output compared
// byte for byte, its exit status, and the directory tree afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "transcript.h"

namespace {

namespace fs = std::filesystem;
using harness::Result;
using harness::ScratchDir;

// Wine's texts for the errors these tests meet.
const std::string invalidName = "Invalid name.";  // ERROR_INVALID_NAME
const std::string tooLong =
    "File name is too long.";  // ERROR_FILENAME_EXCED_RANGE

// Windows trims trailing dots and spaces from a name in a path it parses,
// so a folder "abc." reached that way is the file "abc". Reached exactly,
// the folder, and only the folder, is renamed. The spaces at the end show
// escaped in the preview.
TEST(Exact, TrailingDotsAndSpacesRenameTheFolderItself) {
  struct Case {
    std::string folder;
    std::string file;  // beside it, the name the trimming makes; none if empty
    std::string shown;
  };
  const Case cases[] = {
      {"abc.", "abc", "abc."},
      {"photos ", "photos", "photos\\x20"},
      {"x. .", "x", "x. ."},
      {"two..", "two", "two.."},
      {"dots...", "", "dots..."},
      {"space  ", "", "space\\x20\\x20"},
      {"mixed . ", "", "mixed .\\x20"},
  };
  for (const Case& c : cases) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / c.folder);
    std::string fileLine;
    if (!c.file.empty()) {
      harness::writeFile(scratch.path() / c.file, "kept");
      fileLine = c.file + " = kept\n";
    }
    const Result result = harness::run(scratch.path(), "2019 \n\n");
    EXPECT_EQ(result.out, expected::upToRenames({"2019 " + c.shown}))
        << '"' << c.folder << '"';
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0) << '"' << c.folder << '"';
    // "2019 ..." sorts before every name here.
    EXPECT_EQ(harness::tree(scratch.path()),
              "2019 " + c.folder + "/\n" + fileLine)
        << '"' << c.folder << '"';
  }
}

// A new name that Windows keeps for a device is never created: the run stops
// at that rename, the folders before it renamed, and no new entry is made.
TEST(Exact, ReservedNewNamesStopTheRunAndCreateNothing) {
  struct Case {
    std::string prefix;
    std::string folder;  // renamed second, after "-"
  };
  const Case cases[] = {
      {"CO", "N"},         {"nu", "l"},         {"Au", "x.txt"},
      {"PR", "N .tar.gz"}, {"COM", "1"},        {"lpt", "9"},
      {"COM", "0."},       {"LPT", "\xc2\xb9"}, {"com", "\xc2\xb3 .x"},
  };
  for (const Case& c : cases) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "-");
    fs::create_directory(scratch.path() / c.folder);
    const std::string newName = c.prefix + c.folder;
    const Result result = harness::run(scratch.path(), c.prefix + "\n\n");
    EXPECT_EQ(result.out,
              expected::upToRenames({c.prefix + "-", newName}) +
                  expected::renameFailed(c.folder, newName, invalidName))
        << newName;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1) << newName;
    std::vector<std::string> lines = {c.prefix + "-/", c.folder + "/"};
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(harness::tree(scratch.path()), lines[0] + "\n" + lines[1] + "\n")
        << newName;
  }
}

// With no prefix every name stays what it is, reserved or not: nothing is
// made, so nothing is refused.
TEST(Exact, ReservedNamesKeptAsTheyAreAreNotRefused) {
  const ScratchDir scratch;
  for (const char* name : {"CON", "nul.d", "com1"}) {
    fs::create_directory(scratch.path() / name);
  }
  const Result result = harness::run(scratch.path(), "\n\n");
  EXPECT_EQ(result.out, expected::upToRenames({"CON", "com1", "nul.d"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(harness::tree(scratch.path()), "CON/\ncom1/\nnul.d/\n");
}

// A new name whose full path would pass the 32,767 units Windows allows
// fails as Windows would fail it, before it is built.
TEST(Exact, ANewPathPastTheLongestWindowsPathFails) {
  const ScratchDir scratch;
  fs::create_directory(scratch.path() / "d");
  const std::string prefix(40000, 'p');
  const Result result = harness::run(scratch.path(), prefix + "\n\n");
  EXPECT_EQ(result.out, expected::upToRenames({prefix + "d"}) +
                            expected::renameFailed("d", prefix + "d", tooLong));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(harness::tree(scratch.path()), "d/\n");
}

// Full paths longer than MAX_PATH (260). Wine holds no path to MAX_PATH, so
// this passes with relative names too; on Windows only the exact paths make
// it work. (Wine cannot start a program whose working directory is longer
// than MAX_PATH at all, so this one stays below it.)
TEST(Exact, RenamesWherePathsPassMaxPath) {
  const ScratchDir scratch;
  const fs::path deep =
      scratch.path() / std::string(60, 'a') / std::string(60, 'b');
  const std::string name(200, 'n');
  fs::create_directories(deep / name);
  ASSERT_LT(harness::shownPath(deep).size(), 200u);
  ASSERT_GT(harness::shownPath(deep / ("x" + name)).size(), 260u);
  const Result result = harness::run(deep, "x\n\n");
  EXPECT_EQ(result.out, expected::upToRenames({"x" + name}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(harness::tree(deep), "x" + name + "/\n");
}

// The run's terminal, reached through the process the harness started: the
// one child of this test process.
int childTerminal() {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent != getpid()) continue;
    const std::string input = (entry.path() / "fd" / "0").string();
    const int terminal = open(input.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal >= 0 && isatty(terminal) != 0) return terminal;
    if (terminal >= 0) close(terminal);
  }
  return -1;
}

// Ctrl+Z is the terminal's suspend key, which Wine leaves on: it never
// reaches the console as a character unless the key is turned off.
void letCtrlZThrough() {
  const int terminal = childTerminal();
  ASSERT_GE(terminal, 0) << "no terminal of the run's found";
  termios settings{};
  ASSERT_EQ(tcgetattr(terminal, &settings), 0);
  settings.c_cc[VSUSP] = _POSIX_VDISABLE;
  ASSERT_EQ(tcsetattr(terminal, TCSANOW, &settings), 0);
  close(terminal);
}

class Console : public ::testing::Test {
 protected:
  Console() { fs::create_directory(dir() / "a"); }
  fs::path dir() const { return scratch_.path(); }
  std::string tree() const { return harness::tree(dir()); }

 private:
  ScratchDir scratch_;
};

// A console has no end of input of its own: a line that starts with Ctrl+Z
// stands for it. At the confirmation that is an abort.
TEST_F(Console, CtrlZAtTheConfirmationAbortsAndRenamesNothing) {
  harness::Session session(dir(), {.terminal = true});
  ASSERT_TRUE(session.waitUntilShown("allowed):"));
  session.send("x\r");
  ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."));
  letCtrlZThrough();
  session.send("\x1a\r");
  const Result result = session.awaitEnd();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(tree(), "a/\n");
}

// At the prompt it ends the prefix, the rest of its line unread, and the
// confirmation is still waited for.
TEST_F(Console, CtrlZAtThePromptGoesOnToTheConfirmation) {
  harness::Session session(dir(), {.terminal = true});
  ASSERT_TRUE(session.waitUntilShown("allowed):"));
  letCtrlZThrough();
  session.send("\x1ax\r");
  ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."));
  session.send("\r");
  const Result result = session.awaitEnd();
  EXPECT_EQ(result.status, 0);
  // Had the line been read, the prefix would be "x".
  EXPECT_EQ(tree(), "a/\n");
}

// An ENTER pasted together with the prefix was typed before the preview was
// shown: it is thrown away, and the run still waits for one typed after.
TEST_F(Console, TypeAheadDoesNotConfirm) {
  harness::Session session(dir(), {.terminal = true});
  ASSERT_TRUE(session.waitUntilShown("allowed):"));
  session.send("x\r\r");
  ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."));
  // The console echoes keys only to a read that waits for a line: once
  // these show, the program is waiting for its confirmation, and the ENTER
  // typed ahead was not taken for one.
  session.send("mark");
  ASSERT_TRUE(session.waitUntilShown("mark"));
  EXPECT_EQ(tree(), "a/\n");
  session.send("\x03");
  const Result result = session.awaitEnd();
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(tree(), "a/\n");
}

// The pipe that an MSYS2 or Cygwin terminal (mintty, as Git Bash has it)
// hands a Windows program in place of a console is a person typing: closing
// the window at the confirmation breaks the pipe, which aborts, and a line
// sent before the confirmation prompt does not confirm. A pipe of any other
// name is a script's, whose end confirms.
TEST(TerminalPipe, OnlyAnAnswerTypedAfterThePreviewConfirms) {
  struct Pipe {
    const char* name;
    bool typed;  // whether it is a terminal's
  };
  const Pipe pipes[] = {
      {"msys-1888ae32e00d56aa-pty0-from-master", true},
      {"cygwin-e022582115c10879-pty12-from-master-nat", true},
      {"msys-1888ae32e00d56aa-pipe-0x1234", false},
  };
  for (const Pipe& pipe : pipes) {
    for (const bool typedAhead : {false, true}) {
      const std::string what = std::string(pipe.name) +
                               (typedAhead ? ", typed ahead" : ", then closed");
      const ScratchDir scratch;
      fs::create_directory(scratch.path() / "a");
      harness::Session session(
          scratch.path(), {.launcher = {WINDOWS_LAUNCHER, "pipe", pipe.name}});
      ASSERT_TRUE(session.waitFor(expected::greeting)) << what;
      session.send(typedAhead ? "x\n\n" : "x\n");
      ASSERT_TRUE(session.waitFor(expected::upToRenames({"xa"}))) << what;
      const Result result = session.finish();
      EXPECT_EQ(result.out, expected::upToRenames({"xa"})) << what;
      EXPECT_EQ(result.err, "") << what;
      EXPECT_EQ(result.status, pipe.typed ? 2 : 0) << what;
      EXPECT_EQ(harness::tree(scratch.path()), pipe.typed ? "a/\n" : "xa/\n")
          << what;
    }
  }
}

// A console left without line input, echo or processed input by the program
// that started this one: the program reads its lines all the same, and
// gives the console back as it found it, however the run ends: complete,
// with a failure line, or aborted by Ctrl+C, which processed input makes an
// event.
TEST(ConsoleMode, AnyModeIsReadInAndGivenBack) {
  struct End {
    const char* what;
    bool taken;          // the new name is taken: a failure line
    std::string answer;  // at the confirmation
    int status;
  };
  const End ends[] = {
      {"complete", false, "\r", 0},
      {"a failure", true, "\r", 1},
      {"Ctrl+C", false, "\x03", 2},
  };
  for (const char* mode : {"0", "1"}) {
    for (const End& end : ends) {
      const std::string what = std::string("mode ") + mode + ", " + end.what;
      const ScratchDir scratch;
      fs::create_directory(scratch.path() / "a");
      if (end.taken) harness::writeFile(scratch.path() / "xa", "taken");
      harness::Session session(
          scratch.path(),
          {.terminal = true,
           .launcher = {WINDOWS_LAUNCHER, "console-mode", mode}});
      ASSERT_TRUE(session.waitUntilShown("allowed):")) << what;
      session.send("x\r");
      ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm...")) << what;
      session.send(end.answer);
      const Result result = session.awaitEnd();
      EXPECT_EQ(result.status, end.status) << what;
      EXPECT_EQ(result.err, std::string("console mode 0x") + mode +
                                ", then 0x" + mode + "\n")
          << what;
      EXPECT_EQ(harness::tree(scratch.path()), end.taken ? "a/\nxa = taken\n"
                                               : end.status == 0 ? "xa/\n"
                                                                 : "a/\n")
          << what;
    }
  }
}

// A console that serves the program alone closes with it, as the window of
// a program started by a double click does: there a failure waits for an
// ENTER typed once its line is out, so that the line can be read, and an
// ENTER typed before (during the renames) does not count; nor does one
// typed as the line appears (pressed twice, or held until it repeats):
// keys are dropped until a whole second has passed in which none was
// pressed. Wine gives a program it starts directly at a terminal a console
// of its own. Started from a shell, which shares its console, a failure
// ends the run at once and leaves the line on the shell's screen, as does
// a complete run anywhere (the other tests at a terminal).
TEST(OwnConsole, AFailureWaitsForEnterOnlyInAConsoleOfItsOwn) {
  struct Run {
    const char* what;
    std::vector<std::string> launcher;
    std::string atOnce;  // typed the moment the line is seen; none if empty
    std::string end;     // what ends the wait; none where there is no wait
  };
  const Run runs[] = {
      {"started directly, ENTER", {}, "", "\r"},
      {"started directly, ENTER as the line appears, then ENTER",
       {},
       "\r",
       "\r"},
      {"started directly, Ctrl+C", {}, "", "\x03"},
      {"started from cmd /c", {"cmd", "/c"}, "", ""},
  };
  const std::string failure =
      expected::renameFailed("a", "xa", "File already exists.");
  for (const Run& run : runs) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    harness::writeFile(scratch.path() / "xa", "taken");
    harness::Session session(scratch.path(),
                             {.terminal = true, .launcher = run.launcher});
    ASSERT_TRUE(session.waitUntilShown("allowed):")) << run.what;
    session.send("x\r");
    ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."))
        << run.what;
    // The second ENTER is typed ahead, while the run renames.
    session.send("\r\r");
    ASSERT_TRUE(session.waitUntilShown(failure.substr(0, failure.size() - 1)))
        << run.what;
    if (!run.atOnce.empty()) session.send(run.atOnce);
    if (!run.end.empty()) {
      // Echoed only by a read that waits for the line: the run has not
      // ended. Keys typed before a quiet second has passed are dropped,
      // and a steady stream of them would keep the wait dropping, so the
      // mark is typed again every 2.5 seconds, with a quiet second
      // between any two, until it is echoed.
      bool echoed = false;
      for (int tries = 0; tries < 8 && !echoed; ++tries) {
        session.send("seen");
        echoed = session.shownWithin("seen", 2500);
      }
      ASSERT_TRUE(echoed) << run.what << ": the wait ended, or never read";
      session.send(run.end);
    }
    const Result result = session.awaitEnd();
    EXPECT_EQ(result.status, 1) << run.what;
    EXPECT_EQ(result.err, "") << run.what;
    EXPECT_EQ(harness::tree(scratch.path()), "a/\nxa = taken\n") << run.what;
  }
}

// A console handle that may only be written, as standard output: it is a
// console all the same, and names show as they are.
TEST(ConsoleOutput, AWriteOnlyHandleShowsNamesAsTheyAre) {
  const ScratchDir scratch;
  fs::create_directory(scratch.path() / "\xc3\xa9");
  harness::Session session(
      scratch.path(),
      {.terminal = true, .launcher = {WINDOWS_LAUNCHER, "write-only-output"}});
  ASSERT_TRUE(session.waitUntilShown("allowed):"));
  session.send("x\r");
  ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."));
  session.send("\r");
  const Result result = session.awaitEnd();
  EXPECT_NE(result.out.find("\r\nx\xc3\xa9"), std::string::npos) << result.out;
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(harness::tree(scratch.path()), "x\xc3\xa9/\n");
}

// A working directory that Wine would not start the program in is refused
// before the program starts: it would run in C:\windows instead.
TEST(Harness, RefusesADirectoryWineWouldNotStartIn) {
  const ScratchDir scratch;
  fs::path deep = scratch.path();
  while (harness::shownPath(deep).size() <= 258) deep /= std::string(50, 'd');
  const fs::path dotted = scratch.path() / "dot." / "inside";
  for (const fs::path& dir : {deep, dotted}) {
    fs::create_directories(dir / "a");
    EXPECT_FALSE(harness::wineRefuses(dir).empty()) << dir;
    EXPECT_THROW(harness::Session session(dir), std::invalid_argument) << dir;
    EXPECT_EQ(harness::tree(dir), "a/\n");
  }
  EXPECT_EQ(harness::wineRefuses(scratch.path()), "");
}

}  // namespace
