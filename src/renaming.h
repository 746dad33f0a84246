#pragma once

// Confirmation and renaming: the only stage that changes anything on disk.

#include <optional>

#include "console.h"
#include "plan.h"

namespace vorrandel {

// Writes the warning and the confirmation prompt, then reads one line and
// ignores it: any line confirms, and so do the end of input and a read error.
void confirm(Console& console);

// Renames every folder to its new name, in list order, each exactly once.
// Stops at the first rename that fails and returns its failure line,
// "rename OLD NEW: REASON"; the folders renamed before it keep their new
// names. An existing entry is never replaced.
std::optional<Failure> renameFolders(const Prefix& prefix,
                                     const FolderList& folders);

}  // namespace vorrandel
