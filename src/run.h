#pragma once

#include "exit-status.h"

namespace vorrandel {

// One whole run on the working directory and the standard streams: the
// three stages in turn. Returns how a complete or aborted run ends; a
// failure ends the process itself, with status 1 (see run.cpp).
[[nodiscard]] ExitStatus run();

}  // namespace vorrandel
