// At a terminal window: an interactive shell leads the terminal's session,
// and the program is typed at it and runs as its foreground job. What the
// terminal shows is compared byte for byte: the program's output, with the
// terminal's line ends, and the echo of what is typed. Only a line ended by
// ENTER and typed after the preview confirms.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "transcript.h"

namespace {

namespace fs = std::filesystem;
using harness::ScratchDir;
using harness::TerminalWindow;

// `text` as the terminal shows it: each line feed written as a carriage
// return and a line feed.
std::string onTerminal(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

// The lines that end a refused run, one for each thing the program saw.
namespace refusedWith {
const std::string unread = expected::confirmRefused(expected::refusal::unread);
const std::string echoOff =
    expected::confirmRefused(expected::refusal::echoOff);
const std::string otherSession =
    expected::confirmRefused(expected::refusal::otherSession);
const std::string interruptIgnored =
    expected::confirmRefused(expected::refusal::interruptIgnored);
const std::string keysOneByOne =
    expected::confirmRefused(expected::refusal::keysOneByOne);
const std::string noSignals =
    expected::confirmRefused(expected::refusal::noSignals);
const std::string otherInterruptKey =
    expected::confirmRefused(expected::refusal::otherInterruptKey);
}  // namespace refusedWith

// Everything up to the confirmation prompt, after the prefix line was typed
// and echoed as `echo`.
std::string upToConfirmation(std::string_view echo,
                             const std::vector<std::string>& lines) {
  return onTerminal(expected::greeting) + std::string(echo) +
         onTerminal(expected::preview(lines) + expected::confirmation);
}

// `keys` as the terminal echoes them: ENTER as a line end, ESC as "^[", and
// Ctrl+D not at all.
std::string echoOf(std::string_view keys) {
  std::string echo;
  for (const char c : keys) {
    if (c == '\r') {
      echo += "\r\n";
    } else if (c == '\x1b') {
      echo += "^[";
    } else if (c != '\x04') {
      echo += c;
    }
  }
  return echo;
}

// Starts the program in the window, types `keys` at the prefix prompt and
// waits until it reads the confirmation.
bool reachConfirmation(TerminalWindow& window, std::string_view keys) {
  if (!window.startProgram() || !window.waitUntilShown("allowed): ")) {
    return false;
  }
  window.type(keys);
  return window.waitUntilShown("Press ENTER to confirm...\r\n") &&
         window.waitUntilReading();
}

class AtTerminal : public ::testing::Test {
 protected:
  fs::path dir() const { return scratch_.path(); }
  std::string tree() const { return harness::tree(dir()); }

 private:
  ScratchDir scratch_;
};

// Ctrl+D at the prefix prompt ends the prefix line, not the input: the
// program still waits for the confirmation, and ENTER confirms it.
TEST_F(AtTerminal, EndOfInputAtThePrefixPromptStillAsksForConfirmation) {
  struct Case {
    const char* what;
    std::string keys;
    std::string echo;
    std::string newName;
  };
  const Case cases[] = {
      {"Ctrl+D alone", "\x04", "", "a"},
      {"text and Ctrl+D twice", "x \x04\x04", "x ", "x a"},
      {"text and Ctrl+D once, then ENTER", "x\x04y\r", "xy\r\n", "xya"},
      // Two reads, the second longer than the room the first left: the
      // prefix is held in two pieces, and both make the new names.
      {"20 letters, Ctrl+D, 20 more, then ENTER",
       std::string(20, 'p') + "\x04" + std::string(20, 'q') + "\r",
       std::string(20, 'p') + std::string(20, 'q') + "\r\n",
       std::string(20, 'p') + std::string(20, 'q') + "a"},
  };
  for (const Case& c : cases) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    TerminalWindow window(scratch.path());
    ASSERT_TRUE(reachConfirmation(window, c.keys)) << c.what;
    EXPECT_EQ(harness::tree(scratch.path()), "a/\n") << c.what;

    window.type("\r");
    EXPECT_EQ(window.programStatus(), 0) << c.what;
    EXPECT_EQ(window.shown(), upToConfirmation(c.echo, {c.newName}) + "\r\n")
        << c.what;
    EXPECT_EQ(harness::tree(scratch.path()), c.newName + "/\n") << c.what;
  }
}

// At the confirmation only a line ended by ENTER confirms; the end of input
// aborts, and nothing more is written.
TEST_F(AtTerminal, OnlyEnterConfirms) {
  struct Case {
    const char* what;
    std::string keys;
    std::string echo;
    int status;
  };
  const Case cases[] = {
      {"ENTER", "\r", "\r\n", 0},
      {"a line", "no\r", "no\r\n", 0},
      {"Ctrl+D", "\x04", "", 2},
      {"text and Ctrl+D twice", "no\x04\x04", "no", 2},
  };
  for (const Case& c : cases) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    fs::create_directory(scratch.path() / "b");
    TerminalWindow window(scratch.path());
    ASSERT_TRUE(reachConfirmation(window, "x\r"));

    window.type(c.keys);
    EXPECT_EQ(window.programStatus(), c.status) << c.what;
    EXPECT_EQ(window.shown(), upToConfirmation("x\r\n", {"xa", "xb"}) + c.echo)
        << c.what;
    EXPECT_EQ(harness::tree(scratch.path()),
              c.status == 0 ? "xa/\nxb/\n" : "a/\nb/\n")
        << c.what;
  }
}

