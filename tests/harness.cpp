#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace harness {

namespace fs = std::filesystem;

namespace {

constexpr int patienceMs = 20000;

// The libraries that inject faults into the program (see fault_shim.cpp and
// alloc_shim.cpp); there are none for the Windows build.
#ifdef FAULT_SHIM
constexpr const char* faultShim = FAULT_SHIM;
constexpr const char* allocShim = ALLOC_SHIM;
#else
constexpr const char* faultShim = nullptr;
constexpr const char* allocShim = nullptr;
#endif
// The shim that knows `fault`.
const char* shimFor(std::string_view fault) {
  return fault.starts_with("allocation-fails=") ? allocShim : faultShim;
}
constexpr uid_t nobody = 65534;

void check(bool ok, const char* what) {
  if (!ok) throw std::system_error(errno, std::generic_category(), what);
}

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The program as the unprivileged user can start it: a copy in a directory
// of its own that everyone may enter, since the build tree may lie below one
// that the user cannot. Made once, removed when the tests end.
const std::string& unprivilegedBinary() {
  static const ScratchDir home;
  static const std::string copy = [] {
    const fs::path target = home.path() / "vorrandel";
    fs::copy_file(VORRANDEL_BINARY, target);
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    return target.string();
  }();
  return copy;
}

// The test runner may have been started with some signals ignored or
// blocked; a child must see them as a user's shell would give them. Only
// async-signal-safe calls, for a child between fork and exec.
void giveDefaultSignals() {
  for (const int event : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) {
    (void)::signal(event, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void startChild(const fs::path& dir, const Options& options,
                             char* const* arguments, char* const* environment,
                             int in, int out, int err, const char* terminal) {
  dup2(in, STDIN_FILENO);
  if (options.out == Stdout::closed) {
    close(STDOUT_FILENO);
  } else {
    dup2(out, STDOUT_FILENO);
  }
  dup2(err, STDERR_FILENO);
  if (terminal != nullptr) {
    // A session of its own, whose controlling terminal this becomes.
    setsid();
    const int tty = open(terminal, O_RDWR);
    if (tty < 0) _exit(126);
    dup2(tty, STDIN_FILENO);
    dup2(tty, STDOUT_FILENO);
    close(tty);
  }
  giveDefaultSignals();
  // Nothing else of the test's: the program starts with its standard
  // streams alone, as from a shell that passes on no other descriptor.
  (void)syscall(SYS_close_range, 3U, ~0U, 0U);
  for (const int event : options.ignoredSignals) {
    (void)::signal(event, SIG_IGN);
  }
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int event : options.blockedSignals) sigaddset(&blocked, event);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  if (options.unprivileged && geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 ||
        setuid(nobody) != 0) {
      _exit(126);
    }
  }
  if (chdir(dir.c_str()) != 0) _exit(126);
  if (underWine) {
    // Wine needs fixed addresses of its own (the shared user data at
    // 0x7ffe0000) that a randomized layout sometimes gives away first;
    // then Wine ends at once, before the program starts ("failed to map
    // the shared user data": 6 starts in 10,000 here, none in 4,000
    // without the randomization). Windows programs are not laid out by
    // Linux, so nothing of the program's is left untested.
    (void)personality(ADDR_NO_RANDOMIZE);
  }
  execve(arguments[0], arguments, environment);
  _exit(127);
}

// The program and its arguments: the binary itself, or Wine and the binary.
std::vector<std::string> programWords() {
#ifdef VORRANDEL_WINE
  return {VORRANDEL_WINE, VORRANDEL_BINARY};
#else
  return {VORRANDEL_BINARY};
#endif
}

// The test's own environment, and under Wine the test prefix with Wine's
// diagnostics off, so that Wine adds nothing to the program's output.
std::vector<std::string> programEnvironment() {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text = *variable;
    if (underWine &&
        (text.starts_with("WINEPREFIX=") || text.starts_with("WINEDEBUG="))) {
      continue;
    }
    variables.emplace_back(text);
  }
#ifdef VORRANDEL_WINE
  variables.push_back("WINEPREFIX=" VORRANDEL_WINEPREFIX);
  variables.push_back("WINEDEBUG=-all");
#endif
  return variables;
}

// Adds `option` to the colon-separated list in the variable `name`.
void appendOption(std::vector<std::string>& variables, std::string_view name,
                  std::string_view option) {
  const std::string prefix = std::string(name) + "=";
  for (std::string& variable : variables) {
    if (variable.starts_with(prefix)) {
      variable += ':';
      variable += option;
      return;
    }
  }
  variables.push_back(prefix + std::string(option));
}

// What waiting for more output found.
enum class More { read, nothing, ended };

// Waits for `fd` to be readable and appends what it reads to `text`.
More readMore(int fd, std::string& text) {
  pollfd poller{fd, POLLIN, 0};
  if (poll(&poller, 1, patienceMs) <= 0) return More::nothing;
  char buffer[4096];
  const ssize_t count = read(fd, buffer, sizeof buffer);
  if (count <= 0) return More::ended;
  text.append(buffer, static_cast<std::size_t>(count));
  return More::read;
}

// A descriptor that is readable once the process `pid` has ended.
int openPidfd(pid_t pid) {
  // glibc 2.36's <sys/pidfd.h> cannot be used from C++, hence the syscall.
  const auto pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  check(pidfd >= 0, "pidfd_open");
  return pidfd;
}

// A new empty file that anyone may write, for a child's reports.
std::string makeSharedFile() {
  std::string name = fs::temp_directory_path() / "vorrandel-marks-XXXXXX";
  const int fd = mkstemp(name.data());
  check(fd >= 0, "mkstemp");
  const bool shared = fchmod(fd, 0666) == 0;
  close(fd);
  check(shared, "fchmod");
  return name;
}

// Pointers to the strings' bytes, ended by a null pointer, as execve takes
// them. The strings must outlive the pointers.
std::vector<char*> nullEnded(std::vector<std::string>& strings) {
  std::vector<char*> pointers(strings.size() + 1, nullptr);
  std::transform(strings.begin(), strings.end(), pointers.begin(),
                 [](std::string& text) { return text.data(); });
  return pointers;
}

}  // namespace

