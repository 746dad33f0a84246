// The operating-system layer on POSIX systems, from POSIX calls. Three
// things come from where the build finds them: the entry types of a listing
// (d_type); on Linux the exclusive rename with its trailing-slash rule
// (VORRANDEL_LINUX_RENAME; see below), where elsewhere a rename looks
// first; and on Linux the look at what waits unread in a pipe or a socket
// (VORRANDEL_LINUX_PIPES).

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "exit-status.h"
#include "os.h"

#if VORRANDEL_LINUX_PIPES
#include <linux/sockios.h>
#endif

namespace vorrandel::os {

namespace {

// Whether a failed read or write of `fd` is worth trying again: after an
// interruption, or once a descriptor handed to us in non-blocking mode is
// ready for `events`.
bool worthRetrying(int fd, short events) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd poller{fd, events, 0};
  while (poll(&poller, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

[[noreturn]] void abortRun(int) {
  _exit(static_cast<int>(ExitStatus::aborted));
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The call just made failed, doing `operation`, for the reason in errno.
[[nodiscard]] Error failed(Operation operation) {
  return {operation, static_cast<ErrorCode>(errno)};
}

// Whether the entry is a directory, and not a link to one. The type comes
// with the entry where the system and the file system give it; otherwise it
// is looked up without following links. An entry that vanished in between
// is not a folder; any other failure of the look-up fails the reading.
[[nodiscard]] Expected<bool, Error> isFolder(DIR* dir, const dirent& entry) {
#if VORRANDEL_HAVE_D_TYPE
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
#endif
  struct stat status {};
  if (fstatat(dirfd(dir), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return Unexpected<Error>{failed(Operation::read)};
  }
  return S_ISDIR(status.st_mode);
}

bool isDotOrDotDot(const char* name) {
  return name[0] == '.' &&
         (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

#if VORRANDEL_LINUX_RENAME
// Linux renames a name given with a trailing slash only while it is a
// directory: a file or a link of any kind under it fails the rename with
// ENOTDIR, in the same call. (Linux never follows the last link of a
// rename. Other systems follow a link given with a slash, and would move
// what it leads to, so they never get one.)
constexpr bool folderSlash = true;
#else
constexpr bool folderSlash = false;
#endif

// A name for a rename, built in place: `prefix` and `name`, and where the
// system allows it the slash that lets only a directory be renamed.
class RenamePath {
 public:
  // `prefix` and `name` together are shorter than PATH_MAX.
  RenamePath(std::string_view prefix, std::string_view name)
      : size_(prefix.size() + name.size()) {
    std::copy(name.begin(), name.end(),
              std::copy(prefix.begin(), prefix.end(), bytes_.begin()));
  }
  // The name as it is.
  const char* plain() {
    bytes_[size_] = '\0';
    return bytes_.data();
  }
  // The name that only a folder answers to.
  const char* folder() {
    if (!folderSlash) return plain();
    bytes_[size_] = '/';
    bytes_[size_ + 1] = '\0';
    return bytes_.data();
  }

 private:
  std::array<char, PATH_MAX + 1> bytes_;
  std::size_t size_;
};

// Whether `path` is still a folder, looked at without following links. Where
// the rename itself cannot tell, this look comes just before it; what
// remains is the moment between the two, in which someone else could put a
// file or a link in the folder's place.
[[nodiscard]] std::optional<Error> stillAFolder(const char* path) {
  if (folderSlash) return std::nullopt;
  struct stat status {};
  if (lstat(path, &status) != 0) return failed(Operation::rename);
  if (!S_ISDIR(status.st_mode)) return Error{Operation::rename, ENOTDIR};
  return std::nullopt;
}

// Renames where the file system refuses the exclusive rename, or the system
// has none: the new name is looked at first, and renamed to only while
// nothing is there. Nothing is ever made on the way, so an abort at any
// moment leaves each folder under one of its two names and nothing else
// behind. What remains is the moment between the look and the rename: an
// empty folder made under the new name in it would be replaced. A file or a
// folder with anything in it would not, since rename refuses both.
[[nodiscard]] std::optional<Error> renameAfterLooking(RenamePath& from,
                                                      RenamePath& to) {
  struct stat status {};
  // The new name as it is: a slash would make a file there read as "not a
  // directory" instead of as taken.
  if (lstat(to.plain(), &status) == 0) return Error{Operation::rename, EEXIST};
  if (errno != ENOENT) return failed(Operation::rename);
  if (const auto error = stillAFolder(from.plain())) return error;
  if (rename(from.folder(), to.folder()) != 0) return failed(Operation::rename);
  return std::nullopt;
}

// strerror_r comes in two forms. The POSIX one returns 0 and writes the
// text into the buffer; the GNU one, which g++ on glibc always declares,
// returns the text, static or in the buffer. Told apart by what they
// return. Neither allocates.
[[maybe_unused]] const char* messageOf(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* messageOf(const char* message,
                                       const char* /*buffer*/) {
  return message;
}

Fact known(bool fact) { return fact ? Fact::yes : Fact::no; }

// Whether SIGINT is ignored, so that Ctrl+C cannot end the run. sigaction
// fails only for an invalid signal number, which this is not.
bool interruptIgnored() {
  struct sigaction current {};
  return sigaction(SIGINT, nullptr, &current) == 0 &&
         current.sa_handler == SIG_IGN;
}

// Whether `fd` joins another program: a pipe, a FIFO or a socket. A failing
// look finds none.
bool isPipeline(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 &&
         (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

// Whether standard input hung up, and whether standard output has no
// reader or is not open. Asked for no event, a descriptor still reports
// POLLHUP, POLLERR and POLLNVAL. Should the look fail (only a want of
// memory is left), nothing tells that anyone reads the output.
void lookForHangUps(Facts& seen) {
  // The system looks at them in this order. A terminal that hangs up in
  // between shows it on the input too once it has on the output, so that a
  // hang-up is never taken for an output that merely lost its reader.
  std::array<pollfd, 2> streams{{{STDOUT_FILENO, 0, 0}, {STDIN_FILENO, 0, 0}}};
  while (poll(streams.data(), streams.size(), 0) < 0) {
    if (errno != EINTR) {
      seen.outputGone = Fact::yes;
      return;
    }
  }
  // A pipe whose reader has left (POLLERR on Linux, POLLHUP on the BSDs),
  // or a descriptor that is not open.
  seen.outputGone =
      known((streams[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0);
  seen.inputHungUp = known((streams[1].revents & POLLHUP) != 0);
}

// Whether the program is in the terminal's foreground process group. A
// failing call counts as not: standard input is no controlling terminal of
// the program's.
bool inForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Whether the program is in the session of the terminal typed at (setsid,
// su -c and runuser -c start it in one of its own). A failing call counts
// as not.
bool inTerminalsSession() {
  const pid_t session = tcgetsid(STDIN_FILENO);
  return session != -1 && session == getsid(0);
}

// What the terminal typed at shows: its mode, and the program's place in
// its sessions and process groups.
void lookAtTerminal(const StandardInput& input, Facts& seen) {
  seen.echoedAtStart = known(input.echoing);
  seen.foreground = known(inForeground());
  seen.terminalsSession = known(inTerminalsSession());
  termios mode{};
  seen.modeRead = known(tcgetattr(STDIN_FILENO, &mode) == 0);
  if (seen.modeRead == Fact::no) return;
  seen.echoing = known((mode.c_lflag & ECHO) != 0);
  seen.lineMode = known((mode.c_lflag & ICANON) != 0);
  seen.signalsOn = known((mode.c_lflag & ISIG) != 0);
  // Ctrl+C, the key the warning names.
  constexpr cc_t controlC = 0x03;
  seen.interruptIsCtrlC = known(mode.c_cc[VINTR] == controlC);
}

#if VORRANDEL_LINUX_PIPES
// Whether `fd` is a socket of this machine's own that carries a stream, as
// ksh93 joins the programs of a pipeline with. A network socket is not:
// what it holds waits for the far end to acknowledge it, not for a reader.
bool localStream(int fd) {
  int domain = 0;
  int type = 0;
  socklen_t size = sizeof domain;
  if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0) return false;
  size = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0) return false;
  return domain == AF_UNIX && type == SOCK_STREAM;
}

// Whether bytes written to standard output, where it is a pipe, a FIFO or a
// local stream socket, still wait there unread. Linux tells a pipe's writer
// how much waits (FIONREAD) and a socket's writer how much its peer has not
// read (SIOCOUTQ). A failing look finds nothing waiting.
Fact dialogueUnread() {
  struct stat status {};
  if (fstat(STDOUT_FILENO, &status) != 0) return Fact::no;
  int waiting = 0;
  if (S_ISFIFO(status.st_mode)) {
    return known(ioctl(STDOUT_FILENO, FIONREAD, &waiting) == 0 && waiting > 0);
  }
  if (S_ISSOCK(status.st_mode) && localStream(STDOUT_FILENO)) {
    return known(ioctl(STDOUT_FILENO, SIOCOUTQ, &waiting) == 0 && waiting > 0);
  }
  return Fact::no;
}
#else
// Elsewhere the writing end of a pipe reports nothing useful.
Fact dialogueUnread() { return Fact::unknown; }
#endif

}  // namespace

ErrorCode outOfMemory() { return ENOMEM; }

ErrorText errorText(ErrorCode code) {
  ErrorText text;
  const char* message = messageOf(
      strerror_r(static_cast<int>(code), text.bytes.data(), text.bytes.size()),
      text.bytes.data());
  text.size = std::min(std::strlen(message), text.bytes.size());
  std::memmove(text.bytes.data(), message, text.size);
  return text;
}

void installAbortHandlers() {
  // sigaction fails only for an invalid signal number or action, which
  // these are not, so its result carries nothing to act on.
  for (const int event : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(event, nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction abort {};
    abort.sa_handler = abortRun;
    sigemptyset(&abort.sa_mask);
    (void)sigaction(event, &abort, nullptr);
  }
  // A launcher may hand these on blocked; then Ctrl+C would wait unseen
  // while the next ENTER renames. An ignored one stays ignored all the
  // same. Fails only for an invalid argument, which this is not.
  sigset_t aborts;
  sigemptyset(&aborts);
  for (const int event : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    sigaddset(&aborts, event);
  }
  (void)sigprocmask(SIG_UNBLOCK, &aborts, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  (void)sigaction(SIGPIPE, &ignore, nullptr);
}

StandardInput standardInput() {
  if (isatty(STDIN_FILENO) != 1) return {.kind = InputKind::other};
  termios mode{};
  return {.kind = InputKind::terminal,
          .echoing = tcgetattr(STDIN_FILENO, &mode) == 0 &&
                     (mode.c_lflag & ECHO) != 0};
}

bool typedByPerson(const StandardInput& input) {
  return input.kind == InputKind::terminal;
}

std::size_t readInput(StandardInput& /*input*/, char* buffer,
                      std::size_t size) {
  for (;;) {
    const ssize_t count = read(STDIN_FILENO, buffer, size);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (!worthRetrying(STDIN_FILENO, POLLIN)) return 0;
  }
}

void discardTypeAhead(const StandardInput& input) {
  if (!typedByPerson(input)) return;
  // Fails only where standard input is no longer a terminal after a
  // hang-up; then nothing typed is waiting either.
  (void)tcflush(STDIN_FILENO, TCIFLUSH);
}

Facts facts(const StandardInput& input) {
  const bool terminal = typedByPerson(input);
  Facts seen{.personTypes = known(terminal),
             .inputFromPipeline = known(isPipeline(STDIN_FILENO)),
             .outputIntoPipeline = known(isPipeline(STDOUT_FILENO)),
             .interruptIgnored = known(interruptIgnored())};
  seen.outputUnread = dialogueUnread();
  if (terminal) lookAtTerminal(input, seen);
  // Looked at last: a terminal that hangs up meanwhile fails the looks at
  // it, and its hang-up is then seen here.
  lookForHangUps(seen);
  return seen;
}

void leaveInput(const StandardInput& /*input*/, std::size_t unread) {
  if (unread == 0) return;
  // Tried whatever standard input is: a regular file and a block device
  // move, a pipe, a socket and a terminal refuse to (ESPIPE), and a device
  // whose reads take no offset, such as /dev/zero, reads on as before. The
  // bytes were read from here, so the offset is at least that far in;
  // should the move fail, the bytes are gone as from a pipe.
  (void)lseek(STDIN_FILENO, -static_cast<off_t>(unread), SEEK_CUR);
}

// A terminal window stays open after its program ends, with the failure
// line on it.
bool failureWouldVanish(const StandardInput& /*input*/,
                        const StandardOutput& /*output*/, bool /*shown*/) {
  return false;
}

void awaitFailureSeen() {}

StandardOutput standardOutput() { return {}; }

bool writeOutput(StandardOutput& /*output*/, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (count >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
    } else if (!worthRetrying(STDOUT_FILENO, POLLOUT)) {
      return false;
    }
  }
  return true;
}

const char pathSeparator = '/';

Expected<WorkingDirectory, Error> currentDirectory() {
  // getcwd allocates the path itself when given none: POSIX leaves that to
  // the system, and every system this builds on does it.
  const std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0),
                                                         &std::free);
  if (!path) return Unexpected<Error>{failed(Operation::currentDirectory)};
  return WorkingDirectory{.path = path.get(), .exact = {}};
}

Expected<std::vector<std::string>, Error> listDirectoryFolders(
    const WorkingDirectory& /*directory*/) {
  // "." rather than the path: the listing and the renames, which are
  // relative to the working directory, then always meet the same directory.
  const DirHandle dir(opendir("."));
  if (!dir) return Unexpected<Error>{failed(Operation::open)};
  std::vector<std::string> folders;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) break;
    if (isDotOrDotDot(entry->d_name)) continue;
    const auto folder = isFolder(dir.get(), *entry);
    if (!folder) return Unexpected<Error>{folder.error()};
    if (*folder) folders.emplace_back(entry->d_name);
  }
  if (errno != 0) return Unexpected<Error>{failed(Operation::read)};
  return folders;
}

std::optional<Error> renameWithPrefix(const WorkingDirectory& /*directory*/,
                                      std::string_view prefix,
                                      const std::string& name) {
  // Every call that takes a path refuses one of PATH_MAX bytes or more, so
  // such a new name is refused here the same way, without being built.
  if (prefix.size() >=
      PATH_MAX - std::min<std::size_t>(name.size(), PATH_MAX)) {
    return Error{Operation::rename, ENAMETOOLONG};
  }
  RenamePath from({}, name);
  // The exclusive rename refuses an entry's own name as taken; a plain
  // rename of a folder to itself does nothing and fails only when it is
  // gone or no longer a folder.
  if (prefix.empty()) {
    if (const auto error = stillAFolder(from.plain())) return error;
    if (rename(from.folder(), from.folder()) != 0) {
      return failed(Operation::rename);
    }
    return std::nullopt;
  }
  RenamePath to(prefix, name);
#if VORRANDEL_LINUX_RENAME
  if (renameat2(AT_FDCWD, from.folder(), AT_FDCWD, to.folder(),
                RENAME_NOREPLACE) == 0) {
    return std::nullopt;
  }
  // Some file systems (FUSE, NFS) refuse the flag.
  if (errno != EINVAL && errno != ENOSYS) return failed(Operation::rename);
#endif
  return renameAfterLooking(from, to);
}

}  // namespace vorrandel::os