// A prefix line and ENTER pasted in one go: the second line was typed
// before the preview existed, so it is thrown away, and the program waits
// for an ENTER typed after it.
TEST_F(AtTerminal, TypeAheadDoesNotConfirm) {
  fs::create_directory(dir() / "a");
  TerminalWindow window(dir());
  ASSERT_TRUE(reachConfirmation(window, "x\r\r"));
  EXPECT_EQ(tree(), "a/\n");

  window.type("\r");
  EXPECT_EQ(window.programStatus(), 0);
  EXPECT_EQ(window.shown(), upToConfirmation("x\r\n\r\n", {"xa"}) + "\r\n");
  EXPECT_EQ(tree(), "xa/\n");
}

// Text ended by Ctrl+D, with no ENTER, leaves the cursor after it: a
// failure that follows starts a line of its own all the same, and where
// nothing was typed, no empty line comes before it. Here the working
// directory is removed while the program waits for the prefix, so that the
// failure comes straight after it.
TEST_F(AtTerminal, AFailureAfterTextEndedByCtrlDStartsItsOwnLine) {
  struct Case {
    const char* what;
    std::string keys;
    std::string echo;
  };
  const Case cases[] = {
      {"text, Ctrl+D twice", "x\x04\x04", "x"},
      {"text cleaning drops, Ctrl+D twice", "!\x04\x04", "!"},
      {"text in two reads, Ctrl+D", "x\x04y\x04\x04", "xy"},
      {"Ctrl+D alone", "\x04", ""},
  };
  for (const Case& c : cases) {
    const ScratchDir scratch;
    const fs::path gone = scratch.path() / "gone";
    fs::create_directory(gone);
    TerminalWindow window(gone);
    ASSERT_TRUE(window.startProgram()) << c.what;
    ASSERT_TRUE(window.waitUntilShown("allowed): ")) << c.what;
    ASSERT_TRUE(window.waitUntilReading()) << c.what;
    fs::remove(gone);

    window.type(c.keys);
    EXPECT_EQ(window.programStatus(), 1) << c.what;
    EXPECT_EQ(window.shown(), onTerminal(expected::greeting) + c.echo +
                                  (c.echo.empty() ? "" : "\r\n") +
                                  "No such file or directory\r\n")
        << c.what;
  }
}

// A terminal out of its line mode while the prefix is typed (another
// program of the session left it so, without echo) hands the program the
// prefix line and an ENTER typed after it in one read. Back in line mode by
// the confirmation, that ENTER was still typed before the preview was out:
// it must not confirm, though it waits in the program's own buffer rather
// than in the terminal's. Ctrl+S holds the program at its first write
// after that read, while the mode is put back; Ctrl+Q lets it go on. With
// echo on, the echo held by Ctrl+S and the program's held write would
// reach the screen in either order once Ctrl+Q lets both go; so the echo
// is off from before the program starts (the shell's line editor would
// give it back while it reads the command line), as a terminal that never
// echoed has it, and comes back with the line mode.
TEST_F(AtTerminal, TypeAheadReadWithThePrefixDoesNotConfirm) {
  fs::create_directory(dir() / "a");
  TerminalWindow window(dir());
  ASSERT_TRUE(window.runAtShell("stty -icanon"));
  ASSERT_TRUE(
      window.startProgram({}, "sh -c \"stty -echo; exec \\\"\\$0\\\"\""));
  ASSERT_TRUE(window.waitUntilShown("allowed): "));
  ASSERT_TRUE(window.waitUntilReading());
  window.setLineMode(false);
  window.type("\x13x\r\r");
  ASSERT_TRUE(window.waitUntilWriting());
  window.setLineMode(true);
  window.type("\x11");
  ASSERT_TRUE(window.waitUntilShown("Press ENTER to confirm...\r\n"));
  ASSERT_TRUE(window.waitUntilReading());
  EXPECT_EQ(tree(), "a/\n");

  window.type("\r");
  EXPECT_EQ(window.programStatus(), 0);
  EXPECT_EQ(window.shown(), upToConfirmation("", {"xa"}) + "\r\n");
  EXPECT_EQ(tree(), "xa/\n");
}

