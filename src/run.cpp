#include "run.h"

#include <cstdlib>
#include <new>

#include "console-io.h"
#include "handoff.h"
#include "plan.h"
#include "prefix-entry.h"
#include "renaming.h"

namespace vorrandel {

namespace {

// The word that starts a failure's line, or none where the reason stands
// alone.
std::string_view operationWord(os::Operation operation) {
  switch (operation) {
    case os::Operation::open:
      return "open";
    case os::Operation::read:
      // The name of the call that reads a listing's next entry on Windows.
      // The same word on every system, so that a failure line has one
      // shape wherever the program runs, for whoever reads or parses it.
      return "FindNextFile";
    case os::Operation::rename:
      return "rename";
    case os::Operation::run:
    case os::Operation::currentDirectory:
      break;
  }
  return {};
}

// Writes the failure's line as the run's last line and ends the process
// with status 1; what was done before stays done. The line is "open PATH:
// REASON", "FindNextFile PATH: REASON" or "rename OLD NEW: REASON", names
// shown as `displayed` shows them; REASON alone when the working directory
// could not be obtained, or when memory ran out anywhere but in the rename
// itself (a rename the system refuses for want of memory keeps its names).
[[noreturn]] void failAndExit(Console& console, const Failure& failure) {
  writeLastLine(console, [&console, &failure] {
    const os::Error& error = failure.error;
    // Memory is the program's own want wherever its own work meets it; only
    // the system's refusal of a rename names what it refused.
    const bool reasonAlone = error.code == os::outOfMemory() &&
                             error.operation != os::Operation::rename;
    const std::string_view operation =
        reasonAlone ? std::string_view() : operationWord(error.operation);
    if (!operation.empty()) {
      writeText(console, operation);
      writeText(console, " ");
      if (error.operation == os::Operation::rename) {
        writeName(console, failure.name);
        writeText(console, " ");
        writeText(console, failure.prefix);
        writeName(console, failure.name);
      } else {
        writePath(console, failure.path);
      }
      writeText(console, ": ");
    }
    writeText(console, os::errorText(error.code).view());
  });
  std::exit(static_cast<int>(ExitStatus::failure));
}

// How a run that halted at a prompt ends: an abort with status 2; a refusal
// with status 1, said as the run's last line, "confirm: REASON", where a
// line can reach the person.
ExitStatus halted(Console& console, const Halt& halt) {
  switch (halt.outcome) {
    case Outcome::abort:
      return ExitStatus::aborted;
    case Outcome::refuse:
      writeLastLine(console, [&console, &halt] {
        writeText(console, "confirm: ");
        writeText(console, halt.reason);
      });
      std::exit(static_cast<int>(ExitStatus::failure));
    case Outcome::refuseUnheard:
      break;
  }
  return ExitStatus::failure;
}

// The stages in turn, each handing on what the next needs. Every end that
// a run chooses is here: a failure of any stage ends the process through
// failAndExit, and either prompt may halt the run instead of going on. A
// failure is reported where it is met, not handed further up: it holds
// views into the prefix and the folder list that live here, and reporting
// it allocates nothing, so that it can still be told when memory has run
// out.
ExitStatus runStages(Console& console) {
  const auto prefix = readPrefix(console);
  if (!prefix) return halted(console, prefix.error());
  const auto directory = workingDirectory();
  if (!directory) failAndExit(console, directory.error());
  const auto folders = listFolders(*directory);
  if (!folders) failAndExit(console, folders.error());
  printPreview(console, *prefix, *folders);
  if (const auto halt = confirm(console)) return halted(console, *halt);
  if (const auto failure = renameFolders(*directory, *prefix, *folders)) {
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
