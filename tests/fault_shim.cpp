// Loaded with LD_PRELOAD into the program under test, it makes the system
// misbehave the way some file systems do. TEST_FAULT picks the fault (see
// shim.h for the other variables):
//   noreplace-einval  renameat2 refuses RENAME_NOREPLACE with EINVAL, as on
//                     FUSE, NFS and some older file systems; each refusal is
//                     marked, and so is every look-up of a name without
//                     following links that comes after one ("lstat NAME"),
//                     which shows the way around was taken;
//   noreplace-enosys  the same, but with ENOSYS, as where the kernel has no
//                     such call or a sandbox filters it out;
//   look-eio          renameat2 refuses RENAME_NOREPLACE as for
//                     noreplace-einval, marked "look-eio NAME", and every
//                     look-up without following links after that fails
//                     with EIO, as on a network file system that lost its
//                     server, marked "lstat NAME";
//   no-entry-types    every directory entry comes without its type;
//   listing-eio       reading the directory fails with EIO after one entry;
//   rename-enomem     every rename is refused for want of memory (ENOMEM),
//                     marked with the new name;
//   entry-vanishes    every directory entry comes without its type, and the
//                     folder "vanishing" is removed the moment the listing
//                     hands it over, before the program can look it up; a
//                     look-up that then finds it gone is marked;
//   interrupted       each read of standard input, each write to standard
//                     output and each poll that waits for either fails
//                     once with EINTR before it is made, as where a signal
//                     whose handler returns (a launcher's, a preloaded
//                     library's) cuts it short; each is marked;
//   look-enomem       each poll that does not wait (a look at the standard
//                     streams) fails for want of memory (ENOMEM), as the
//                     kernel may fail it; each is marked;
//   input-drop-seen   nothing misbehaves: each drop of what was typed ahead
//                     at a terminal (tcflush) is marked with the number of
//                     bytes written to standard output before it, so that a
//                     test can tell what the person had seen when it came.

// The shim defines read and poll itself, which the C library's fortified
// headers define inline; clang refuses a second definition.
#undef _FORTIFY_SOURCE

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shim.h"