// Closing the window while the program waits for the confirmation: the
// shell gets the hang-up first and passes it on to the program, whose read
// may already have met the end of input. Nothing may be renamed, however
// the two meet; enough folders that renames begun would be seen.
TEST_F(AtTerminal, ClosingTheTerminalAtTheConfirmationRenamesNothing) {
  constexpr int folders = 300;
  constexpr int tries = 10;
  for (int i = 0; i < folders; ++i) {
    fs::path name = "f";
    name += std::to_string(i);
    fs::create_directory(dir() / name);
  }
  const std::string before = tree();
  for (int attempt = 0; attempt < tries; ++attempt) {
    TerminalWindow window(dir());
    ASSERT_TRUE(reachConfirmation(window, "x\r"));
    window.close();
    EXPECT_FALSE(window.programRunning());
    ASSERT_EQ(tree(), before) << "try " << attempt;
  }
}

// Keys and pastes send escape sequences at a terminal. Their letters and
// digits are no text the person typed: the prefix, as the preview shows it,
// is what they meant. A sequence that Ctrl+D cuts between two reads goes
// whole too.
TEST_F(AtTerminal, KeySequencesAreNotTyped) {
  struct Case {
    const char* what;
    std::vector<std::string> writes;  // each typed once the last is read
    std::string prefix;
  };
  const Case cases[] = {
      {"arrows and End", {"2019\x1b[D\x1b[D-\x1b[F \r"}, "2019- "},
      {"Home and End, two ways", {"\x1b[Ha\x1b[Fb\x1b[1~\x1b[4~\r"}, "ab"},
      {"Ctrl+arrows", {"a\x1b[1;5Db\x1b[1;5C\r"}, "ab"},
      {"application-mode arrows",
       {"a\x1bOD"
        "b\x1bOC\r"},
       "ab"},
      {"a bracketed paste", {"\x1b[200~2019 \x1b[201~\r"}, "2019 "},
      {"Alt+key",
       {"\x1b"
        "a\r"},
       "a"},
      {"a sequence cut between two reads", {"a\x1b[1;\x04", "5Db\r"}, "ab"},
  };
  for (const Case& c : cases) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "d");
    TerminalWindow window(scratch.path());
    ASSERT_TRUE(window.startProgram()) << c.what;
    ASSERT_TRUE(window.waitUntilShown("allowed): ")) << c.what;
    std::string echo;
    for (const std::string& keys : c.writes) {
      ASSERT_TRUE(window.typeAndWait(keys)) << c.what;
      echo += echoOf(keys);
    }
    ASSERT_TRUE(window.waitUntilShown("Press ENTER to confirm...\r\n"));

    window.type("\r");
    EXPECT_EQ(window.programStatus(), 0) << c.what;
    EXPECT_EQ(window.shown(), upToConfirmation(echo, {c.prefix + "d"}) + "\r\n")
        << c.what;
    EXPECT_EQ(harness::tree(scratch.path()), c.prefix + "d/\n") << c.what;
  }
}

// A terminal whose output goes nowhere: the person typing there never sees
// the preview or the warning, or the prompt, so no confirmation is read from
// them. The run ends with status 1 once the confirmation prompt could not
// be written, reading nothing more, writing nothing more and renaming
// nothing.
TEST_F(AtTerminal, NoConfirmationWhenTheDialogueCannotBeWritten) {
  const ScratchDir elsewhere;
  const fs::path log = elsewhere.path() / "log";
  // A file that takes all but the prompt, as on a disk that fills up just
  // then: its writes fail once it would grow past the size limit, with the
  // signal that would end the program ignored.
  const std::string beforePrompt =
      expected::greeting + expected::preview({"xa"}) +
      expected::confirmation.substr(0,
                                    expected::confirmation.find("Press ENTER"));
  struct Case {
    const char* what;
    std::string redirection;
    std::string wrapper;
    std::string shown;     // what else reaches the terminal, before the answers
    std::string logged{};  // what the file `log` holds by the end
  };
  const Case cases[] = {
      {"standard output closed", ">&-", "", ""},
      {"a full device", ">/dev/full", "", ""},
      // As with "| head -1", which leaves at a moment of its own: the reader
      // closes its end and says so, and only then is the first answer
      // typed.
      {"a pipe whose reader is gone", "| (exec <&-; echo reader gone)", "",
       "reader gone\r\n"},
      {"a file that can take all but the prompt", ">" + log.string(),
       "prlimit --fsize=" + std::to_string(beforePrompt.size()) +
           " env --ignore-signal=XFSZ",
       "", beforePrompt},
  };
  for (const Case& c : cases) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    TerminalWindow window(scratch.path());
    ASSERT_TRUE(window.startProgram(c.redirection, c.wrapper)) << c.what;
    ASSERT_TRUE(window.waitUntilShown(c.shown)) << c.what;

    ASSERT_TRUE(window.typeAndWait("x\r")) << c.what;
    // Where the program still waits, it would take the answer for a
    // confirmation.
    if (window.programRunning()) {
      ADD_FAILURE() << c.what << ": a confirmation is read";
      ASSERT_TRUE(window.typeAndWait("\r"));
    }
    EXPECT_EQ(window.programStatus(), 1) << c.what;
    EXPECT_EQ(window.shown(), c.shown + "x\r\n") << c.what;
    EXPECT_EQ(harness::tree(scratch.path()), "a/\n") << c.what;
    if (!c.logged.empty()) {
      EXPECT_EQ(harness::slurp(log), c.logged) << c.what;
    }
  }
}

