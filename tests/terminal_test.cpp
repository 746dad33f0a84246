// At a terminal window: an interactive shell leads the terminal's session,
// and the program is typed at it and runs as its foreground job. What the
// terminal shows is compared byte for byte: the program's output, with the
// terminal's line ends, and the echo of what is typed. Only a line ended by
// ENTER and typed after the preview confirms.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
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
// the preview or the warning, so no confirmation is read from them. The run
// ends with status 1 once the confirmation prompt could not be written,
// writing nothing more and renaming nothing.
TEST_F(AtTerminal, NoConfirmationWhenTheDialogueCannotBeWritten) {
  struct Case {
    const char* what;
    std::string redirection;
    std::string shown;  // what else reaches the terminal, before the answers
  };
  const Case cases[] = {
      {"standard output closed", ">&-", ""},
      {"a full device", ">/dev/full", ""},
      // As with "| head -1", which leaves at a moment of its own: the reader
      // closes its end and says so, and only then is the first answer
      // typed.
      {"a pipe whose reader is gone", "| (exec <&-; echo reader gone)",
       "reader gone\r\n"},
  };
  for (const Case& c : cases) {
    const ScratchDir scratch;
    fs::create_directory(scratch.path() / "a");
    TerminalWindow window(scratch.path());
    ASSERT_TRUE(window.startProgram(c.redirection)) << c.what;
    ASSERT_TRUE(window.waitUntilShown(c.shown)) << c.what;

    ASSERT_TRUE(window.typeAndWait("x\r")) << c.what;
    // Where the program still waits, it takes the answer for a confirmation.
    if (window.programRunning()) {
      ASSERT_TRUE(window.typeAndWait("\r"));
    }
    EXPECT_EQ(window.programStatus(), 1) << c.what;
    EXPECT_EQ(window.shown(), c.shown + "x\r\n") << c.what;
    EXPECT_EQ(harness::tree(scratch.path()), "a/\n") << c.what;
  }
}

}  // namespace
