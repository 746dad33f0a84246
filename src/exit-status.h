#pragma once

namespace vorrandel {

// How a run ends, as the process's exit status.
enum class ExitStatus {
  success = 0,  // every folder renamed, or there were none
  failure = 1,  // a failure, reported on the last line of standard output;
                // or, where a person types at a terminal, a dialogue that
                // may not have reached them (not written, no reader left)
                // or a terminal not in its line mode with Ctrl+C as its
                // interrupt key, so that no confirmation is taken
  aborted = 2,  // the user aborted: the interrupt key, a closed terminal, or
                // no confirmation typed at a terminal
};

}  // namespace vorrandel
