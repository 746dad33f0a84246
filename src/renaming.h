#pragma once

// Confirmation and renaming: the only stage that changes anything on disk.

#include <optional>

#include "console.h"
#include "exit-status.h"
#include "os.h"
#include "plan.h"

namespace vorrandel {

// Writes the warning and the confirmation prompt, then reads one line and
// ignores what it says. Returns nothing when the run goes on, or how it
// ends instead. Any line confirms, and so do the end of input and a read
// error, except at a terminal. There what was typed before the prompt is
// thrown away, and only a line ended by ENTER confirms: the end of input
// or a read error is an abort. Nor is a confirmation read at a terminal
// when any of the dialogue could not be written: the person there may not
// have seen what they would confirm, and the run ends as a failure with
// nothing more written.
std::optional<ExitStatus> confirm(Console& console);

// Renames every folder to its new name, in list order, each exactly once.
// Stops at the first rename that fails and returns its failure; the folders
// renamed before it keep their new names. An existing entry is never
// replaced.
std::optional<Failure> renameFolders(const os::WorkingDirectory& directory,
                                     const Prefix& prefix,
                                     const FolderList& folders);

}  // namespace vorrandel