std::string slurp(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream contents;
  contents << stream.rdbuf();
  return contents.str();
}

std::string missing(const char* program, const char* package) {
  if (access(program, X_OK) == 0) return {};
  std::string why = program;
  why += " is not installed (Debian package ";
  why += package;
  why += ")";
  return why;
}

std::string shownPath(const fs::path& dir) {
  if (!underWine) return dir.string();
  std::string path = "Z:" + dir.string();
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string wineRefuses(const fs::path& dir) {
  // MAX_PATH, less the backslash and the null that end a working directory.
  constexpr std::size_t longest = 260 - 2;
  const std::string path = shownPath(dir);
  if (path.size() > longest) {
    return "its Windows path " + path + " is " + std::to_string(path.size()) +
           " characters long, more than the " + std::to_string(longest) +
           " Wine allows a working directory";
  }
  for (const fs::path& name : dir) {
    const std::string text = name.string();
    if (!text.empty() && (text.back() == '.' || text.back() == ' ') &&
        text != "." && text != "..") {
      return "the name \"" + text + "\" in it ends in a dot or a space";
    }
  }
  return "";
}

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "vorrandel-test-XXXXXX");
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
  // Open to everyone, so that a run as an unprivileged user can enter it.
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Tests take permissions away; give them back so that all can go.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      ignored);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

