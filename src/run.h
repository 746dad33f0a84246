#pragma once

#include "exit-status.h"

namespace vorrandel {

// One whole run on the working directory and the standard streams. Returns
// how a complete or aborted run ends; a failure ends the process itself.
ExitStatus run();

}  // namespace vorrandel
