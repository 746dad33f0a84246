#include "renaming.h"

#include "console-io.h"

namespace vorrandel {

bool confirm(Console& console) {
  writeLine(console,
            "You can not undo this! To abort, press CTRL+C or close this "
            "window.");
  writeLine(console, "");
  writeLine(console, "Press ENTER to confirm...");
  // The preview is out before anything typed can count.
  flush(console);
  discardTypeAhead(console);
  const LineEnd end = readInputLine(console, [](std::string_view) {});
  return end == LineEnd::lineFeed || !console.input.terminal;
}

std::optional<Failure> renameFolders(const os::WorkingDirectory& directory,
                                     const Prefix& prefix,
                                     const FolderList& folders) {
  // A loop of actions that stops at the first failure, not a search.
  for (const std::string& name : folders) {
    // cppcheck-suppress useStlAlgorithm
    if (const auto error = os::renameWithPrefix(directory, prefix, name)) {
      return Failure{.operation = Operation::rename,
                     .name = name,
                     .prefix = prefix,
                     .code = *error};
    }
  }
  return std::nullopt;
}

}  // namespace vorrandel
