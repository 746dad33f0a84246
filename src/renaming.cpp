#include "renaming.h"

#include "os.h"

namespace vorrandel {

void confirm(Console& console) {
  writeLine(console,
            "You can not undo this! To abort, press CTRL+C or close this "
            "window.");
  writeLine(console, "");
  writeLine(console, "Press ENTER to confirm...");
  readInputLine(console, [](std::string_view) {});
}

std::optional<Failure> renameFolders(const Prefix& prefix,
                                     const FolderList& folders) {
  for (const std::string& name : folders) {
    const std::string newName = newFolderName(prefix, name);
    if (const auto error = os::renameNoReplace(name, newName)) {
      return Failure{"rename " + displayed(name) + " " + displayed(newName) +
                     ": " + os::errorText(*error)};
    }
  }
  return std::nullopt;
}

}  // namespace vorrandel
