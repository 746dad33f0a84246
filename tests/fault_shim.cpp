// Loaded with LD_PRELOAD into the program under test, it makes the system
// misbehave the way some file systems do. TEST_FAULT picks the fault:
//   noreplace-einval  renameat2 refuses RENAME_NOREPLACE with EINVAL, as on
//                     FUSE, NFS and some older file systems;
//   no-entry-types    every directory entry comes without its type;
//   listing-eio       reading the directory fails with EIO after one entry.

#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool faultIs(const char* name) {
  const char* fault = std::getenv("TEST_FAULT");
  return fault != nullptr && std::strcmp(fault, name) == 0;
}

template <typename Function>
Function next(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" int renameat2(int oldDir, const char* oldPath, int newDir,
                         const char* newPath, unsigned int flags) {
  if (faultIs("noreplace-einval") && (flags & RENAME_NOREPLACE) != 0) {
    errno = EINVAL;
    return -1;
  }
  using Renameat2 = int (*)(int, const char*, int, const char*, unsigned int);
  static const auto real = next<Renameat2>("renameat2");
  return real(oldDir, oldPath, newDir, newPath, flags);
}

extern "C" dirent* readdir(DIR* dir) {
  using Readdir = dirent* (*)(DIR*);
  static const auto real = next<Readdir>("readdir");
  static int entries = 0;
  if (faultIs("listing-eio") && ++entries > 1) {
    errno = EIO;
    return nullptr;
  }
  dirent* entry = real(dir);
  if (entry != nullptr && faultIs("no-entry-types")) entry->d_type = DT_UNKNOWN;
  return entry;
}
