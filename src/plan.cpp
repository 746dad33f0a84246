#include "plan.h"

#include <algorithm>

#include "os.h"

namespace vorrandel {

std::string newFolderName(const Prefix& prefix, std::string_view name) {
  std::string result;
  result.reserve(prefix.size() + name.size());
  result += prefix;
  result += name;
  return result;
}

void sortByBytes(FolderList& names) {
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned char values.
  std::sort(names.begin(), names.end());
}

Expected<FolderList, Failure> listFolders() {
  const auto path = os::currentDirectory();
  if (!path) return Unexpected<Failure>{{os::errorText(path.error())}};
  auto folders = os::workingDirectoryFolders();
  if (!folders) {
    const os::ListError& error = folders.error();
    const char* operation =
        error.step == os::ListStep::open ? "open " : "FindNextFile ";
    return Unexpected<Failure>{
        {operation + displayed(*path) + ": " + os::errorText(error.code)}};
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
  for (const std::string& name : folders) {
    writeNameLine(console, newFolderName(prefix, name));
  }
  writeLine(console, ruleLine);
  writeLine(console, "");
}

}  // namespace vorrandel