// Another program in the pipeline that has the dialogue: a pager, which
// takes the terminal out of its line mode, turns its echo off and reads the
// same keys as the program (the line typed at the prefix prompt may be
// meant for it, and is refused at once), or a reader that left once every
// write had succeeded. No key typed then confirms: the run ends with status
// 1, renaming nothing, and says so where a reader is left to take the
// line. A reader that stays and shows what it reads changes nothing.
TEST_F(AtTerminal, NoConfirmationWhileAnotherProgramHasTheDialogue) {
  std::vector<std::string> names;
  std::string before;
  std::string after;
  std::vector<std::string> lines;
  for (int i = 10; i < 70; ++i) {
    // Built by appends: "f" + std::to_string(i) draws a false -Wrestrict
    // from GCC 12 in an optimised build.
    names.emplace_back("f");
    names.back() += std::to_string(i);
    before += names.back() + "/\n";
    after += "x" + names.back() + "/\n";
    lines.push_back("x" + names.back());
  }
  struct Case {
    const char* what;
    std::string redirection;
    std::string ready;  // shown once the other program has what it wants
    std::vector<std::string> keys;  // then typed, one write each
    int status;
    // What the transcript below holds by the end, where it is kept.
    std::optional<std::string> copied;
    // Why the row cannot run here, if it cannot.
    std::string notHere{};
  };
  const ScratchDir elsewhere;
  const fs::path copy = elsewhere.path() / "transcript";
  const Case cases[] = {
      // q leaves the pager. tee keeps a copy of what the pager was given.
      {"less",
       "| tee " + copy.string() + " | LESS= TERM=vt100 less",
       "confirm: the terminal's echo is off",
       {"q"},
       1,
       expected::greeting + refusedWith::echoOff,
       harness::missing("/usr/bin/less", "less")},
      // Clears ICANON as a pager does, once the prompt has passed through
      // it, but reads no key: an ENTER can only reach the program. What
      // comes after the prompt is kept.
      {"a pager that reads no keys",
       "| (while IFS= read -r line; do printf '%s\\n' \"$line\"; "
       "case $line in Press*) stty -icanon </dev/tty; "
       "echo '[keys taken]'; break;; esac; done; "
       "cat >" +
           copy.string() + "; stty icanon </dev/tty)",
       "[keys taken]",
       {"\r"},
       1,
       refusedWith::keysOneByOne},
      // Turn the signals off, or make another key the interrupt, once the
      // prompt has passed: Ctrl+C could not abort.
      {"a program that turns the signals off",
       "| (while IFS= read -r line; do printf '%s\\n' \"$line\"; "
       "case $line in Press*) stty -isig </dev/tty; "
       "echo '[signals off]'; break;; esac; done; "
       "cat >" +
           copy.string() + "; stty isig </dev/tty)",
       "[signals off]",
       {"\r"},
       1,
       refusedWith::noSignals},
      {"a program that makes Ctrl+X the interrupt key",
       "| (while IFS= read -r line; do printf '%s\\n' \"$line\"; "
       "case $line in Press*) stty intr ^X </dev/tty; "
       "echo '[Ctrl+X interrupts]'; break;; esac; done; "
       "cat >" +
           copy.string() + "; stty intr ^C </dev/tty)",
       "[Ctrl+X interrupts]",
       {"\r"},
       1,
       refusedWith::otherInterruptKey},
      // As "| head -n 12" leaves, but only once the prompt is written: no
      // reader is left for a line.
      {"a reader that left",
       "| (sed '/^Press/q'; exec <&-; echo '[reader gone]')",
       "[reader gone]",
       {"\r"},
       1,
       std::nullopt},
      {"tee",
       "| tee " + copy.string(),
       "Press ENTER to confirm...\r\n",
       {"\r"},
       0,
       expected::upToRenames(lines)},
  };
  for (const Case& c : cases) {
    if (!c.notHere.empty()) {
      std::cout << "Row \"" << c.what << "\" skipped here: " << c.notHere
                << '\n';
      continue;
    }
    const ScratchDir scratch;
    for (const std::string& name : names) {
      fs::create_directory(scratch.path() / name);
    }
    TerminalWindow window(scratch.path());
    ASSERT_TRUE(window.startProgram(c.redirection)) << c.what;
    ASSERT_TRUE(window.waitUntilShown("allowed): ")) << c.what;
    ASSERT_TRUE(window.typeAndWait("x\r")) << c.what;
    ASSERT_TRUE(window.waitUntilShown(c.ready)) << c.what;
    // Where the program is to confirm, it reads the confirmation by then.
    if (c.status == 0) {
      ASSERT_TRUE(window.waitUntilReading()) << c.what;
    }
    for (const std::string& keys : c.keys) window.type(keys);
    EXPECT_EQ(window.programStatus(), c.status) << c.what;
    EXPECT_EQ(harness::tree(scratch.path()), c.status == 0 ? after : before)
        << c.what;
    if (c.copied) {
      EXPECT_EQ(harness::tree(elsewhere.path()),
                "transcript = " + *c.copied + "\n")
          << c.what;
    }
  }
}

