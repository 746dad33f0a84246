#pragma once

namespace vorrandel {

// One whole run on the working directory and the standard streams. Returns
// the exit status of a complete run; a failure ends the process itself.
int run();

}  // namespace vorrandel
