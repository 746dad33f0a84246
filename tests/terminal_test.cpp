// The abort keys under a real terminal: the program runs on a
// pseudo-terminal of its own, as in a terminal window, and the keys are
// typed into it, so that the terminal itself turns them into signals.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view prefixPrompt = "allowed): ";
constexpr std::string_view confirmPrompt = "Press ENTER to confirm...";

class Terminal {
 public:
  explicit Terminal(const fs::path& dir) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      for (const int event : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) {
        signal(event, SIG_DFL);
      }
      if (chdir(dir.c_str()) != 0) _exit(126);
      execl(VORRANDEL_BINARY, "vorrandel", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Terminal() {
    hangUp();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads the screen until `text` has appeared; what follows it stays for
  // the next wait.
  bool waitFor(std::string_view text) {
    for (;;) {
      const std::size_t found = screen_.find(text);
      if (found != std::string::npos) {
        screen_.erase(0, found + text.size());
        return true;
      }
      pollfd poller{master_, POLLIN, 0};
      char buffer[4096];
      if (poll(&poller, 1, 20000) <= 0) return false;
      const ssize_t count = read(master_, buffer, sizeof buffer);
      if (count <= 0) return false;
      screen_.append(buffer, static_cast<std::size_t>(count));
    }
  }

  void type(std::string_view keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }

  // Closes the terminal, as closing its window does.
  void hangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // Waits for the program to end, 20 seconds at most, and returns its exit
  // status, or minus the signal that ended it. The terminal stays open.
  int status() {
    int status = 0;
    for (int waited = 0; waitpid(pid_, &status, WNOHANG) == 0; ++waited) {
      if (waited == 2000) kill(pid_, SIGKILL);
      usleep(10000);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string screen_;
};

enum class Prompt { prefix, confirmation };
// Ctrl+C, Ctrl+\, and closing the terminal.
enum class Abort { interruptKey, quitKey, hangUp };

TEST(Terminal, EveryAbortAtEveryPromptEndsWithStatusTwo) {
  for (const Prompt prompt : {Prompt::prefix, Prompt::confirmation}) {
    for (const Abort abort :
         {Abort::interruptKey, Abort::quitKey, Abort::hangUp}) {
      SCOPED_TRACE(testing::Message() << "prompt " << static_cast<int>(prompt)
                                      << ", abort " << static_cast<int>(abort));
      const harness::ScratchDir scratch;
      fs::create_directory(scratch.path() / "a");
      Terminal terminal(scratch.path());
      ASSERT_TRUE(terminal.started());
      ASSERT_TRUE(terminal.waitFor(prefixPrompt));
      if (prompt == Prompt::confirmation) {
        terminal.type("x\r");
        ASSERT_TRUE(terminal.waitFor(confirmPrompt));
      }
      switch (abort) {
        case Abort::interruptKey:
          terminal.type("\x03");
          break;
        case Abort::quitKey:
          terminal.type("\x1c");
          break;
        case Abort::hangUp:
          terminal.hangUp();
          break;
      }
      EXPECT_EQ(terminal.status(), 2);
      EXPECT_EQ(harness::tree(scratch.path()), "a/\n");
    }
  }
}

TEST(Terminal, EnterTypedAtBothPromptsRenames) {
  const harness::ScratchDir scratch;
  fs::create_directory(scratch.path() / "a");
  Terminal terminal(scratch.path());
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitFor(prefixPrompt));
  terminal.type("x\r");
  ASSERT_TRUE(terminal.waitFor("\r\nxa\r\n"));
  ASSERT_TRUE(terminal.waitFor(confirmPrompt));
  terminal.type("\r");
  EXPECT_EQ(terminal.status(), 0);
  EXPECT_EQ(harness::tree(scratch.path()), "xa/\n");
}

}  // namespace
