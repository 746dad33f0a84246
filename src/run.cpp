#include "run.h"

#include <new>

#include "console-io.h"
#include "console.h"
#include "plan.h"
#include "renaming.h"

namespace vorrandel {

namespace {

ExitStatus runStages(Console& console) {
  const Prefix prefix = readPrefix(console);
  const auto directory = workingDirectory();
  if (!directory) failAndExit(console, directory.error());
  const auto folders = listFolders(*directory);
  if (!folders) failAndExit(console, folders.error());
  printPreview(console, prefix, *folders);
  if (const auto end = confirm(console)) return *end;
  if (const auto failure = renameFolders(*directory, prefix, *folders)) {
    failAndExit(console, *failure);
  }
  flush(console);
  return ExitStatus::success;
}

}  // namespace

ExitStatus run() {
  // Not aggregate-initialised: the output's buffer is left unset.
  Console console;
  console.input.source = os::standardInput();
  console.output.sink = os::standardOutput();
  ExitStatus status = ExitStatus::success;
  try {
    status = runStages(console);
  } catch (const std::bad_alloc&) {
    // Writing the line allocates nothing, so it can still be written.
    failAndExit(console, {.error = {os::Operation::run, os::outOfMemory()}});
  }
  leaveInput(console);
  return status;
}

}  // namespace vorrandel
