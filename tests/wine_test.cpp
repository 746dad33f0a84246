// End-to-end tests of what only vorrandel.exe does, under Wine: names
// reached exactly, names Windows reserves, paths past MAX_PATH, and the
// console. The real program in a fresh directory, its whole output compared
// byte for byte, its exit status, and the directory tree afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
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
      {"CONI", "N$"},      {"CON", "OUT$"},     {"co", "nin$.log"},
      {"Con", "out$ .x"},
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

// The processes the harness started that have not ended (under Wine, the
// program, or the launcher that waits for it): the children of this test
// process, by their directories in /proc.
std::vector<fs::path> runningChildren() {
  std::vector<fs::path> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && state != 'Z') children.push_back(entry.path());
  }
  return children;
}

// The run's terminal, reached through the process the harness started.
int childTerminal() {
  for (const fs::path& child : runningChildren()) {
    const std::string input = (child / "fd" / "0").string();
    const int terminal = open(input.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal >= 0 && isatty(terminal) != 0) return terminal;
    if (terminal >= 0) close(terminal);
  }
  return -1;
}

// Changes the settings of the run's terminal, as stty run beside it would.
void changeTerminal(void (*change)(termios& settings)) {
  const int terminal = childTerminal();
  ASSERT_GE(terminal, 0) << "no terminal of the run's found";
  termios settings{};
  ASSERT_EQ(tcgetattr(terminal, &settings), 0);
  change(settings);
  ASSERT_EQ(tcsetattr(terminal, TCSANOW, &settings), 0);
  close(terminal);
}

// Ctrl+Z is the terminal's suspend key, which Wine leaves on: it never
// reaches the console as a character unless the key is turned off.
void letCtrlZThrough() {
  changeTerminal(
      [](termios& settings) { settings.c_cc[VSUSP] = _POSIX_VDISABLE; });
}

// Ctrl+C is the terminal's interrupt key, which Wine makes the console's
// Ctrl+C event. With the terminal's signals off (stty -isig) it reaches
// the console as a key, which cuts a read short and raises no event.
void letCtrlCThrough() {
  changeTerminal([](termios& settings) { settings.c_lflag &= ~ISIG; });
}

// Types `mark` until the console echoes it, which it does only to a read
// that waits for a line, and returns whether it did. Keys typed before that
// read may be dropped (by the program, with what was typed ahead, or by the
// console, with its input at Ctrl+C), so the mark is typed again every 2.5
// seconds, eight times at most; the line then holds it once or more. False
// when the output ends, or no read takes the mark.
bool typeUntilEchoed(harness::Session& session, const std::string& mark) {
  for (int tries = 0; tries < 8; ++tries) {
    session.send(mark);
    if (session.shownWithin(mark, 2500)) return true;
  }
  return false;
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
// confirmation is still waited for: also where the line is longer than one
// read of the console (8192 units) and its rest comes in later reads.
TEST_F(Console, CtrlZAtThePromptGoesOnToTheConfirmation) {
  for (const std::string& rest : {std::string("x"), std::string(9000, 'x')}) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    harness::Session session(scratch.path(), {.terminal = true});
    ASSERT_TRUE(session.waitUntilShown("allowed):")) << rest.size();
    letCtrlZThrough();
    session.send("\x1a" + rest + "\r");
    ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."))
        << rest.size();
    // Echoed only by a read that waits for a line: no rest of the line was
    // taken for the confirmation.
    session.send("mark");
    ASSERT_TRUE(session.waitUntilShown("mark")) << rest.size();
    session.send("\r");
    const Result result = session.awaitEnd();
    EXPECT_EQ(result.status, 0) << rest.size();
    // Had the line been read, the prefix would be its x's.
    EXPECT_EQ(harness::tree(scratch.path()), "a/\n") << rest.size();
  }
}

// A read that Ctrl+C cuts short, with nothing read, is no end of input where
// the run goes on: the read is made again, at either prompt, and what is
// typed then is the answer. Wine's console, reading Ctrl+C as a key, cuts
// the read short so and raises no event, as Windows does for a run started
// with Ctrl+C ignored.
TEST(ConsoleRead, ACtrlCThatEndsNothingIsNoEndOfInput) {
  for (const bool atConfirmation : {false, true}) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    harness::Session session(scratch.path(), {.terminal = true});
    ASSERT_TRUE(session.waitUntilShown("allowed):")) << atConfirmation;
    if (atConfirmation) {
      session.send("x\r");
      ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."));
    }
    letCtrlCThrough();
    // Echoed only once a read waits for the line, then erased: Ctrl+C comes
    // to a read under way, with nothing typed.
    session.send("mark");
    ASSERT_TRUE(session.waitUntilShown("mark")) << atConfirmation;
    session.send("\x7f\x7f\x7f\x7f\x03");
    // Echoed by the read made again; at the prompt, the prefix.
    ASSERT_TRUE(typeUntilEchoed(session, "seen")) << atConfirmation;
    session.send("\r");
    if (!atConfirmation) {
      ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."));
      session.send("\r");
    }
    const Result result = session.awaitEnd();
    EXPECT_EQ(result.status, 0) << atConfirmation;
    EXPECT_EQ(result.err, "") << atConfirmation;
    // The prefix "x", or at the prompt the mark, typed once or more.
    const std::string renamed = harness::tree(scratch.path());
    EXPECT_TRUE(std::regex_match(
        renamed, std::regex(atConfirmation ? "xa/\n" : "(seen)+a/\n")))
        << atConfirmation << ": " << renamed;
  }
}

