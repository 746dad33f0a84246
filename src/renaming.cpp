#include "renaming.h"

#include "console-io.h"

namespace vorrandel {

namespace {

// Where a person types, how the run ends instead of taking what they type
// as a confirmation, looked at `moment`: when the dialogue no longer
// reaches them, or the line they type was meant for someone else, or the
// keys they press are not theirs to confirm with or cannot abort.
[[nodiscard]] std::optional<Halt> unseen(const Console& console,
                                         os::Moment moment) {
  switch (os::audience(console.input.source, moment)) {
    case os::Audience::hungUp:
      return Halt::aborted;
    case os::Audience::gone:
      return Halt::refusedUnheard;
    case os::Audience::unread:
    case os::Audience::secretAsked:
    case os::Audience::elsewhere:
      return refusal(!console.output.failed);
    case os::Audience::present:
      break;
  }
  if (console.output.failed) return Halt::refusedUnheard;
  return std::nullopt;
}

}  // namespace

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
  if (!typedByPerson(console)) {
    readInputLine(console, [](std::string_view) {});
    return std::nullopt;
  }
  // Looked at once the prompt is out, and again once the line is in: a
  // reader that leaves or a pager that takes the keys in between is seen.
  if (const auto halt = unseen(console, os::Moment::prompted)) return halt;
  if (readInputLine(console, [](std::string_view) {}) == LineEnd::endOfInput) {
    return Halt::aborted;
  }
  return unseen(console, os::Moment::answered);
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
