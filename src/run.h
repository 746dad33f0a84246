#pragma once

// A whole run: the three stages in turn, and every end that a run chooses.

#include "exit-status.h"

namespace vorrandel {

// One whole run on the working directory and the standard streams. Returns
// how a complete or aborted run ends: 0; 2 when the confirmation is not
// given at a terminal; or 1 when an answer typed there is refused and no
// line could say so (the dialogue's output is gone, or a write failed).
// A failure never returns: its line is written as the last line of
// standard output and the process ends with status 1, at once, or once the
// line is seen where it would vanish with the window (see failAndExit).
// The abort keys end the process from the OS layer's handlers instead.
[[nodiscard]] ExitStatus run();

}  // namespace vorrandel
