#pragma once

namespace vorrandel {

// How a run ends, as the process's exit status.
enum class ExitStatus {
  success = 0,  // every folder renamed, or there were none
  failure = 1,  // a failure, reported on the last line of standard output;
                // or, where a person types at a terminal, a dialogue that
                // may not have reached them (not written, no reader left),
                // or a terminal out of its line mode or whose interrupt key
                // is not Ctrl+C, so that no confirmation is taken
  aborted = 2,  // aborted: the interrupt or quit key, a closed terminal, a
                // request to end (SIGTERM, logoff, shutdown), or the end of
                // input instead of a confirmation at a terminal
};

}  // namespace vorrandel
