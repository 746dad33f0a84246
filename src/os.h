#pragma once

// The operating-system layer: every call into the system goes through here.
// Each function wraps one system facility and returns a value or an error;
// none of them writes to the console or ends the process, except the abort
// handlers, which end it by design.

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
// process was started with ignored stay ignored.
void installAbortHandlers();

// Whether standard input is a terminal (on Windows: a console). Asked once,
// before the first read: after a hang-up a terminal may no longer look like
// one.
bool inputIsTerminal();

// Reads up to `size` bytes of standard input into `buffer`. Returns the number
// of bytes read; 0 at the end of input and after a read error, which are not
// told apart. At a terminal the end of input is not final: Ctrl+D ends what
// has been typed so far, and the next read waits for more. A line typed at a
// Windows console that starts with Ctrl+Z reads as the end of input. `size`
// is at least 6: text typed at a Windows console comes as UTF-16, and a read
// may have to hold a character cut in two, as UTF-8.
std::size_t readInput(char* buffer, std::size_t size);

// Throws away whatever was typed at the terminal or console and not read
// yet. Does nothing when standard input is neither.
void discardTypeAhead();

// Writes all of `bytes`, of any length, to standard output. Returns false
// when a write failed; the rest is then not written. Callers never split a
// UTF-8 character between two calls: a Windows console is written as
// UTF-16, converted piece by piece.
bool writeOutput(std::string_view bytes);

// Moves standard input back by `unread` bytes that were read but not used,
// where it is a file that can be moved in (a regular file; on Windows a
// disk file), so that the next program to read it starts where this one
// stopped. Elsewhere what was read is gone, and this does nothing.
void giveBackInput(std::size_t unread);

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

Expected<WorkingDirectory, ErrorCode> currentDirectory();

// Which step of reading a directory failed.
enum class ListStep { open, read };

struct ListError {
  ListStep step;
  ErrorCode code;
};

// The names of the folders directly inside `directory`, in no particular
// order. A folder is an entry that is itself a directory: links are never
// folders, even when they lead to one. The names "." and ".." are never
// included. The whole listing is read and the directory closed before this
// returns.
Expected<std::vector<std::string>, ListError> listDirectoryFolders(
    const WorkingDirectory& directory);

// Renames the folder `name` inside `directory` to `prefix` followed by
// `name`. Never replaces an existing entry of any kind: when the new name is
// taken the rename fails. Never renames anything but a folder: when `name`
// is no longer a directory, or has become a link, the rename fails.
// Renaming a folder to its own name (an empty prefix) succeeds, as long as
// it exists. A new name that the system can
// never accept fails as the system would fail it, without being built: on
// Linux one of PATH_MAX bytes or more, on Windows a full path over 32,767
// UTF-16 units. Returns the error when the rename did not happen.
std::optional<ErrorCode> renameWithPrefix(const WorkingDirectory& directory,
                                          std::string_view prefix,
                                          const std::string& name);

}  // namespace vorrandel::os