// A standard input that no read can take from is the end of input at once:
// none at all, which is no console, so that the prefix is empty and the end
// of input confirms, as from /dev/null; and a console's screen buffer
// (cmd's "< CONOUT$"), a console whose every read fails, where the end of
// input at the confirmation aborts. Nothing is renamed either way.
TEST(ConsoleRead, AnInputNoReadCanTakeFromEndsAtOnce) {
  struct Input {
    const char* verb;  // of windows_launcher
    int status;
  };
  for (const Input& input : {Input{"no-input", 0}, Input{"screen-input", 2}}) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    harness::Session session(
        scratch.path(),
        {.terminal = true, .launcher = {WINDOWS_LAUNCHER, input.verb}});
    ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."))
        << input.verb;
    const Result result = session.awaitEnd();
    EXPECT_EQ(result.status, input.status) << input.verb;
    EXPECT_EQ(result.err, "") << input.verb;
    EXPECT_EQ(harness::tree(scratch.path()), "a/\n") << input.verb;
  }
}

// A line longer than one read of the console (8192 units) with a character
// of two units, a surrogate pair, cut in two by the end of that read: the
// read takes the pair's second half at once, and the rest of the line comes
// with the next read, so that the line ends where it ends and the next is
// waited for as the confirmation.
TEST(ConsoleRead, APairCutByTheEndOfAReadIsReadWhole) {
  const ScratchDir scratch;
  harness::Session session(scratch.path(), {.terminal = true});
  ASSERT_TRUE(session.waitUntilShown("allowed):"));
  session.send(std::string(8191, 'x') + "\xf0\x9f\x98\x80y\r");
  ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."));
  ASSERT_TRUE(typeUntilEchoed(session, "mark"));
  session.send("\r");
  const Result result = session.awaitEnd();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

// With no standard output at all, or one whose every write fails (a pipe
// without a reader), at a console, nothing of the dialogue can be shown:
// the run ends with 1 at the confirmation, renaming nothing, and no answer
// is waited for.
TEST(ConsoleOutput, AnOutputNothingReachesConfirmsNothing) {
  for (const char* verb : {"no-output", "unread-output"}) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    harness::Session session(
        scratch.path(),
        {.terminal = true, .launcher = {WINDOWS_LAUNCHER, verb}});
    ASSERT_TRUE(typeUntilEchoed(session, "x")) << verb;
    session.send("\r");
    const Result result = session.awaitEnd();
    EXPECT_EQ(result.status, 1) << verb;
    EXPECT_EQ(result.err, "") << verb;
    EXPECT_EQ(harness::tree(scratch.path()), "a/\n") << verb;
  }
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

// The same where the line typed ahead still waits in the pipe, unread by
// the program, when the preview is out: it is dropped from the pipe, and
// only a terminal's pipe drops it; also a paste longer than one read of the
// pipe takes. The preview is more than the 4096 bytes that the launcher's
// pipe for the output holds, so that the program is still writing it when
// what was typed ahead reaches the pipe. (Pipes of names of their own: a
// test that runs beside the one above would find its pipe taken.)
TEST(TerminalPipe, ALineTypedAheadIntoThePipeDoesNotConfirm) {
  std::vector<std::string> names;
  std::vector<std::string> lines;
  std::string before;
  std::string renamed;
  for (int i = 40; i < 100; ++i) {
    names.push_back(std::to_string(i) + std::string(150, 'n'));
    lines.push_back("x" + names.back());
    before += names.back() + "/\n";
    renamed += "x" + names.back() + "/\n";
  }
  const std::string pastes[] = {"\n", std::string(20000, 'y') + "\n"};
  for (const auto& [pipe, typed] :
       {std::pair{"msys-1888ae32e00d56aa-pty1-from-master", true},
        std::pair{"cygwin-e022582115c10879-pty13-from-master-nat", true},
        std::pair{"msys-1888ae32e00d56aa-pipe-0x1235", false}}) {
    for (const std::string& paste : pastes) {
      const std::string what =
          std::string(pipe) + ", " + std::to_string(paste.size()) + " bytes";
      const ScratchDir scratch;
      for (const std::string& name : names) {
        fs::create_directory(scratch.path() / name);
      }
      harness::Session session(
          scratch.path(),
          {.launcher = {WINDOWS_LAUNCHER, "pipe-typed-ahead", pipe}});
      session.send("x\n" + paste);
      ASSERT_TRUE(session.waitFor(expected::upToRenames(lines))) << what;
      const Result result = session.finish();
      // Compared whole, told short: the names are long.
      EXPECT_TRUE(result.out == expected::upToRenames(lines)) << what;
      EXPECT_EQ(result.err, "") << what;
      EXPECT_EQ(result.status, typed ? 2 : 0) << what;
      EXPECT_TRUE(harness::tree(scratch.path()) == (typed ? before : renamed))
          << what << (typed ? ": renamed" : ": not renamed");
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

// A console's output mode as the program that started this one may leave
// it: line feeds drawn as glyphs (processed output off), lines cut at the
// window's edge (wrapping off), a line feed that keeps its column
// (DISABLE_NEWLINE_AUTO_RETURN). The dialogue is written with processed
// output and wrapping on and that flag off, every other setting kept, each
// of its lines shown whole; and the earlier mode is given back however the
// run ends, whatever standard input is: complete, with a failure line,
// aborted by Ctrl+C, or with standard input a pipe ("echo x | vorrandel"
// at a console). (Wine draws the dialogue the same with or without the
// flag: for that one, the mode seen while the program ran tells.)
TEST(ConsoleMode, TheOutputModeIsTheDialoguesAndGivenBack) {
  struct Mode {
    const char* earlier;
    const char* whileRunning;  // as the launcher tells the modes it saw
  };
  const Mode modes[] = {
      {"0", "0x3"}, {"b", "0x3"}, {"d", "0x7"}, {"7", "none"}};
  struct End {
    const char* what;
    bool taken;          // the new name is taken: a failure line
    const char* input;   // "-" for the console, else the line a pipe holds
    std::string answer;  // at the confirmation, where the console is read
    int status;
  };
  const End ends[] = {
      {"complete", false, "-", "\r", 0},
      {"a failure", true, "-", "\r", 1},
      {"Ctrl+C", false, "-", "\x03", 2},
      {"input a pipe", false, "x", "", 0},
  };
  for (const Mode& mode : modes) {
    for (const End& end : ends) {
      const std::string what =
          std::string("mode 0x") + mode.earlier + ", " + end.what;
      const ScratchDir scratch;
      fs::create_directory(scratch.path() / "a");
      if (end.taken) harness::writeFile(scratch.path() / "xa", "taken");
      harness::Session session(scratch.path(),
                               {.terminal = true,
                                .launcher = {WINDOWS_LAUNCHER, "output-mode",
                                             mode.earlier, end.input}});
      if (end.answer.empty()) {
        ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."))
            << what;
      } else {
        ASSERT_TRUE(session.waitUntilShown("allowed):")) << what;
        // Time enough for the launcher's looks at the mode.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        session.send("x\r");
        ASSERT_TRUE(session.waitUntilShown("Press ENTER to confirm..."))
            << what;
        session.send(end.answer);
      }
      const Result result = session.awaitEnd();
      EXPECT_EQ(result.status, end.status) << what;
      EXPECT_EQ(result.err, std::string("output mode 0x") + mode.earlier +
                                ", while it ran " + mode.whileRunning +
                                ", then 0x" + mode.earlier + "\n")
          << what;
      std::istringstream dialogue(expected::upToRenames({"xa"}));
      for (std::string line; std::getline(dialogue, line);) {
        // The console draws a space at the end of a line as the line's end.
        while (line.ends_with(' ')) line.pop_back();
        EXPECT_NE(result.out.find(line), std::string::npos)
            << what << ": not shown whole: " << line;
      }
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
// pressed. A key's release, and Shift alone, type nothing and press no key
// for that: amid a stream of them the second passes all the same. Wine
// gives a program it starts directly at a terminal a console of its own.
// Started from a shell, which shares its console, a failure ends the run at
// once and leaves the line on the shell's screen, as does a complete run
// anywhere (the other tests at a terminal).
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
      {"amid key events that type nothing, ENTER",
       {WINDOWS_LAUNCHER, "keys-typing-nothing"},
       "",
       "\r"},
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
      // Long past the quiet second, even one that the key typed at once
      // started anew, the run still waits, and the one key typed now ends
      // the wait. A wait that dropped it would not end (awaitEnd fails
      // after 20 seconds).
      std::this_thread::sleep_for(std::chrono::seconds(4));
      ASSERT_FALSE(runningChildren().empty()) << run.what << ": no wait";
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

// The null device as standard output (cmd's "> NUL") is a character
// device but no console: it takes every write, and at a console the
// confirmation is waited for as where the dialogue shows. Only what the
// console echoes is seen, and that only while a read waits for a line.
TEST(ConsoleOutput, TheNullDeviceTakesTheDialogue) {
  const ScratchDir scratch;
  fs::create_directory(scratch.path() / "a");
  harness::Session session(
      scratch.path(),
      {.terminal = true, .launcher = {WINDOWS_LAUNCHER, "null-output"}});
  session.send("mark");
  ASSERT_TRUE(session.waitUntilShown("mark"));
  session.send("\r");
  // Typed ahead until the program drops it, then echoed by the read of the
  // confirmation.
  ASSERT_TRUE(typeUntilEchoed(session, "seen"));
  session.send("\r");
  const Result result = session.awaitEnd();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(harness::tree(scratch.path()), "marka/\n");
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
