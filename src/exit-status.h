#pragma once

namespace vorrandel {

// How a run ends, as the process's exit status.
enum class ExitStatus {
  success = 0,  // every folder renamed, or there were none
  failure = 1,  // a failure, or an answer refused (answer-rules.h), told on
                // the last line of standard output where a line can reach
                // anyone
  aborted = 2,  // aborted: the interrupt or quit key, a closed terminal, a
                // request to end (SIGTERM, logoff, shutdown), or a prompt
                // that the rule ends so
};

}  // namespace vorrandel