// The abort key that the warning names must abort whenever a confirmation
// can be given. Handed on blocked, its signal is unblocked, and the key
// aborts with status 2.
TEST_F(AtTerminal, TheAbortKeyAborts) {
  const struct {
    const char* what;
    const char* wrapper;
    const char* key;
  } cases[] = {
      {"SIGINT blocked, Ctrl+C", "env --block-signal=INT", "\x03"},
      {"SIGQUIT blocked, Ctrl+\\", "env --block-signal=QUIT", "\x1c"},
  };
  for (const auto& c : cases) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    TerminalWindow window(scratch.path());
    ASSERT_TRUE(window.startProgram({}, c.wrapper)) << c.what;
    ASSERT_TRUE(window.waitUntilShown("allowed): ")) << c.what;
    ASSERT_TRUE(window.typeAndWait("x\r")) << c.what;
    ASSERT_TRUE(window.waitUntilShown("Press ENTER to confirm...\r\n"));
    ASSERT_TRUE(window.typeAndWait(std::string(c.key) + "\r")) << c.what;
    EXPECT_EQ(window.programStatus(), 2) << c.what;
    EXPECT_EQ(harness::tree(scratch.path()), "a/\n") << c.what;
  }
}

// Where Ctrl+C could never abort, no answer counts, and the run ends with
// status 1 as soon as the first prompt is out, before anything is read or
// shown, with the line that says what the program saw: for a program
// outside the terminal's session (`setsid`), which the terminal's interrupt
// never reaches; for one started with SIGINT ignored (`trap '' INT` at the
// shell, or a launcher), which stays ignored; and, in the foreground, at a
// terminal whose keys send no signals, or whose interrupt is another key or
// none, where Ctrl+C arrives as a byte. What was typed ahead, a paste of both
// answers and of a command say, is thrown away: it reaches neither the
// program nor the shell.
TEST_F(AtTerminal, WhereCtrlCCouldNeverAbortTheFirstPromptRefuses) {
  const struct {
    const char* what;
    const char* atShell;  // run at the shell first
    const char* wrapper;
    const std::string& refusal;
  } cases[] = {
      {"a session of its own", "", "setsid -w", refusedWith::otherSession},
      {"SIGINT ignored by a launcher", "", "env --ignore-signal=INT",
       refusedWith::interruptIgnored},
      {"SIGINT ignored at the shell", "trap '' INT", "",
       refusedWith::interruptIgnored},
      {"-isig", "stty -isig", "", refusedWith::noSignals},
      {"no interrupt key", "stty intr undef", "",
       refusedWith::otherInterruptKey},
      {"Ctrl+X the interrupt key", "stty intr ^X", "",
       refusedWith::otherInterruptKey},
  };
  for (const auto& c : cases) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    const ScratchDir elsewhere;
    const fs::path leaked = elsewhere.path() / "leaked";
    TerminalWindow window(scratch.path());
    if (*c.atShell != '\0') {
      ASSERT_TRUE(window.runAtShell(c.atShell)) << c.what;
    }
    const std::string typedAhead = "x\r\rtouch " + leaked.string() + "\r";
    ASSERT_TRUE(window.startProgram({}, c.wrapper, typedAhead)) << c.what;
    EXPECT_EQ(window.programStatus(), 1) << c.what;
    // The terminal echoes what was typed ahead where it takes it in after
    // the shell has given the echo back, before or after the greeting;
    // where it has not yet, the keys go unechoed.
    std::string shown = window.shown();
    if (const auto echo = shown.find(echoOf(typedAhead));
        echo != std::string::npos) {
      shown.erase(echo, echoOf(typedAhead).size());
    }
    EXPECT_EQ(shown, onTerminal(expected::greeting + c.refusal)) << c.what;
    // Had the shell been handed the command, it would have run it by now.
    ASSERT_TRUE(window.runAtShell("true")) << c.what;
    EXPECT_FALSE(fs::exists(leaked)) << c.what << ": the shell got the keys";
    EXPECT_EQ(harness::tree(scratch.path()), "a/\n") << c.what;
  }
}