Session::Session(const fs::path& dir, Options options) {
  if (underWine) {
    const std::string refused = wineRefuses(dir);
    if (!refused.empty()) {
      throw std::invalid_argument(
          "Wine would start the program in C:\\windows instead of " +
          dir.string() + ": " + refused);
    }
  }
  // A child that ends early must not end the test with it.
  (void)::signal(SIGPIPE, SIG_IGN);
  int in[2];
  int out[2];
  int err[2];
  check(pipe2(in, O_CLOEXEC) == 0, "pipe");
  check(pipe2(out, O_CLOEXEC) == 0, "pipe");
  check(pipe2(err, O_CLOEXEC) == 0, "pipe");
  int childOut = out[1];
  if (options.out == Stdout::full) {
    childOut = open("/dev/full", O_WRONLY | O_CLOEXEC);
    check(childOut >= 0, "open /dev/full");
  }
  if (options.out == Stdout::closedPipe) close(out[0]);
  if (options.nonBlockingInput) {
    check(fcntl(in[0], F_SETFL, O_NONBLOCK) == 0, "fcntl");
  }
  if (options.nonBlockingOutput) {
    check(fcntl(out[1], F_SETFL, O_NONBLOCK) == 0, "fcntl");
  }
  int childIn = in[0];
  if (!options.inputFile.empty()) {
    childIn = open(options.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    check(childIn >= 0, "open the input file");
  }
  int terminal = -1;
  char terminalName[128] = "";
  if (options.terminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(terminal >= 0, "posix_openpt");
    check(grantpt(terminal) == 0 && unlockpt(terminal) == 0, "unlockpt");
    check(ptsname_r(terminal, terminalName, sizeof terminalName) == 0,
          "ptsname_r");
    // Wine's console makes the terminal raw itself, but only when it first
    // reads: raw from the start, nothing typed can meet the terminal's own
    // line editing (a carriage return made a line feed, an echo) before
    // that.
    if (underWine) {
      termios raw{};
      check(tcgetattr(terminal, &raw) == 0, "tcgetattr");
      cfmakeraw(&raw);
      // Ctrl+C is still the terminal's: it interrupts the program, which
      // Wine makes the console's Ctrl+C event.
      raw.c_lflag |= ISIG;
      check(tcsetattr(terminal, TCSANOW, &raw) == 0, "tcsetattr");
    }
  }
  // Prepared before fork: the child may only make async-signal-safe calls.
  std::vector<std::string> words = programWords();
  if (options.unprivileged && geteuid() == 0) {
    words.back() = unprivilegedBinary();
  }
  if (!options.launcher.empty()) {
    const std::string program = shownPath(words.back());
    words.pop_back();
    words.insert(words.end(), options.launcher.begin(), options.launcher.end());
    words.push_back(program);
  }
  words.insert(words.begin(), options.wrapper.begin(), options.wrapper.end());
  std::vector<char*> arguments = nullEnded(words);
  std::vector<std::string> variables = programEnvironment();
  if (!options.fault.empty()) {
    const char* shim = shimFor(options.fault);
    if (shim == nullptr) throw std::logic_error("no fault shim here");
    fault_ = options.fault;
    faultMayNotHappen_ = options.faultMayNotHappen;
    marksFile_ = makeSharedFile();
    variables.push_back(std::string("LD_PRELOAD=") + shim);
    variables.push_back("TEST_FAULT=" + options.fault);
    variables.push_back("TEST_FAULT_MARKS=" + marksFile_);
    variables.push_back("TEST_FAULT_PROGRAM=" +
                        fs::canonical(words.back()).string());
    // An instrumented binary wants its sanitizer runtime loaded first; the
    // shim only wraps a few calls, so the order does not matter here.
    appendOption(variables, "ASAN_OPTIONS", "verify_asan_link_order=0");
  }
  std::vector<char*> environment = nullEnded(variables);
  pid_ = fork();
  check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    startChild(dir, options, arguments.data(), environment.data(), childIn,
               childOut, err[1], options.terminal ? terminalName : nullptr);
  }
  close(in[0]);
  if (childIn != in[0]) close(childIn);
  close(out[1]);
  close(err[1]);
  if (childOut != out[1]) close(childOut);
  in_ = in[1];
  if (childIn != in[0]) closeFd(in_);
  out_ = options.out == Stdout::closedPipe ? -1 : out[0];
  err_ = err[0];
  if (options.out != Stdout::captured) closeFd(out_);
  if (options.terminal) {
    closeFd(in_);
    closeFd(out_);
    in_ = terminal;
    out_ = fcntl(terminal, F_DUPFD_CLOEXEC, 0);
    check(out_ >= 0, "dup");
  }
}

