#pragma once

// Runs the real vorrandel binary in a directory of the test's own, feeds its
// standard input, and captures its standard output, standard error and exit
// status.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// Whether the program under test is vorrandel.exe run by Wine, rather than
// the Linux build.
#ifdef VORRANDEL_WINE
inline constexpr bool underWine = true;
#else
inline constexpr bool underWine = false;
#endif

// Whether the program renames with the system's exclusive rename where a
// file system takes it, and looks first only where one refuses it: the Linux
// build. The portable build, like every other POSIX system, always looks
// first, so that no fault is needed to take that path.
#if defined(VORRANDEL_EXCLUSIVE_RENAME) && !VORRANDEL_EXCLUSIVE_RENAME
inline constexpr bool exclusiveRename = false;
#else
inline constexpr bool exclusiveRename = true;
#endif

// Whether the program looks at what waits unread in a pipe it writes to:
// the Linux build. The portable build, like every other POSIX system, cannot
// see it there.
#if defined(VORRANDEL_PIPE_LOOK) && VORRANDEL_PIPE_LOOK
inline constexpr bool pipeLook = true;
#else
inline constexpr bool pipeLook = false;
#endif

// Whether the tests and the program are built with AddressSanitizer, whose
// runtime owns malloc: the allocation fault shim cannot be loaded there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool underAddressSanitizer = true;
#else
inline constexpr bool underAddressSanitizer = false;
#endif
#else
inline constexpr bool underAddressSanitizer = false;
#endif

// `dir` as the program names it: under Wine the Linux root is drive Z:.
std::string shownPath(const std::filesystem::path& dir);

// Why Wine would not start a program in `dir`, or empty when it would.
// Wine starts it in C:\windows instead, with only a warning, when the
// directory's Windows path is longer than 258 characters or a name in it
// ends in a dot or a space: a run there would rename the folders of the Wine
// prefix. A Session refuses such a directory, and the test fails.
std::string wineRefuses(const std::filesystem::path& dir);

// A fresh, empty directory, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Where the child's standard output goes.
enum class Stdout {
  captured,    // a pipe the harness reads
  closedPipe,  // a pipe whose reading end is already closed
  full,        // /dev/full: every write fails with ENOSPC
  closed,      // no descriptor 1 at all
};

struct Options {
  Stdout out = Stdout::captured;
  // Run as the unprivileged user 65534 when the tests run as root, so that
  // permissions apply.
  bool unprivileged = false;
  // Standard input and output a terminal of the run's own, whose controlling
  // terminal it is (under Wine: a console); standard error stays a pipe. What
  // is sent is typed there, and the output is what the terminal receives.
  bool terminal = false;
  // A fault for a fault shim to inject (see fault_shim.cpp and
  // alloc_shim.cpp); none if empty. Not under Wine. The test fails when the
  // run ends and the fault never happened, unless `faultMayNotHappen`.
  std::string fault{};
  bool faultMayNotHappen = false;
  // Standard input a pipe in non-blocking mode, as a caller may hand it on.
  bool nonBlockingInput = false;
  // Standard output a pipe in non-blocking mode, likewise.
  bool nonBlockingOutput = false;
  // Standard input this file, such as /dev/null, rather than a pipe; what
  // the run is given to send is then ignored.
  std::string inputFile{};
  // Signals the program is started with ignored, as nohup does for SIGHUP.
  std::vector<int> ignoredSignals{};
  // Signals the program is started with blocked, as a launcher that forgets
  // to unblock them hands them on.
  std::vector<int> blockedSignals{};
  // A command that runs the program, by its absolute path, such as
  // {"/usr/bin/strace", "-f", "-o", "log"};
  // the program and its arguments follow it. None if empty.
  std::vector<std::string> wrapper{};
  // Under Wine: a Windows program that starts vorrandel.exe, such as the
  // test helper (see windows_launcher.cpp) or cmd with /c, and its
  // arguments; the program's Windows path follows them. None if empty.
  std::vector<std::string> launcher{};
};

struct Result {
  std::string out;
  std::string err;
  // The exit status, or minus the signal number that ended the process.
  int status = 0;
  // What the fault shim marked, one line for each time the fault happened
  // (see shim.h).
  std::string faultMarks;
};