// However a person starts the program at the shell, ENTER confirms and
// Ctrl+C aborts: directly, from a script that runs it as a child of its
// own, or through a shell function, where the program is not the leader of
// its process group.
TEST_F(AtTerminal, StartedAsPeopleStartItConfirmsOrAborts) {
  const struct {
    const char* what;
    const char* wrapper;
  } ways[] = {
      {"directly", ""},
      // Each goes on after the program, as a script that traps Ctrl+C
      // does, so that the shell reports a status.
      {"from a script", "sh -c \"trap : INT; \\\"\\$0\\\"; :\""},
      {"through a shell function",
       "bash -c \"trap : INT; f() { \\\"\\$@\\\"; }; f \\\"\\$0\\\"; "
       ":\""},
  };
  for (const auto& way : ways) {
    for (const bool confirmed : {true, false}) {
      const ScratchDir scratch;
      fs::create_directory(scratch.path() / "a");
      TerminalWindow window(scratch.path());
      ASSERT_TRUE(window.startProgram({}, way.wrapper)) << way.what;
      ASSERT_TRUE(window.waitUntilShown("allowed): ")) << way.what;
      ASSERT_TRUE(window.typeAndWait("x\r")) << way.what;
      ASSERT_TRUE(window.waitUntilShown("Press ENTER to confirm...\r\n"));
      window.type(confirmed ? "\r" : "\x03");
      // The script and the function end with the status of `:`.
      EXPECT_EQ(window.programStatus(),
                confirmed || *way.wrapper != '\0' ? 0 : 2)
          << way.what;
      EXPECT_EQ(harness::tree(scratch.path()), confirmed ? "xa/\n" : "a/\n")
          << way.what << (confirmed ? ", ENTER" : ", Ctrl+C");
    }
  }
}

// A job started in the background sees the terminal's mode as its shell
// left it, which may have the signals off while the shell's line editor
// reads, and gets its own mode back once it is brought to the foreground:
// there it confirms.
TEST_F(AtTerminal, AJobBroughtToTheForegroundConfirms) {
  fs::create_directory(dir() / "a");
  TerminalWindow window(dir());
  ASSERT_TRUE(window.runAtShell("stty -isig"));
  ASSERT_TRUE(window.startProgram("& sleep 1; stty isig; fg >/dev/null"));
  ASSERT_TRUE(window.waitUntilShown("allowed): "));
  ASSERT_TRUE(window.typeAndWait("x\r"));
  ASSERT_TRUE(window.waitUntilShown("Press ENTER to confirm...\r\n"));
  ASSERT_TRUE(window.typeAndWait("\r"));
  EXPECT_EQ(window.programStatus(), 0);
  EXPECT_EQ(tree(), "xa/\n");
}