Session::~Session() {
  closeFd(in_);
  closeFd(out_);
  closeFd(err_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (!marksFile_.empty()) unlink(marksFile_.c_str());
}

bool Session::waitFor(std::string_view text) {
  return readUntil(
      text, [text](std::string_view out) { return out.ends_with(text); });
}

bool Session::waitUntilShown(std::string_view text) {
  return readUntil(text, [text](std::string_view out) {
    return out.find(text) != std::string_view::npos;
  });
}

bool Session::shownWithin(std::string_view text, int waitMs) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (outText_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd poller{out_, POLLIN, 0};
    if (poll(&poller, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t count = read(out_, buffer, sizeof buffer);
    if (count <= 0) {
      ADD_FAILURE() << "the output ended; waiting for \"" << text
                    << "\" after:\n"
                    << outText_ << "\n"
                    << endState();
      return false;
    }
    outText_.append(buffer, static_cast<std::size_t>(count));
  }
  return true;
}

std::string Session::openDescriptors() const {
  std::vector<int> numbers;
  std::transform(
      fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd"),
      fs::directory_iterator(), std::back_inserter(numbers),
      [](const fs::directory_entry& entry) {
        return std::stoi(entry.path().filename().string());
      });
  std::sort(numbers.begin(), numbers.end());
  std::string list;
  for (const int number : numbers) {
    if (!list.empty()) list += ' ';
    list += std::to_string(number);
  }
  return list;
}

bool Session::readPartAndWaitForRefill(std::size_t bytes) {
  int held = 0;
  check(ioctl(out_, FIONREAD, &held) == 0, "FIONREAD");
  std::string part(bytes, '\0');
  std::size_t got = 0;
  while (got < bytes) {
    pollfd poller{out_, POLLIN, 0};
    const ssize_t count = poll(&poller, 1, patienceMs) > 0
                              ? read(out_, part.data() + got, bytes - got)
                              : -1;
    if (count <= 0) {
      ADD_FAILURE() << "the output did not hold " << bytes << " bytes";
      return false;
    }
    got += static_cast<std::size_t>(count);
  }
  outText_ += part;
  for (int waited = 0; waited < patienceMs; waited += 5) {
    int now = 0;
    check(ioctl(out_, FIONREAD, &now) == 0, "FIONREAD");
    if (now >= held) return true;
    usleep(5000);
  }
  ADD_FAILURE() << "the program wrote nothing into the room made";
  return false;
}

bool Session::readUntil(std::string_view text,
                        const std::function<bool(std::string_view)>& done) {
  while (!done(outText_)) {
    const More more = readMore(out_, outText_);
    if (more == More::nothing) {
      ADD_FAILURE() << "no more output within " << patienceMs
                    << " ms; waiting for \"" << text << "\" after:\n"
                    << outText_;
      return false;
    }
    if (more == More::ended) {
      ADD_FAILURE() << "the output ended; waiting for \"" << text
                    << "\" after:\n"
                    << outText_ << "\n"
                    << endState();
      return false;
    }
  }
  return true;
}

std::string Session::endState() {
  // A program whose output has ended is about to end too, unless another
  // process held its output (under Wine, the console's).
  const int ended = openPidfd(pid_);
  pollfd poller{ended, POLLIN, 0};
  const bool gone = poll(&poller, 1, patienceMs) > 0;
  close(ended);
  std::string state = "the program still runs";
  siginfo_t info{};
  // Looked at, not waited for: the test may still collect the run.
  if (gone && waitid(P_PID, static_cast<id_t>(pid_), &info,
                     WEXITED | WNOHANG | WNOWAIT) == 0) {
    state = info.si_code == CLD_EXITED ? "the program ended with status " +
                                             std::to_string(info.si_status)
                                       : "the program was ended by signal " +
                                             std::to_string(info.si_status);
  }
  if (err_ >= 0) {
    pollfd errPoller{err_, POLLIN, 0};
    char buffer[4096];
    ssize_t count = 0;
    while (poll(&errPoller, 1, 0) > 0 &&
           (count = read(err_, buffer, sizeof buffer)) > 0) {
      errText_.append(buffer, static_cast<std::size_t>(count));
    }
  }
  return state + "; its standard error:\n" + errText_;
}

void Session::send(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t count = write(in_, bytes.data(), bytes.size());
    check(count > 0, "write to the child");
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

void Session::closeInput() { closeFd(in_); }

void Session::hangUp() {
  // The output first, as sshd closes a program's pipes when its client has
  // gone: a program that meets the end of its input finds its output gone.
  closeFd(out_);
  closeFd(in_);
}

void Session::signal(int event) const { check(kill(pid_, event) == 0, "kill"); }

Result Session::finish(std::string_view input) {
  if (input.empty()) closeInput();
  return collect(input);
}

Result Session::awaitEnd() { return collect({}); }

Result Session::collect(std::string_view input) {
  // Readable once the process has ended. Its output is then complete, even
  // while others still hold the pipes open: under Wine, the Wine server and
  // its services that the run started, which stay a while after it.
  const int ended = openPidfd(pid_);
  const auto started = std::chrono::steady_clock::now();
  bool gone = false;
  // Input and output move together, so that neither side can block the
  // other on a full pipe.
  for (;;) {
    std::vector<pollfd> pollers;
    if (in_ >= 0 && !input.empty()) pollers.push_back({in_, POLLOUT, 0});
    if (out_ >= 0) pollers.push_back({out_, POLLIN, 0});
    if (err_ >= 0) pollers.push_back({err_, POLLIN, 0});
    if (!gone) pollers.push_back({ended, POLLIN, 0});
    if (pollers.empty()) break;
    // Once the process is gone, only what is already in the pipes is read.
    const int ready =
        poll(pollers.data(), pollers.size(), gone ? 0 : patienceMs);
    if (ready == 0 && gone) break;
    if (ready <= 0 || std::chrono::steady_clock::now() - started >
                          std::chrono::milliseconds(4 * patienceMs)) {
      ADD_FAILURE() << "the run did not end; output so far:\n" << outText_;
      break;
    }
    for (const pollfd& p : pollers) {
      if (p.revents == 0) continue;
      if (p.fd == ended) {
        gone = true;
        continue;
      }
      if (p.fd == in_) {
        const ssize_t count = write(in_, input.data(), input.size());
        if (count > 0) input.remove_prefix(static_cast<std::size_t>(count));
        if (count < 0 || input.empty()) closeInput();
        continue;
      }
      char buffer[65536];
      const ssize_t count = read(p.fd, buffer, sizeof buffer);
      std::string& text = p.fd == out_ ? outText_ : errText_;
      if (count > 0) {
        text.append(buffer, static_cast<std::size_t>(count));
      } else {
        closeFd(p.fd == out_ ? out_ : err_);
      }
    }
  }
  close(ended);
  // A run that did not end is ended here, so that the test can go on.
  if (!gone) kill(pid_, SIGKILL);
  closeInput();
  closeFd(out_);
  closeFd(err_);
  Result result{outText_, errText_, 0, ""};
  int status = 0;
  check(waitpid(pid_, &status, 0) == pid_, "waitpid");
  pid_ = -1;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  if (!fault_.empty()) {
    result.faultMarks = slurp(marksFile_);
    if (result.faultMarks.empty() && !faultMayNotHappen_) {
      ADD_FAILURE() << "the fault " << fault_ << " never happened";
    }
  }
  return result;
}

namespace {

// The shell of a terminal window (see TerminalWindow). In the child, between
// fork and exec: only async-signal-safe calls.
[[noreturn]] void startShell(const fs::path& dir, const char* terminal,
                             char* const* arguments, char* const* environment) {
  setsid();
  // The first terminal a session leader opens becomes its controlling one.
  const int tty = open(terminal, O_RDWR);
  if (tty < 0) _exit(126);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    dup2(tty, fd);
  }
  if (tty > STDERR_FILENO) close(tty);
  giveDefaultSignals();
  if (chdir(dir.c_str()) != 0) _exit(126);
  execve(arguments[0], arguments, environment);
  _exit(127);
}

// The system call that the process `pid` is blocked in, as /proc shows it:
// its number and its first three arguments. The number is -1 while the
// process runs, and once it is gone.
struct BlockedCall {
  long number = -1;
  std::string first;
  std::string second;
  std::string third;
};

BlockedCall blockedCall(pid_t pid) {
  std::ifstream calls("/proc/" + std::to_string(pid) + "/syscall");
  BlockedCall call;
  calls >> call.number >> call.first >> call.second >> call.third;
  if (!calls) return {};
  return call;
}

// Whether `call` waits for a descriptor to be ready: a poll or a select. A
// poll that does not wait (its third argument, the timeout, 0) only looks.
bool waitsForReadiness(const BlockedCall& call) {
  if (call.number == SYS_poll) return call.third != "0x0";
  return call.number == SYS_ppoll || call.number == SYS_select ||
         call.number == SYS_pselect6;
}

// Whether `call` waits for input: a read of standard input, or a poll or
// select.
bool waitsForInput(const BlockedCall& call) {
  return (call.number == SYS_read && call.first == "0x0") ||
         waitsForReadiness(call);
}

// Whether `call` is a write to standard output.
bool waitsToWrite(const BlockedCall& call) {
  return call.number == SYS_write && call.first == "0x1";
}

// Waits until the process `pid` is blocked in a call that `state` accepts.
// Fails the test, saying the process is not `what`, once the patience runs
// out or `running` says it has ended.
bool waitUntilBlocked(pid_t pid, bool (*state)(const BlockedCall&),
                      std::string_view what,
                      const std::function<bool()>& running) {
  for (int waited = 0; waited < patienceMs; waited += 5) {
    if (state(blockedCall(pid))) return true;
    if (!running()) break;
    usleep(5000);
  }
  ADD_FAILURE() << "the program is not " << what;
  return false;
}

// The number of reads the process `pid` has made, or -1 once it is gone.
long readsMade(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; io >> key;) {
    long count = 0;
    io >> count;
    if (key == "syscr:") return count;
  }
  return -1;
}

// The process that runs the program: the one that reported its number once
// it has become the program, or one that a wrapper started from it (setsid
// forks where it leads its process group); -1 while there is none yet.
pid_t programProcess(pid_t reported) {
  std::error_code error;
  const fs::path binary = fs::canonical(VORRANDEL_BINARY, error);
  std::vector<pid_t> processes = {reported};
  while (!processes.empty()) {
    const pid_t pid = processes.back();
    processes.pop_back();
    const std::string proc = "/proc/" + std::to_string(pid);
    if (fs::read_symlink(proc + "/exe", error) == binary) return pid;
    std::ifstream children(proc + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child = 0; children >> child;) processes.push_back(child);
  }
  return -1;
}

// Whether `pid` has ended: it is no more, or only a zombie.
bool processGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t name = line.rfind(')');
  return name == std::string::npos || line.substr(name + 2, 1) == "Z";
}

bool hasEnded(int pidfd, int waitMs) {
  pollfd poller{pidfd, POLLIN, 0};
  return poll(&poller, 1, waitMs) > 0;
}

}  // namespace

