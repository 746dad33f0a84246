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
  confirm,           // taking what was typed at a prompt as the person's answer
};

// A call that failed: what it was doing, and the system's code.
struct Error {
  Operation operation = Operation::run;
  ErrorCode code = 0;
};

// The code the system gives when memory runs out (ENOMEM,
// ERROR_NOT_ENOUGH_MEMORY).
ErrorCode outOfMemory();

// The code of an operation canceled (ECANCELED, ERROR_CANCELLED): an
// answer that the run does not take.
ErrorCode canceled();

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
  // secret from it (see Audience::secretAsked).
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

// Whether the person at a terminal still sees the dialogue and can abort it
// with the interrupt key, looked at once, without waiting.
enum class Audience {
  present,      // yes, or there is nothing here that could tell otherwise
  hungUp,       // the terminal hung up, as when its window is closed
  gone,         // standard output has no reader or is not open: what is
                // written reaches no one
  unread,       // what the program wrote to standard output, a pipe or a
                // local socket (ksh93 joins a pipeline with sockets), still
                // waits there unread: its reader (a program of the pipeline
                // that asks for a password first, or has not started) has
                // shown nothing of it, and a line typed now was meant for
                // someone else
  secretAsked,  // the terminal does not echo what is typed, where it did
                // when the program started or where standard output goes
                // into a pipeline: another program reads a secret from it
                // (a password prompt of the pipeline, also one behind other
                // programs that took the dialogue from the pipe), and a
                // line typed now is meant for it
  elsewhere,    // Ctrl+C would not reach the program: the terminal is not
                // in its line mode with Ctrl+C as its interrupt key (another
                // program, a pager, reads its keys one by one, or Ctrl+C
                // arrives as a byte: `stty -isig`, `stty intr undef`), or
                // its mode cannot be read; or the program is not in the
                // terminal's foreground (`setsid`, `su -c`); or, at a
                // prompt, the program ignores the interrupt, as it was
                // started
};

// When the audience is looked at.
enum class Moment {
  // A prompt has just been flushed. A pipe's reader may not have taken it
  // yet, so what waits in the pipe is not looked at.
  prompted,
  // A line has just been read at a prompt: everything written before it
  // must have been taken by now.
  answered,
};

// Where standard input is a POSIX terminal, tells from standard output, the
// terminal's mode and foreground, and the program's handling of the
// interrupt whether the person typing there sees what the program writes
// and can interrupt it; never changes anything. The looks come in this
// order, and the first that finds its case gives the answer: the hang-up,
// standard output gone, what waits unread, the terminal's echo
// (`secretAsked`), its line mode, interrupt key and foreground and the
// handling of the interrupt (`elsewhere`). What waits unread is looked
// at only once a line is `answered`, and only by a Linux build; the
// handling of the interrupt only once the program has `prompted`.
// Elsewhere, and at a Windows console or an MSYS2 or Cygwin terminal, whose
// mode no look can judge, `present`.
[[nodiscard]] Audience audience(const StandardInput& input, Moment moment);

// Leaves standard input as the next program to read it expects it. `unread`
// bytes that were read but not used are given back where standard input is
// a file that can be moved in (a regular file or a block device; on Windows
// a disk file), so that the next reader starts where this program stopped;
// from a pipe, a socket or a terminal they are gone. A Windows console gets
// its earlier mode back.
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

// Judges standard output.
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
