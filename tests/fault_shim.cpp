// Loaded with LD_PRELOAD into the program under test, it makes the system
// misbehave the way some file systems do. TEST_FAULT picks the fault (see
// shim.h for the other variables):
//   noreplace-einval  renameat2 refuses RENAME_NOREPLACE with EINVAL, as on
//                     FUSE, NFS and some older file systems; each refusal is
//                     marked, and so is every look-up of a name without
//                     following links that comes after one ("lstat NAME"),
//                     which shows the way around was taken;
//   no-entry-types    every directory entry comes without its type;
//   listing-eio       reading the directory fails with EIO after one entry.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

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
};

State& state() {
  static State current;
  return current;
}

__attribute__((constructor)) void start() {
  shim::refuseUnknownFault(shim::faultIs("noreplace-einval") ||
                           shim::faultIs("no-entry-types") ||
                           shim::faultIs("listing-eio"));
  state().active = shim::isTheProgram();
}

bool faultIs(const char* name) { return state().active && shim::faultIs(name); }

void markLookup(const char* path, int flags) {
  if (state().refusedRename && (flags & AT_SYMLINK_NOFOLLOW) != 0) {
    shim::leaveMark("lstat", path);
  }
}

}  // namespace

extern "C" int renameat2(int oldDir, const char* oldPath, int newDir,
                         const char* newPath, unsigned int flags) {
  if (faultIs("noreplace-einval") && (flags & RENAME_NOREPLACE) != 0) {
    state().refusedRename = true;
    shim::leaveMark("noreplace-einval", newPath);
    errno = EINVAL;
    return -1;
  }
  using Renameat2 = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto real = next<Renameat2>("renameat2");
  return real(oldDir, oldPath, newDir, newPath, flags);
}

// The look-ups a program can make without following links.
extern "C" int lstat(const char* path, struct stat* status) {
  markLookup(path, AT_SYMLINK_NOFOLLOW);
  static const auto real = next<int (*)(const char*, struct stat*)>("lstat");
  return real(path, status);
}

extern "C" int lstat64(const char* path, struct stat64* status) {
  markLookup(path, AT_SYMLINK_NOFOLLOW);
  static const auto real =
      next<int (*)(const char*, struct stat64*)>("lstat64");
  return real(path, status);
}

extern "C" int fstatat(int dir, const char* path, struct stat* status,
                       int flags) {
  markLookup(path, flags);
  static const auto real =
      next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  return real(dir, path, status, flags);
}

extern "C" int fstatat64(int dir, const char* path, struct stat64* status,
                         int flags) {
  markLookup(path, flags);
  static const auto real =
      next<int (*)(int, const char*, struct stat64*, int)>("fstatat64");
  return real(dir, path, status, flags);
}

extern "C" int statx(int dir, const char* path, int flags, unsigned int mask,
                     struct statx* status) {
  markLookup(path, flags);
  static const auto real =
      next<int (*)(int, const char*, int, unsigned int, struct statx*)>(
          "statx");
  return real(dir, path, flags, mask, status);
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
  return entry;
}