bool Session::waitUntilPolling() const {
  // A process that has ended is blocked in nothing: the patience runs out.
  return waitUntilBlocked(pid_, waitsForReadiness, "waiting in a poll",
                          [] { return true; });
}

bool Session::waitUntilReading() const {
  return waitUntilBlocked(pid_, waitsForInput, "waiting for input",
                          [] { return true; });
}

TerminalWindow::TerminalWindow(const fs::path& dir)
    : dir_(dir), pidFile_(makeSharedFile()) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  check(master_ >= 0, "posix_openpt");
  check(grantpt(master_) == 0 && unlockpt(master_) == 0, "unlockpt");
  // The size a window has, which a pager reads.
  const winsize size{
      .ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
  check(ioctl(master_, TIOCSWINSZ, &size) == 0, "TIOCSWINSZ");
  char terminal[128] = "";
  check(ptsname_r(master_, terminal, sizeof terminal) == 0, "ptsname_r");
  // Interactive, so that it runs the program as a job of its own in the
  // foreground, as a terminal window's shell does; without start-up files,
  // history or line editing of its own: the terminal's line discipline
  // handles what is typed, for the shell as for the program. The pager that
  // a test starts there keeps no history either, which it would write into
  // the home folder.
  std::vector<std::string> words = {"/bin/bash", "--norc", "--noprofile",
                                    "--noediting", "-i"};
  std::vector<std::string> variables;
  for (std::string& variable : programEnvironment()) {
    if (!variable.starts_with("PS1=") && !variable.starts_with("HISTFILE=") &&
        !variable.starts_with("PROMPT_COMMAND=") &&
        !variable.starts_with("LESSHISTFILE=")) {
      variables.push_back(std::move(variable));
    }
  }
  variables.push_back("PS1=$ ");
  variables.push_back("HISTFILE=");
  variables.push_back("LESSHISTFILE=-");
  std::vector<char*> arguments = nullEnded(words);
  std::vector<char*> environment = nullEnded(variables);
  shell_ = fork();
  check(shell_ >= 0, "fork");
  if (shell_ == 0) {
    startShell(dir_, terminal, arguments.data(), environment.data());
  }
}