// Where standard output is a pipe, what was typed counts only once the
// pipe's reader has taken the dialogue written before it: else the person
// cannot have seen the prompt, and the line may have been meant for
// another program of the pipeline. A line typed while the reader has not
// started (as `| sudo tee log` waits for its password), or has stopped,
// ends the run with status 1 at once, saying so to the reader: it renames
// nothing, and a prefix line never reaches the output, where the next
// program would show it. So too where ksh93 joins the pipeline with a
// socket instead of a pipe.
TEST_F(AtTerminal, ALineTypedBeforeThePipeIsReadIsRefused) {
  if (!harness::pipeLook) {
    GTEST_SKIP() << "this build cannot see what waits unread in a pipe, as "
                    "on POSIX systems other than Linux";
  }
  struct Case {
    const char* what;
    bool ksh;  // the pipeline is ksh93's, not the interactive bash's
    std::string readFirst;          // what the reader does before it waits
    std::string shownFirst;         // what that shows, before keys are typed
    std::vector<std::string> keys;  // typed once the program reads
    std::string shown;              // by the end, on the terminal
    std::string copied;             // by the reader, once it goes on
    std::string notHere{};          // why the row cannot run here, if not
  };
  const std::string& refused = refusedWith::unread;
  const Case cases[] = {
      {"at the prefix prompt, the reader not started",
       false,
       "",
       "",
       {"typedblind\r"},
       "typedblind\r\n",
       expected::greeting + refused},
      // The shell's read takes one byte at a time from a pipe, so the
      // reader shows the greeting and leaves the rest unread.
      {"at the confirmation, the reader stopped after the greeting",
       false,
       "for i in 1 2 3 4; do IFS= read -r line; printf '%s\\n' \"$line\"; "
       "done; ",
       onTerminal(expected::greeting),
       {"x\r", "\r"},
       onTerminal(expected::greeting) + "x\r\n\r\n",
       expected::preview({"xa"}) + expected::confirmation + refused},
      {"at the prefix prompt, ksh93's reader not started",
       true,
       "",
       "",
       {"typedblind\r"},
       "typedblind\r\n",
       expected::greeting + refused,
       harness::missing("/bin/ksh93", "ksh93u+m")},
      // One byte left unread is the prompt's line end: the prompt shows,
      // but what the person types still comes before it has all been read.
      {"at the prefix prompt, the greeting read all but its last byte",
       false,
       "head -c " + std::to_string(expected::greeting.size() - 1) + "; ",
       onTerminal(expected::greeting.substr(0, expected::greeting.size() - 1)),
       {"typedblind\r"},
       onTerminal(expected::greeting.substr(0, expected::greeting.size() - 1)) +
           "typedblind\r\n",
       "\n" + refused},
  };
  for (const Case& c : cases) {
    if (!c.notHere.empty()) {
      std::cout << "Row \"" << c.what << "\" skipped here: " << c.notHere
                << '\n';
      continue;
    }
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    const ScratchDir elsewhere;
    const fs::path go = elsewhere.path() / "go";
    const fs::path copy = elsewhere.path() / "copy";
    TerminalWindow window(scratch.path());
    const std::string reader = "{ " + c.readFirst + "until [ -e " +
                               go.string() + " ]; do sleep 0.05; done; cat >" +
                               copy.string() + "; }";
    // ksh93 runs the program ("$0") and the reader; its status is the
    // program's where the program fails.
    ASSERT_TRUE(c.ksh ? window.startProgram(
                            {}, "ksh93 -c \"set -o pipefail; \\\"\\$0\\\" | " +
                                    reader + "\"")
                      : window.startProgram("| " + reader))
        << c.what;
    // Typed once the reader has shown it, so that the echo comes after.
    ASSERT_TRUE(window.waitUntilShown(c.shownFirst)) << c.what;
    for (const std::string& keys : c.keys) {
      ASSERT_TRUE(window.typeAndWait(keys)) << c.what;
    }
    // Taken, the last line would leave the program waiting for a
    // confirmation, or renaming; the person's next ENTER would give it.
    if (window.programRunning()) {
      ADD_FAILURE() << c.what << ": the line was taken";
      ASSERT_TRUE(window.typeAndWait("\r"));
    }
    harness::writeFile(go, "");
    EXPECT_EQ(window.programStatus(), 1) << c.what;
    EXPECT_EQ(window.shown(), c.shown) << c.what;
    EXPECT_EQ(harness::slurp(copy), c.copied) << c.what;
    EXPECT_EQ(harness::tree(scratch.path()), "a/\n") << c.what;
  }
}

// A pipeline that ksh93 joins with a socket, into a reader that shows the
// dialogue at once: the person sees each prompt, and ENTER confirms.
TEST_F(AtTerminal, Ksh93sPipelineIntoAReaderThatShowsItConfirms) {
  if (const std::string why = harness::missing("/bin/ksh93", "ksh93u+m");
      !why.empty()) {
    GTEST_SKIP() << why;
  }
  fs::create_directory(dir() / "a");
  TerminalWindow window(dir());
  ASSERT_TRUE(window.startProgram(
      {}, "ksh93 -c \"set -o pipefail; \\\"\\$0\\\" | cat\""));
  ASSERT_TRUE(window.waitUntilShown("allowed): "));
  ASSERT_TRUE(window.typeAndWait("x\r"));
  ASSERT_TRUE(window.waitUntilShown("Press ENTER to confirm...\r\n"));
  ASSERT_TRUE(window.typeAndWait("\r"));
  EXPECT_EQ(window.programStatus(), 0);
  EXPECT_EQ(tree(), "xa/\n");
}