namespace {

template <typename Function>
Function next(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

struct State {
  bool active = false;
  bool refusedRename = false;
  bool removedTypes = false;
  int entries = 0;
  long written = 0;  // bytes written to standard output
  // For interrupted: whether the next read or write was cut short already.
  bool readCut = false;
  bool writeCut = false;
  bool pollCut = false;
};

// The folder that entry-vanishes removes during the listing.
constexpr const char* vanishing = "vanishing";

State& state() {
  static State current;
  return current;
}

__attribute__((constructor)) void start() {
  shim::refuseUnknownFault(
      shim::faultIs("noreplace-einval") || shim::faultIs("noreplace-enosys") ||
      shim::faultIs("look-eio") || shim::faultIs("no-entry-types") ||
      shim::faultIs("listing-eio") || shim::faultIs("rename-enomem") ||
      shim::faultIs("entry-vanishes") || shim::faultIs("input-drop-seen") ||
      shim::faultIs("interrupted") || shim::faultIs("look-enomem"));
  state().active = shim::isTheProgram();
}

bool faultIs(const char* name) { return state().active && shim::faultIs(name); }

// Marks a look-up without following links after a refused rename; whether
// it is to fail, for look-eio.
bool markLookup(const char* path, int flags) {
  if (!state().refusedRename || (flags & AT_SYMLINK_NOFOLLOW) == 0) {
    return false;
  }
  shim::leaveMark("lstat", path);
  if (!faultIs("look-eio")) return false;
  errno = EIO;
  return true;
}

// After a look-up that returned `result`: marks it where it found the
// vanished folder gone, keeping errno.
int markVanished(const char* path, int result) {
  if (result != 0 && errno == ENOENT && faultIs("entry-vanishes") &&
      std::strcmp(path, vanishing) == 0) {
    shim::leaveMark("gone at its look-up", path);
    errno = ENOENT;
  }
  return result;
}

// Refuses a rename for want of memory, where that is the fault.
bool refusedForMemory(const char* newPath) {
  if (!faultIs("rename-enomem")) return false;
  shim::leaveMark("rename-enomem", newPath);
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" int renameat2(int oldDir, const char* oldPath, int newDir,
                         const char* newPath, unsigned int flags) {
  const bool refused = faultIs("noreplace-einval") ||
                       faultIs("noreplace-enosys") || faultIs("look-eio");
  if (refused && (flags & RENAME_NOREPLACE) != 0) {
    state().refusedRename = true;
    shim::leaveMark(shim::faultName(), newPath);
    errno = faultIs("noreplace-enosys") ? ENOSYS : EINVAL;
    return -1;
  }
  if (refusedForMemory(newPath)) return -1;
  using Renameat2 = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto real = next<Renameat2>("renameat2");
  return real(oldDir, oldPath, newDir, newPath, flags);
}

extern "C" int rename(const char* oldPath, const char* newPath) {
  if (refusedForMemory(newPath)) return -1;
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  return real(oldPath, newPath);
}

// The look-ups a program can make without following links.
extern "C" int lstat(const char* path, struct stat* status) {
  if (markLookup(path, AT_SYMLINK_NOFOLLOW)) return -1;
  static const auto real = next<int (*)(const char*, struct stat*)>("lstat");
  return markVanished(path, real(path, status));
}

extern "C" int lstat64(const char* path, struct stat64* status) {
  if (markLookup(path, AT_SYMLINK_NOFOLLOW)) return -1;
  static const auto real =
      next<int (*)(const char*, struct stat64*)>("lstat64");
  return markVanished(path, real(path, status));
}

extern "C" int fstatat(int dir, const char* path, struct stat* status,
                       int flags) {
  if (markLookup(path, flags)) return -1;
  static const auto real =
      next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  return markVanished(path, real(dir, path, status, flags));
}

extern "C" int fstatat64(int dir, const char* path, struct stat64* status,
                         int flags) {
  if (markLookup(path, flags)) return -1;
  static const auto real =
      next<int (*)(int, const char*, struct stat64*, int)>("fstatat64");
  return markVanished(path, real(dir, path, status, flags));
}

extern "C" int statx(int dir, const char* path, int flags, unsigned int mask,
                     struct statx* status) {
  if (markLookup(path, flags)) return -1;
  static const auto real =
      next<int (*)(int, const char*, int, unsigned int, struct statx*)>(
          "statx");
  return markVanished(path, real(dir, path, flags, mask, status));
}

// Whether the call on `fd`, the stream `stream` of interrupted, is to be
// cut short this time: every other time, starting with the first.
bool cutShort(int fd, int stream, bool& cut, const char* mark) {
  if (fd != stream || !faultIs("interrupted")) return false;
  cut = !cut;
  if (!cut) return false;
  shim::leaveMark(mark);
  errno = EINTR;
  return true;
}

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
  // Only a poll that waits: a look that does not is never cut short.
  if (count > 0 && timeout != 0 &&
      (cutShort(fds[0].fd, STDIN_FILENO, state().pollCut, "poll interrupted") ||
       cutShort(fds[0].fd, STDOUT_FILENO, state().pollCut,
                "poll interrupted"))) {
    return -1;
  }
  if (timeout == 0 && faultIs("look-enomem")) {
    shim::leaveMark("look-enomem");
    errno = ENOMEM;
    return -1;
  }
  static const auto real = next<int (*)(pollfd*, nfds_t, int)>("poll");
  return real(fds, count, timeout);
}

extern "C" ssize_t read(int fd, void* bytes, std::size_t size) {
  if (cutShort(fd, STDIN_FILENO, state().readCut, "read interrupted")) {
    return -1;
  }
  return syscall(SYS_read, fd, bytes, size);
}

// Counts what reaches standard output, for input-drop-seen. The marks are
// written with this call too: they go to another descriptor.
extern "C" ssize_t write(int fd, const void* bytes, std::size_t size) {
  if (cutShort(fd, STDOUT_FILENO, state().writeCut, "write interrupted")) {
    return -1;
  }
  const long count = syscall(SYS_write, fd, bytes, size);
  if (count > 0 && fd == STDOUT_FILENO) state().written += count;
  return count;
}

extern "C" int tcflush(int fd, int queue) {
  if (faultIs("input-drop-seen") && queue == TCIFLUSH) {
    shim::leaveMark("input dropped after output bytes",
                    shim::digitsOf(state().written).text());
  }
  static const auto real = next<int (*)(int, int)>("tcflush");
  return real(fd, queue);
}

extern "C" dirent* readdir(DIR* dir) {
  using Readdir = dirent* (*)(DIR*);
  static const auto real = next<Readdir>("readdir");
  if (faultIs("listing-eio") && ++state().entries > 1) {
    shim::leaveMark("listing-eio");
    errno = EIO;
    return nullptr;
  }
  dirent* entry = real(dir);
  if (entry != nullptr && faultIs("no-entry-types")) {
    entry->d_type = DT_UNKNOWN;
    if (!state().removedTypes) shim::leaveMark("no-entry-types");
    state().removedTypes = true;
  }
  if (entry != nullptr && faultIs("entry-vanishes")) {
    entry->d_type = DT_UNKNOWN;
    if (std::strcmp(entry->d_name, vanishing) == 0) {
      (void)unlinkat(dirfd(dir), vanishing, AT_REMOVEDIR);
    }
  }
  return entry;
}
