// The operating-system layer on POSIX systems (Linux first).

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "os.h"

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

[[noreturn]] void abortRun(int) { _exit(2); }

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Whether the entry is a directory, and not a link to one. The type comes
// with the entry where the file system gives it; otherwise it is looked up
// without following links. An entry that vanished in between is not a
// folder; any other failure of the look-up is returned.
Expected<bool, ErrorCode> isFolder(DIR* dir, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat status {};
  if (fstatat(dirfd(dir), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return Unexpected<ErrorCode>{static_cast<ErrorCode>(errno)};
  }
  return S_ISDIR(status.st_mode);
}

bool isDotOrDotDot(const char* name) {
  return name[0] == '.' &&
         (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Renames where the file system refuses RENAME_NOREPLACE: an empty folder
// made with mkdir claims the new name atomically, so nobody else's entry can
// be there, and only then does rename replace that placeholder. When the
// rename fails the placeholder is removed again; rmdir removes it only while
// it is empty, so nothing of anyone else's is ever lost.
std::optional<ErrorCode> renameByPlaceholder(const char* from, const char* to) {
  if (mkdir(to, 0700) != 0) return static_cast<ErrorCode>(errno);
  if (rename(from, to) != 0) {
    const int failure = errno;
    // Fails only when someone has put an entry into the placeholder in the
    // meantime; then it is theirs and stays.
    (void)rmdir(to);
    return static_cast<ErrorCode>(failure);
  }
  return std::nullopt;
}

}  // namespace

std::string errorText(ErrorCode code) {
  return std::strerror(static_cast<int>(code));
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
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  (void)sigaction(SIGPIPE, &ignore, nullptr);
}

std::size_t readInput(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t count = read(STDIN_FILENO, buffer, size);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (!worthRetrying(STDIN_FILENO, POLLIN)) return 0;
  }
}

void writeOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (count >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(count));
    } else if (!worthRetrying(STDOUT_FILENO, POLLOUT)) {
      return;
    }
  }
}

Expected<std::string, ErrorCode> currentDirectory() {
  const std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0),
                                                         &std::free);
  if (!path) return Unexpected<ErrorCode>{static_cast<ErrorCode>(errno)};
  return std::string(path.get());
}

Expected<std::vector<std::string>, ListError> workingDirectoryFolders() {
  // "." rather than the path: the listing and the renames, which are
  // relative to the working directory, then always meet the same directory.
  const DirHandle dir(opendir("."));
  if (!dir) {
    return Unexpected<ListError>{
        {ListStep::open, static_cast<ErrorCode>(errno)}};
  }
  std::vector<std::string> folders;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) break;
    if (isDotOrDotDot(entry->d_name)) continue;
    const auto folder = isFolder(dir.get(), *entry);
    if (!folder) return Unexpected<ListError>{{ListStep::read, folder.error()}};
    if (*folder) folders.emplace_back(entry->d_name);
  }
  if (errno != 0) {
    return Unexpected<ListError>{
        {ListStep::read, static_cast<ErrorCode>(errno)}};
  }
  return folders;
}

std::optional<ErrorCode> renameNoReplace(const std::string& from,
                                         const std::string& to) {
  // The exclusive rename refuses an entry's own name as taken; a plain
  // rename of an entry to itself does nothing and fails only when it is gone.
  if (from == to) {
    if (rename(from.c_str(), to.c_str()) != 0) {
      return static_cast<ErrorCode>(errno);
    }
    return std::nullopt;
  }
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0) {
    return std::nullopt;
  }
  if (errno == EINVAL || errno == ENOSYS) {
    return renameByPlaceholder(from.c_str(), to.c_str());
  }
  return static_cast<ErrorCode>(errno);
}

}  // namespace vorrandel::os