TerminalWindow::~TerminalWindow() {
  closeFd(master_);
  // Through the pidfd: the number may already belong to another process.
  if (programEnded_ >= 0) {
    (void)syscall(SYS_pidfd_send_signal, programEnded_, SIGKILL, nullptr, 0);
  }
  if (shell_ > 0) {
    kill(shell_, SIGKILL);
    waitpid(shell_, nullptr, 0);
  }
  closeFd(programEnded_);
  unlink(pidFile_.c_str());
}

bool TerminalWindow::runAtShell(std::string_view command) {
  if (!readUntil([](std::string_view all) { return all.ends_with("$ "); })) {
    return false;
  }
  type(std::string(command) + "\r");
  const std::string done = std::string(command) + "\r\n$ ";
  return readUntil([&](std::string_view all) { return all.ends_with(done); });
}

bool TerminalWindow::startProgram(std::string_view redirection,
                                  std::string_view wrapper,
                                  std::string_view typedAhead) {
  // Typed once the shell asks, as a user does: what is typed before is
  // echoed before the prompt.
  if (!readUntil([](std::string_view all) { return all.ends_with("$ "); })) {
    return false;
  }
  // The program reports its process number and becomes it: sh runs it by
  // exec, and a wrapper such as env execs it in turn. The shell then reports
  // its status, also where it is the first command of a pipeline.
  type("sh -c 'echo $$ >\"$0\"; exec " + std::string(wrapper) + " \"$1\"' '" +
       pidFile_ + "' '" + VORRANDEL_BINARY + "' " + std::string(redirection) +
       "; echo \"[status ${PIPESTATUS[0]}]\"\r" + std::string(typedAhead));
  // The terminal echoes the line; what follows is the program's.
  const std::string echoed = "[status ${PIPESTATUS[0]}]\"\r\n";
  if (!readUntil([&](std::string_view all) {
        return all.find(echoed) != std::string_view::npos;
      })) {
    return false;
  }
  programStart_ = received_.find(echoed) + echoed.size();
  for (int waited = 0; waited < patienceMs; waited += 10) {
    std::ifstream reported(pidFile_);
    pid_t pid = -1;
    if (reported >> pid && pid > 0) {
      const pid_t program = programProcess(pid);
      if (program > 0) {
        program_ = program;
        programEnded_ = openPidfd(program_);
        return true;
      }
      // A program that ends as soon as it starts, as one that refuses at its
      // first prompt, may be gone before it is seen: then it ran, and is
      // not running.
      if (processGone(pid)) return true;
    }
    usleep(10000);
  }
  ADD_FAILURE() << "the program did not start; the terminal shows:\n"
                << received_;
  return false;
}

