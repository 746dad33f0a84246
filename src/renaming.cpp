#include "renaming.h"

#include "console-io.h"

namespace vorrandel {

std::optional<Halt> confirm(Console& console) {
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
  // Judged once the prompt is out, and again once the line is in: a reader
  // that leaves or a pager that takes the keys in between is seen.
  const os::Facts shown = os::facts(console.input.source);
  if (const auto halt = judge({.prompt = Prompt::confirmation,
                               .moment = Moment::shown,
                               .now = shown,
                               .shown = shown,
                               .writeFailed = console.output.failed})) {
    return halt;
  }
  const LineEnd end = readInputLine(console, [](std::string_view) {});
  return judge({.prompt = Prompt::confirmation,
                .moment = Moment::read,
                .now = os::facts(console.input.source),
                .shown = shown,
                .writeFailed = console.output.failed,
                .endOfInput = end == LineEnd::endOfInput});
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
