#pragma once

// The third stage of a run: the warning, the confirmation, and the
// renames, the only stage that changes anything on disk.

#include <optional>

#include "answer-rules.h"
#include "handoff.h"
#include "os.h"

namespace vorrandel {

struct Console;

// Writes the warning and the confirmation prompt, then reads one line and
// ignores what it says. Returns nothing when the run goes on, or how it
// halts instead, as the rule of whose answer counts (judge) decides once the
// prompt is shown and once the line is read. Any line confirms, and so do
// the end of input and a read error, but where that rule says otherwise.
// What was typed before the prompt is thrown away.
[[nodiscard]] std::optional<Halt> confirm(Console& console);

// Renames every folder to its new name, in list order, each exactly once.
// Stops at the first rename that fails and returns its failure; the folders
// renamed before it keep their new names. An existing entry is never
// replaced.
[[nodiscard]] std::optional<Failure> renameFolders(
    const os::WorkingDirectory& directory, const Prefix& prefix,
    const FolderList& folders);

}  // namespace vorrandel