// Another program of the pipeline asks for a password at the terminal, with
// echo off, and shows the dialogue only once it has one, as `| sudo tee`
// does: straight after the program or behind another program that has
// taken the dialogue from the program's pipe; with the signals off too, as
// getpass() reads; or having turned the echo off before the program
// started. The program reads the first line, the other program the
// second. Neither line renames anything, and neither reaches the screen or
// a name: the first is refused, since the terminal does not echo while the
// dialogue goes into a pipeline. So it is where the dialogue goes to the
// terminal itself, and only the other program's input is a pipe: the
// terminal echoed when the program started, and no longer does. (The other
// program reads only once the program has ended: two programs that wait
// for a line at one terminal take it in either order.)
TEST_F(AtTerminal, LinesTypedForAPasswordPromptInThePipelineRenameNothing) {
  const struct {
    const char* what;
    const char* between;  // what stands between the program and the prompt
    const char* mode;     // the prompt's terminal mode, for stty
    bool first;           // whether it sets the mode before the program starts
    const std::string& refusal;  // what the program saw first
  } cases[] = {
      // The dialogue also waits unread in the pipe, which is seen first
      // where that can be seen.
      {"the prompt reads the program's pipe", "", "-echo", false,
       harness::pipeLook ? refusedWith::unread : refusedWith::echoOff},
      {"another program between them", "| cat ", "-echo", false,
       refusedWith::echoOff},
      {"the signals off too", "| cat ", "-echo -isig", false,
       refusedWith::echoOff},
      {"the echo off before the program started", "| cat ", "-echo", true,
       refusedWith::echoOff},
      {"the dialogue straight to the terminal", ">/dev/tty ", "-echo", false,
       refusedWith::echoOff},
  };
  for (const auto& c : cases) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "Music");
    const ScratchDir elsewhere;
    const fs::path go = elsewhere.path() / "go";
    const fs::path ready = elsewhere.path() / "ready";
    const fs::path read = elsewhere.path() / "read";
    const std::string setMode = std::string("stty ") + c.mode +
                                " </dev/tty; touch " + ready.string() + "; ";
    TerminalWindow window(scratch.path());
    ASSERT_TRUE(window.startProgram(
        std::string(c.between) + "| { " + (c.first ? setMode : "") +
            "until [ -e " + go.string() + " ]; do sleep 0.05; done; " +
            (c.first ? "" : setMode) +
            "printf '[password] ' >/dev/tty; until [ -e " + read.string() +
            " ]; do sleep 0.05; done; IFS= read -r line </dev/tty; "
            "stty echo isig </dev/tty; echo >/dev/tty; cat; }",
        c.first ? "sh -c \"until [ -e " + ready.string() +
                      " ]; do sleep 0.05; done; exec \\\"\\$0\\\"\""
                : ""))
        << c.what;
    ASSERT_TRUE(window.waitUntilReading()) << c.what;
    harness::writeFile(go, "");
    ASSERT_TRUE(window.waitUntilShown("[password] ")) << c.what;
    ASSERT_TRUE(window.typeAndWait("secret\r")) << c.what;
    EXPECT_FALSE(window.programRunning()) << c.what << ": the line was taken";
    harness::writeFile(read, "");
    window.type("secret\r");
    EXPECT_EQ(window.programStatus(), 1) << c.what;
    const std::string refused = onTerminal(c.refusal);
    EXPECT_EQ(
        window.shown(),
        std::string_view(c.between).starts_with(">/dev/tty")
            ? onTerminal(expected::greeting) + "[password] " + refused + "\r\n"
            : "[password] \r\n" + onTerminal(expected::greeting) + refused)
        << c.what;
    EXPECT_EQ(harness::tree(scratch.path()), "Music/\n") << c.what;
  }
}

// A terminal that never echoed, as in Emacs's shell buffer, which echoes
// what is typed in its own window: ENTER confirms there, with the dialogue
// on the terminal. With the dialogue going into a pipeline, a terminal
// without echo cannot be told from a password prompt that began before the
// program, so the line typed is refused.
TEST_F(AtTerminal,
       ATerminalThatNeverEchoedConfirmsOnlyWhereItShowsTheDialogue) {
  const ScratchDir elsewhere;
  const fs::path copy = elsewhere.path() / "copy";
  const std::string refused = onTerminal(refusedWith::echoOff);
  const struct {
    const char* what;
    std::string redirection;
    int status;
    std::string shown;
  } cases[] = {
      {"the dialogue on the terminal", "", 0, upToConfirmation("", {"xa"})},
      {"the dialogue through tee", "| tee " + copy.string(), 1,
       onTerminal(expected::greeting) + refused},
  };
  for (const auto& c : cases) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    TerminalWindow window(scratch.path());
    // Echo off just before the program starts: the shell's own line editor
    // would give it back while it reads the command line.
    ASSERT_TRUE(window.startProgram(c.redirection,
                                    "sh -c \"stty -echo; exec \\\"\\$0\\\"\""))
        << c.what;
    ASSERT_TRUE(window.waitUntilShown("allowed): ")) << c.what;
    ASSERT_TRUE(window.typeAndWait("x\r")) << c.what;
    if (c.status == 0) {
      ASSERT_TRUE(window.waitUntilShown("Press ENTER to confirm...\r\n"));
      ASSERT_TRUE(window.typeAndWait("\r")) << c.what;
    }
    EXPECT_EQ(window.programStatus(), c.status) << c.what;
    EXPECT_EQ(window.shown(), c.shown) << c.what;
    EXPECT_EQ(harness::tree(scratch.path()), c.status == 0 ? "xa/\n" : "a/\n")
        << c.what;
  }
}

}  // namespace
