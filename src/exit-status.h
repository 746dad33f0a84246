#pragma once

namespace vorrandel {

// How a run ends, as the process's exit status.
enum class ExitStatus {
  success = 0,  // every folder renamed, or there were none
  failure = 1,  // a failure, reported on the last line of standard output,
                // among them an answer typed at a terminal and refused,
                // since the person may not have seen the dialogue or could
                // not have aborted; or such a refusal without a line, where
                // the dialogue's output is gone or a write of it failed
  aborted = 2,  // aborted: the interrupt or quit key, a closed terminal, a
                // request to end (SIGTERM, logoff, shutdown), or the end of
                // input instead of a confirmation at a terminal
};

}  // namespace vorrandel
