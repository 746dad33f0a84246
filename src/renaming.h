#pragma once

// The third stage of a run: the warning, the confirmation, and the
// renames, the only stage that changes anything on disk.

#include <optional>

#include "handoff.h"
#include "os.h"

namespace vorrandel {

struct Console;

// Writes the warning and the confirmation prompt, then reads one line and
// ignores what it says. Returns nothing when the run goes on, or how it
// halts instead. Any line confirms, and so do the end of input and a read
// error, except at a terminal. There what was typed before the prompt is
// thrown away, and only a line ended by ENTER confirms: the end of input,
// a read error or a hang-up aborts. Nor does a line confirm at a terminal
// when, once the prompt is out or once the line is read, the person there
// may not have seen what they would confirm, or may not be able to abort
// (see os::audience: a write of the dialogue failed, standard output lost
// its reader or still holds the dialogue unread in a pipe, the terminal is
// out of its line mode, Ctrl+C sends it no interrupt or another program
// turned its echo off to read a secret, the program is not in its
// foreground, or the interrupt is ignored): the run is refused, and
// says so on a line of its own where that line can still reach them.
[[nodiscard]] std::optional<Halt> confirm(Console& console);

// Renames every folder to its new name, in list order, each exactly once.
// Stops at the first rename that fails and returns its failure; the folders
// renamed before it keep their new names. An existing entry is never
// replaced.
[[nodiscard]] std::optional<Failure> renameFolders(
    const os::WorkingDirectory& directory, const Prefix& prefix,
    const FolderList& folders);

}  // namespace vorrandel
