#pragma once

// Confirmation and renaming: the only stage that changes anything on disk.

#include <optional>

#include "console.h"
#include "os.h"
#include "plan.h"

namespace vorrandel {

// Writes the warning and the confirmation prompt, then reads one line and
// ignores what it says. Returns whether the run goes on: any line confirms,
// and so do the end of input and a read error, except at a terminal. There
// what was typed before the prompt is thrown away, and only a line ended by
// ENTER confirms: the end of input or a read error is an abort.
bool confirm(Console& console);

// Renames every folder to its new name, in list order, each exactly once.
// Stops at the first rename that fails and returns its failure; the folders
// renamed before it keep their new names. An existing entry is never
// replaced.
std::optional<Failure> renameFolders(const os::WorkingDirectory& directory,
                                     const Prefix& prefix,
                                     const FolderList& folders);

}  // namespace vorrandel
