#pragma once

// The operating-system layer: every call into the system goes through here.
// Each function wraps one system facility and returns a value or an error.
// Only `writeOutput` writes to standard output. Of the ends of a run, this
// layer makes only the aborts, in its abort handlers (status 2, or 1 during
// a failure's wait); every other end is chosen by the run itself (run.cpp).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expected.h"

namespace vorrandel::os {

// A system error number: errno on POSIX, GetLastError() on Windows.
using ErrorCode = unsigned long;

// What a failed call was doing, named where the call is made.
enum class Operation {
  run,               // the program's own work, such as taking memory
  currentDirectory,  // obtaining the working directory
  open,              // opening the working directory for the listing
  read,              // reading its entries
  rename,            // renaming a folder
};

// A call that failed: what it was doing, and the system's code.
struct Error {
  Operation operation = Operation::run;
  ErrorCode code = 0;
};

// The code the system gives when memory runs out (ENOMEM,
// ERROR_NOT_ENOUGH_MEMORY).
ErrorCode outOfMemory();

// An error's text, held in place: it is made without allocating, so that it
// can be written even when memory has run out.
struct ErrorText {
  std::array<char, 1024> bytes{};
  std::size_t size = 0;
  std::string_view view() const { return {bytes.data(), size}; }
};

// The system's description of `code`, without a trailing line break, cut at
// a character's end should it not fit.
ErrorText errorText(ErrorCode code);

// Makes the interrupt key, its relatives and the closing of the terminal end
// the process at once with status 2, writing nothing and running no
// clean-up. A broken standard output never ends the process. Events the
// process was started with ignored stay ignored; events it was started with
// blocked are unblocked, so that the interrupt key the warning names is
// never held back unseen.
void installAbortHandlers();

// What standard input is. Judged once, before the first read: after a
// hang-up a terminal may no longer look like one.
enum class InputKind {
  other,         // a file, a pipe, a device, or none at all
  terminal,      // a POSIX terminal
  console,       // a Windows console
  terminalPipe,  // the pipe an MSYS2 or Cygwin terminal hands a Windows
                 // program in place of a console
};

// Standard input as the reads are handed it.
struct StandardInput {
  InputKind kind = InputKind::other;
  // For a Windows console: whether the next character read starts a line.
  // A cooked console read hands out a long line over several reads, and
  // only a Ctrl+Z at the start of a line ends the input.
  bool atLineStart = true;
  // For a POSIX terminal: whether it echoed what is typed when the program
  // started. One that stops echoing later has another program reading a
  // secret from it.
  bool echoing = false;
};

// Judges standard input. A Windows console is also set up for reading
// lines: line input, echo and processed input on, virtual-terminal input
// off; its earlier mode is given back by `leaveInput`, or by the abort
// handler when the run is aborted.
StandardInput standardInput();

// Whether a person types standard input: a terminal, a console, or an MSYS2
// or Cygwin terminal's pipe.
bool typedByPerson(const StandardInput& input);

// Reads up to `size` bytes of standard input into `buffer`. Returns the number
// of bytes read; 0 at the end of input and after a read error, which are not
// told apart. Where a person types, the end of input is not final: Ctrl+D
// ends what has been typed so far, and the next read waits for more. A line
// typed at a Windows console that starts with Ctrl+Z reads as the end of
// input. `size` is at least 6 where a Windows console is read: typed text
// comes as UTF-16, and a read may have to hold a character cut in two, as
// UTF-8.
[[nodiscard]] std::size_t readInput(StandardInput& input, char* buffer,
                                    std::size_t size);

// Throws away whatever was typed and not read yet. Does nothing where no
// person types.
void discardTypeAhead(const StandardInput& input);

// A plain fact about the process and its standard streams, as the system
// shows it at one look: yes, no, or not known here.
enum class Fact : unsigned char { unknown, no, yes };

// What the system shows, at one look, of the streams a run talks through and
// of the terminal typed at. Plain facts, with no verdict: what they mean for
// an answer is decided above this layer (answer-rules.h). Where standard
// input is no terminal, every fact about the terminal is not known.
struct Facts {
  // A person types standard input: a terminal, a console, or an MSYS2 or
  // Cygwin terminal's pipe.
  Fact personTypes = Fact::unknown;
  // Standard input hung up: the terminal closed, or a pipe's or socket's
  // writer left.
  Fact inputHungUp = Fact::unknown;
  // Standard input is a pipe, a FIFO or a socket.
  Fact inputFromPipeline = Fact::unknown;
  // Standard output has no reader, or is not open: what is written reaches
  // no one.
  Fact outputGone = Fact::unknown;
  // Standard output is a pipe, a FIFO or a socket.
  Fact outputIntoPipeline = Fact::unknown;
  // What the program wrote to standard output, a pipe or a local socket
  // (ksh93 joins a pipeline with sockets), still waits there unread.
  Fact outputUnread = Fact::unknown;
  // The terminal's mode could be read.
  Fact modeRead = Fact::unknown;
  // The terminal echoes what is typed; and did when the program started.
  Fact echoing = Fact::unknown;
  Fact echoedAtStart = Fact::unknown;
  // The terminal hands out whole lines, with their line editing.
  Fact lineMode = Fact::unknown;
  // Its keys send signals, and Ctrl+C is its interrupt key.
  Fact signalsOn = Fact::unknown;
  Fact interruptIsCtrlC = Fact::unknown;
  // The program is in the terminal's foreground process group, to which
  // alone it sends its interrupt; and in the terminal's session.
  Fact foreground = Fact::unknown;
  Fact terminalsSession = Fact::unknown;
  // The program ignores the interrupt, as it was started (see
  // installAbortHandlers).
  Fact interruptIgnored = Fact::unknown;
};

// Looks at the standard streams, the terminal typed at and the program's
// handling of the interrupt, without waiting and without changing anything.
// Windows tells whether a person types, and nothing more; POSIX systems
// other than Linux do not tell what waits unread.
[[nodiscard]] Facts facts(const StandardInput& input);

// Leaves standard input as the next program to read it expects it. `unread`
// bytes that were read but not used are given back where standard input is
// a file that can be moved in (a regular file or a block device; on Windows
// a disk file), so that the next reader starts where this program stopped;
// from a pipe, a socket or a terminal they are gone. The Windows consoles
// of standard input and output get back the modes they had before
// standardInput and standardOutput set them, whatever standard input is.
void leaveInput(const StandardInput& input, std::size_t unread);

// What standard output is.
enum class OutputKind {
  other,      // written as bytes: a file, a pipe, a device
  console,    // a Windows console, written as UTF-16
  undecided,  // a Windows character device that would not tell whether it is
              // a console (a console handle without read access): the first
              // write tries it as one, and falls back to bytes
};

// Standard output as the writes are handed it.
struct StandardOutput {
  OutputKind kind = OutputKind::other;
};

// Judges standard output. A Windows console is also set up for the
// dialogue: processed output and wrapping on, DISABLE_NEWLINE_AUTO_RETURN
// off, its other settings kept; its earlier mode is given back by
// `leaveInput`, or by the abort handler when the run is aborted. A console
// whose mode cannot be read or set is left as it is.
StandardOutput standardOutput();

// Writes all of `bytes`, of any length, to standard output. Returns false
// when a write failed; the rest is then not written. The first write's try
// of an undecided output as a console is no failure. Callers never split a
// UTF-8 character between two calls: a Windows console is written as
// UTF-16, converted piece by piece.
[[nodiscard]] bool writeOutput(StandardOutput& output, std::string_view bytes);

// Whether a failure's line, written now, would vanish with the program's
// window the moment the process ends: standard input and output are a
// Windows console that serves this process alone (the program was started
// from Explorer, a shortcut or the Run dialog, not from a shell), and
// everything written so far reached it (`shown`). Elsewhere false: a
// terminal, or a console a shell shares, stays open with the line on it.
bool failureWouldVanish(const StandardInput& input,
                        const StandardOutput& output, bool shown);

// Where failureWouldVanish, once the failure's line is out: drops what is
// typed until a whole second passes with no key pressed, then waits for
// ENTER at the console, in the mode standardInput set, so that the line
// can be read before the window closes. The abort handler stays in force: an
// abort during the wait ends the process with status 1, as the failure it is.
// It writes nothing. Elsewhere it is never called.
void awaitFailureSeen();

// The character between the names of a path: '/', or '\\' on Windows.
extern const char pathSeparator;

// The working directory as this layer reaches it.
struct WorkingDirectory {
  // As the system gives it, absolute: shown in failure lines.
  std::string path;
  // What comes in front of a name to reach it inside the directory exactly:
  // empty on POSIX, where names are passed relative to the working
  // directory; on Windows the directory's "\\?\" form ending in a
  // backslash, so that no name is trimmed, reinterpreted or held to MAX_PATH.
  std::string exact;
};

// The working directory, or the error of obtaining it.
[[nodiscard]] Expected<WorkingDirectory, Error> currentDirectory();

// The names of the folders directly inside `directory`, in no particular
// order. A folder is an entry that is itself a directory: links are never
// folders, even when they lead to one. The names "." and ".." are never
// included. The whole listing is read and the directory closed before this
// returns. Fails as opening the directory or as reading its entries.
[[nodiscard]] Expected<std::vector<std::string>, Error> listDirectoryFolders(
    const WorkingDirectory& directory);

// Renames the folder `name` inside `directory` to `prefix` followed by
// `name`. Never replaces an existing entry of any kind: when the new name is
// taken the rename fails. Never renames anything but a folder: when `name`
// is no longer a directory, or has become a link, the rename fails.
// Renaming a folder to its own name (an empty prefix) succeeds, as long as
// it exists. A new name that the system can never accept fails as the
// system would fail it, without being built: one of PATH_MAX bytes or more
// on POSIX, a full path over 32,767 UTF-16 units on Windows. Returns the
// error when the rename did not happen.
[[nodiscard]] std::optional<Error> renameWithPrefix(
    const WorkingDirectory& directory, std::string_view prefix,
    const std::string& name);

}  // namespace vorrandel::os
