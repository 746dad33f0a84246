#pragma once

// A whole run: the three stages in turn, and every end that a run chooses.

#include "exit-status.h"

namespace vorrandel {

// One whole run on the working directory and the standard streams. Returns
// how a complete run ends (0), or one that halts at a prompt as the rule of
// whose answer counts decides (answer-rules.h): 2 for an abort, 1 for a
// refusal that no line could reach. A failure, and a refusal said on a
// line, never return: the line is written as the last line of standard
// output and the process ends with status 1 (see writeLastLine). The abort
// keys end the process from the OS layer's handlers instead.
[[nodiscard]] ExitStatus run();

}  // namespace vorrandel
