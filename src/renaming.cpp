#include "renaming.h"

#include "console-io.h"

namespace vorrandel {

std::optional<ExitStatus> confirm(Console& console) {
  writeLine(console,
            "You can not undo this! To abort, press CTRL+C or close this "
            "window.");
  writeLine(console, "");
  // What was typed before the preview was out does not count; what is typed
  // once the prompt is out does, so a script that waits for it loses
  // nothing.
  flush(console);
  discardTypeAhead(console);
  writeLine(console, "Press ENTER to confirm...");
  flush(console);
  const bool terminal = typedByPerson(console);
  if (terminal && console.output.failed) return ExitStatus::failure;
  const LineEnd end = readInputLine(console, [](std::string_view) {});
  if (end == LineEnd::endOfInput && terminal) return ExitStatus::aborted;
  return std::nullopt;
}

std::optional<Failure> renameFolders(const os::WorkingDirectory& directory,
                                     const Prefix& prefix,
                                     const FolderList& folders) {
  // A loop of actions that stops at the first failure, not a search.
  for (const std::string& name : folders) {
    // cppcheck-suppress useStlAlgorithm
    if (const auto error = os::renameWithPrefix(directory, prefix, name)) {
      return Failure{.error = *error, .name = name, .prefix = prefix};
    }
  }
  return std::nullopt;
}

}  // namespace vorrandel
