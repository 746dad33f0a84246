#include "plan.h"

#include <algorithm>

#include "console-io.h"

namespace vorrandel {

void sortByBytes(FolderList& names) {
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned char values.
  std::sort(names.begin(), names.end());
}

Expected<os::WorkingDirectory, Failure> workingDirectory() {
  auto directory = os::currentDirectory();
  if (!directory) return Unexpected<Failure>{{.error = directory.error()}};
  return std::move(*directory);
}

Expected<FolderList, Failure> listFolders(
    const os::WorkingDirectory& directory) {
  auto folders = os::listDirectoryFolders(directory);
  if (!folders) {
    return Unexpected<Failure>{
        {.error = folders.error(), .path = directory.path}};
  }
  sortByBytes(*folders);
  return std::move(*folders);
}

void printPreview(Console& console, const Prefix& prefix,
                  const FolderList& folders) {
  writeLine(console, "");
  writeLine(console, "They will be named like this:");
  writeLine(console, ruleLine);
  writeLine(console, "");
  // The prefix and the name are written one after the other, never joined:
  // the prefix may be long, and it shows as it is.
  for (const std::string& name : folders) {
    writeText(console, prefix);
    writeName(console, name);
    endLine(console);
  }
  writeLine(console, ruleLine);
  writeLine(console, "");
}

}  // namespace vorrandel