void TerminalWindow::type(std::string_view keys) const {
  const ssize_t count = write(master_, keys.data(), keys.size());
  check(count == static_cast<ssize_t>(keys.size()), "write to the terminal");
}

bool TerminalWindow::typeAndWait(std::string_view keys) const {
  if (!waitUntilReading()) return false;
  const long before = readsMade(program_);
  type(keys);
  for (int waited = 0; waited < patienceMs; waited += 5) {
    if (!programRunning()) return true;
    const long reads = readsMade(program_);
    if (reads > before && waitsForInput(blockedCall(program_))) return true;
    usleep(5000);
  }
  ADD_FAILURE() << "the program neither read \"" << keys
                << "\" and waited again, nor ended";
  return false;
}

bool TerminalWindow::waitUntilShown(std::string_view text) {
  return readUntil([&](std::string_view all) {
    return all.substr(programStart_).find(text) != std::string_view::npos;
  });
}

bool TerminalWindow::waitUntilReading() const {
  return waitUntilBlocked(program_, waitsForInput, "waiting for input",
                          [this] { return programRunning(); });
}

bool TerminalWindow::waitUntilWriting() const {
  return waitUntilBlocked(program_, waitsToWrite, "held writing its output",
                          [this] { return programRunning(); });
}

void TerminalWindow::setLineMode(bool on) const {
  // The mode of a pseudo-terminal's master is its terminal's.
  termios mode{};
  check(tcgetattr(master_, &mode) == 0, "tcgetattr");
  constexpr tcflag_t lineMode = ICANON | ECHO;
  if (on) {
    mode.c_lflag |= lineMode;
  } else {
    mode.c_lflag &= ~lineMode;
  }
  check(tcsetattr(master_, TCSANOW, &mode) == 0, "tcsetattr");
}

