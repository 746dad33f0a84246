// The floor of the benchmark: only what any program that writes a prefix in
// front of every folder name must do, as cheaply as we know how. It reads
// the working directory once, keeps the folders (entries that are
// directories, not links), sorts their names by bytes, and renames each one
// with one renameat2 call that never replaces an existing entry. No
// dialogue, no preview, no output.
//
// Usage: floor PREFIX, run inside the directory. Exit status 0 when every
// folder was renamed, 1 at the first failure.
//
// Plain C apart from std::sort, whose comparison is inlined (C's qsort calls
// it through a pointer); built without exceptions and linked with
// --as-needed, it needs nothing but the C library at run time.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

// Grows `buffer` (of `capacity` elements of `size` bytes) to hold `needed`.
bool reserve(void** buffer, size_t* capacity, size_t needed, size_t size) {
  if (needed <= *capacity) return true;
  size_t grown = *capacity * 2;
  if (grown < needed) grown = needed;
  void* moved = realloc(*buffer, grown * size);
  if (moved == nullptr) return false;
  *buffer = moved;
  *capacity = grown;
  return true;
}

bool isFolder(DIR* dir, const dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
  struct stat status;
  return fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         S_ISDIR(status.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const char* prefix = argv[1];
  const size_t prefixLength = strlen(prefix);

  // Every name, each ending in its NUL, one after the other in one buffer;
  // `starts` holds where each begins.
  void* names = nullptr;
  size_t namesCapacity = 0;
  size_t namesUsed = 0;
  void* starts = nullptr;
  size_t startsCapacity = 0;
  size_t count = 0;
  size_t longest = 0;

  DIR* dir = opendir(".");
  if (dir == nullptr) return 1;
  for (;;) {
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (name[0] == '.' &&
        (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
      continue;
    }
    if (!isFolder(dir, entry)) continue;
    const size_t length = strlen(name);
    if (!reserve(&names, &namesCapacity, namesUsed + length + 1, 1) ||
        !reserve(&starts, &startsCapacity, count + 1, sizeof(size_t))) {
      return 1;
    }
    memcpy(static_cast<char*>(names) + namesUsed, name, length + 1);
    static_cast<size_t*>(starts)[count++] = namesUsed;
    namesUsed += length + 1;
    if (length > longest) longest = length;
  }
  closedir(dir);

  // Pointers only once the buffer has stopped moving.
  const char** sorted =
      static_cast<const char**>(malloc((count + 1) * sizeof(char*)));
  if (sorted == nullptr) return 1;
  for (size_t i = 0; i < count; ++i) {
    sorted[i] = static_cast<char*>(names) + static_cast<size_t*>(starts)[i];
  }
  // strcmp compares bytes as unsigned values.
  std::sort(sorted, sorted + count,
            [](const char* a, const char* b) { return strcmp(a, b) < 0; });

  char* target = static_cast<char*>(malloc(prefixLength + longest + 1));
  if (target == nullptr) return 1;
  memcpy(target, prefix, prefixLength);
  for (size_t i = 0; i < count; ++i) {
    strcpy(target + prefixLength, sorted[i]);
    if (renameat2(AT_FDCWD, sorted[i], AT_FDCWD, target, RENAME_NOREPLACE) !=
        0) {
      return 1;
    }
  }
  return 0;
}