// A running vorrandel.
class Session {
 public:
  explicit Session(const std::filesystem::path& dir, Options options = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Reads standard output until it ends with `text`. Fails the test, and
  // returns false, when the output ends or nothing comes for 20 seconds.
  bool waitFor(std::string_view text);
  // The same, until the output holds `text` anywhere.
  bool waitUntilShown(std::string_view text);
  // Whether the output holds `text` anywhere within `waitMs` milliseconds,
  // reading it until then; no failure when it does not. Fails the test, and
  // returns false, when the output ends.
  bool shownWithin(std::string_view text, int waitMs);
  // Waits until the program is blocked in a poll or select that waits for
  // a descriptor, as after a read of a non-blocking standard input found
  // nothing. Fails the test, and returns false, when it is not within 20
  // seconds. Linux only.
  bool waitUntilPolling() const;
  // Waits until the program is blocked reading its standard input. Fails
  // the test, and returns false, when it is not within 20 seconds. Linux
  // only.
  bool waitUntilReading() const;
  // Reads `bytes` of standard output, a pipe the program keeps full, then
  // waits until the program has written into the room that made: until the
  // pipe holds as much as before. Fails the test, and returns false, when
  // either does not happen within 20 seconds. Linux only.
  bool readPartAndWaitForRefill(std::size_t bytes);
  // The descriptors the program holds open, in ascending order, separated
  // by spaces. Linux only.
  std::string openDescriptors() const;
  // Writes to the child's standard input.
  void send(std::string_view bytes) const;
  void closeInput();
  // Closes the run's terminal, as closing a terminal window does: the
  // program's terminal hangs up. (Without a terminal: closes both pipes,
  // standard output's first.)
  void hangUp();
  void signal(int event) const;
  // Feeds `input`, closes standard input, reads both outputs until the
  // process has ended and waits for it.
  Result finish(std::string_view input = {});
  // Reads both outputs until the process ends by itself, its standard input
  // still open, and waits for it.
  Result awaitEnd();

 private:
  Result collect(std::string_view input);
  bool readUntil(std::string_view text,
                 const std::function<bool(std::string_view)>& done);
  // Where the output ended before what a test waits for: whether the
  // program has ended, with what status, and what it wrote to standard
  // error, which the test would not see otherwise.
  std::string endState();

  pid_t pid_ = -1;
  std::string fault_;
  bool faultMayNotHappen_ = false;
  std::string marksFile_;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outText_;
  std::string errText_;
};

// A terminal window of 24 lines of 80 columns: a pseudo-terminal whose
// session an interactive shell leads. The program is started by typing its
// command line at the shell, so it runs as the shell's foreground job, and
// the shell reports its exit status. The program's standard error is the
// terminal too. Linux only.
class TerminalWindow {
 public:
  explicit TerminalWindow(const std::filesystem::path& dir);
  ~TerminalWindow();
  TerminalWindow(const TerminalWindow&) = delete;
  TerminalWindow& operator=(const TerminalWindow&) = delete;

  // Types `command` at the shell and waits until it has run and the shell
  // asks again, as a user runs `stty -isig` before the program. Fails the
  // test, and returns false, when the shell does not ask again.
  bool runAtShell(std::string_view command);
  // Types the command line that starts the program in the window's
  // directory, with `redirection` after it (such as ">/dev/full" or
  // "| head -1"), and run through `wrapper` when one is given (such as
  // "env --block-signal=INT", or "setsid -w", which runs it as a child of
  // its own: the program is then that child). `typedAhead` is typed in the
  // same write, after the command line: the shell leaves it waiting at the
  // terminal, typed before the program started, and unechoed, since the
  // shell's line editor had the echo off. Fails the test, and returns false,
  // when the program does not start; one that ends before it is seen has
  // started.
  bool startProgram(std::string_view redirection = {},
                    std::string_view wrapper = {},
                    std::string_view typedAhead = {});
  // Types `keys`, in one write.
  void type(std::string_view keys) const;
  // Types `keys` while the program waits for input, and waits until it has
  // read them and is waiting again, or has ended: for a program whose output
  // cannot be watched. Fails the test, and returns false, when neither
  // happens.
  bool typeAndWait(std::string_view keys) const;
  // Reads what the terminal receives until what came since the program was
  // started holds `text`. Fails the test, and returns false, when nothing
  // comes for 20 seconds or the terminal is gone.
  bool waitUntilShown(std::string_view text);
  // Waits until the program is blocked reading its input.
  bool waitUntilReading() const;
  // Waits until the program is blocked writing to its standard output, as
  // it is once Ctrl+S has stopped the terminal's output.
  bool waitUntilWriting() const;
  // Puts the terminal in its line mode with echo, or takes it out of both
  // (stty icanon echo, stty -icanon -echo), from outside, as another
  // program of the session does.
  void setLineMode(bool on) const;
  // Whether the program has not ended.
  bool programRunning() const;
  // Waits for the program to end; its exit status as the shell reports it
  // (128 plus the number of a signal that ended it), none when the shell
  // reported nothing.
  std::optional<int> programStatus();
  // What the terminal received since the program was started, up to the
  // shell's report of its status.
  std::string shown() const;
  // Closes the window: the terminal hangs up. Returns once the program and
  // the shell are gone.
  void close();

 private:
  bool readUntil(const std::function<bool(std::string_view)>& done);

  pid_t shell_ = -1;
  pid_t program_ = -1;
  int programEnded_ = -1;  // a pidfd of the program
  int master_ = -1;
  std::filesystem::path dir_;
  std::string pidFile_;
  std::string received_;
  std::size_t programStart_ = 0;
};

// Runs vorrandel in `dir` with `input` as its whole standard input.
Result run(const std::filesystem::path& dir, std::string_view input,
           const Options& options = {});

// Every entry below `dir`, one line each in byte order: "name/" for a
// directory, "name@ -> target" for a symbolic link, "name|" for a FIFO,
// "name = contents" for a regular file.
std::string tree(const std::filesystem::path& dir);

// Makes a directory with a file "marker" in it holding `marker`.
void makeFolderWithMarker(const std::filesystem::path& dir,
                          std::string_view marker);
void writeFile(const std::filesystem::path& file, std::string_view contents);
// The whole of `file`; what could be read of it.
std::string slurp(const std::filesystem::path& file);

// Why a test, or a row of one, that runs `program` (a full path) cannot run
// here: empty where it is installed, else a reason that names the Debian
// package holding it, which .ci/test-packages must list.
std::string missing(const char* program, const char* package);

}  // namespace harness