bool TerminalWindow::programRunning() const {
  return programEnded_ >= 0 && !hasEnded(programEnded_, 0);
}

std::optional<int> TerminalWindow::programStatus() {
  const std::string report = "[status ";
  const auto reported = [&](std::string_view all) {
    const std::size_t at = all.find(report, programStart_);
    return at != std::string_view::npos &&
           all.find(']', at) != std::string_view::npos;
  };
  if (!readUntil(reported)) return std::nullopt;
  const std::size_t at = received_.find(report, programStart_);
  return std::stoi(received_.substr(at + report.size()));
}

std::string TerminalWindow::shown() const {
  const std::string text = received_.substr(programStart_);
  return text.substr(0, text.find("[status "));
}

void TerminalWindow::close() {
  closeFd(master_);
  if (programEnded_ >= 0 && !hasEnded(programEnded_, patienceMs)) {
    ADD_FAILURE() << "the program did not end when its terminal closed";
  }
  for (int waited = 0; waited < patienceMs; waited += 10) {
    if (waitpid(shell_, nullptr, WNOHANG) == shell_) {
      shell_ = -1;
      return;
    }
    usleep(10000);
  }
  ADD_FAILURE() << "the shell did not end when its terminal closed";
}

bool TerminalWindow::readUntil(
    const std::function<bool(std::string_view)>& done) {
  while (!done(received_)) {
    if (readMore(master_, received_) != More::read) {
      ADD_FAILURE() << "the terminal showed nothing more within " << patienceMs
                    << " ms; it shows:\n"
                    << received_;
      return false;
    }
  }
  return true;
}

Result run(const fs::path& dir, std::string_view input,
           const Options& options) {
  Session session(dir, options);
  return session.finish(input);
}

std::string tree(const fs::path& dir) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    if (entry.is_symlink()) {
      lines.push_back(name + "@ -> " + fs::read_symlink(entry.path()).string());
    } else if (entry.is_directory()) {
      lines.push_back(name + "/");
    } else if (entry.is_fifo()) {
      lines.push_back(name + "|");
    } else {
      lines.push_back(name + " = " + slurp(entry.path()));
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  return joined;
}

void makeFolderWithMarker(const fs::path& dir, std::string_view marker) {
  fs::create_directory(dir);
  writeFile(dir / "marker", marker);
}

void writeFile(const fs::path& file, std::string_view contents) {
  std::ofstream stream(file, std::ios::binary);
  stream << contents;
  check(static_cast<bool>(stream), "write a file");
}

}  // namespace harness
