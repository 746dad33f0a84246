#pragma once

// The third stage of a run: the warning, the confirmation, and the
// renames, the only stage that changes anything on disk.

#include <optional>

#include "exit-status.h"
#include "handoff.h"
#include "os.h"

namespace vorrandel {

struct Console;

// Writes the warning and the confirmation prompt, then reads one line and
// ignores what it says. Returns nothing when the run goes on, or how it
// ends instead. Any line confirms, and so do the end of input and a read
// error, except at a terminal. There what was typed before the prompt is
// thrown away, and only a line ended by ENTER confirms: the end of input,
// a read error or a hang-up is an abort. Nor does a line confirm at a
// terminal when, once the prompt is out or once the line is read, any of
// the dialogue could not be written, standard output has lost its reader,
// or the terminal is out of its line mode or Ctrl+C sends it no interrupt
// (a pager reading the keys, `stty -isig`, `stty intr undef`): the person
// there may not have seen what they would confirm, or may not be able to
// abort, and the run ends as a failure with nothing more written.
[[nodiscard]] std::optional<ExitStatus> confirm(Console& console);

// Renames every folder to its new name, in list order, each exactly once.
// Stops at the first rename that fails and returns its failure; the folders
// renamed before it keep their new names. An existing entry is never
// replaced.
[[nodiscard]] std::optional<Failure> renameFolders(
    const os::WorkingDirectory& directory, const Prefix& prefix,
    const FolderList& folders);

}  // namespace vorrandel
