#pragma once

// The operating-system layer: every call into the system goes through here.
// Each function wraps one system facility and returns a value or an error;
// none of them writes to the console or ends the process, except the abort
// handlers, which end it by design.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expected.h"

namespace vorrandel::os {

// A system error number: errno on POSIX, GetLastError() on Windows.
using ErrorCode = unsigned long;

// The system's description of `code`, without a trailing line break.
std::string errorText(ErrorCode code);

// Makes the interrupt key, its relatives and the closing of the terminal end
// the process at once with status 2, writing nothing and running no
// clean-up. A broken standard output never ends the process. Events the
// process was started with ignored stay ignored.
void installAbortHandlers();

// Reads up to `size` bytes of standard input into `buffer`. Returns the number
// of bytes read; 0 at the end of input and after a read error, which are not
// told apart. `size` is at least 6: text typed at a Windows console comes as
// UTF-16, and a read may have to hold a character cut in two, as UTF-8.
std::size_t readInput(char* buffer, std::size_t size);

// Writes all of `bytes` to standard output. Failures are ignored. Callers
// write whole lines, so no UTF-8 character is split between two calls: a
// Windows console is written as UTF-16, converted call by call.
void writeOutput(std::string_view bytes);

// The working directory as an absolute path.
Expected<std::string, ErrorCode> currentDirectory();

// Which step of reading a directory failed.
enum class ListStep { open, read };

struct ListError {
  ListStep step;
  ErrorCode code;
};

// The names of the folders directly inside the working directory, in no
// particular order. A folder is an entry that is itself a directory: links
// are never folders, even when they lead to one. The names "." and ".." are
// never included. The whole listing is read and the directory closed before
// this returns.
Expected<std::vector<std::string>, ListError> workingDirectoryFolders();

// Renames the entry `from` to `to`, both relative to the working directory.
// Never replaces an existing entry of any kind: when `to` is taken the rename
// fails. Renaming an entry to its own name succeeds, as long as it exists.
// Returns the error when the rename did not happen.
std::optional<ErrorCode> renameNoReplace(const std::string& from,
                                         const std::string& to);

}  // namespace vorrandel::os
