// The operating-system layer on Windows. Names and texts cross between the
// system's UTF-16 and the program's UTF-8 through os-win32-rules, which
// keeps even names that are not valid UTF-16.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <memory>

#include "os-win32-rules.h"
#include "os.h"

namespace vorrandel::os {

namespace {

// The console is read and written in pieces of at most this many UTF-16
// units.
constexpr std::size_t consolePiece = 8192;

std::string toUtf8(std::wstring_view wide) {
  return wideToUtf8(std::u16string(wide.begin(), wide.end()));
}

std::wstring toWide(std::string_view bytes) {
  const std::u16string wide = utf8ToWide(bytes);
  return {wide.begin(), wide.end()};
}

bool isHighSurrogate(wchar_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }

// Ends the process for every console event it is called for: Ctrl+C,
// Ctrl+Break, the closing of the console, logoff and shutdown.
BOOL WINAPI endRun(DWORD) { ExitProcess(2); }

// A standard handle, or nullptr when the process has none.
HANDLE standardHandle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

struct FindCloser {
  void operator()(HANDLE find) const { FindClose(find); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

struct LocalFreer {
  void operator()(wchar_t* text) const { LocalFree(text); }
};

bool isDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' &&
         (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Reads typed text from the console as UTF-8 into `buffer`, which holds at
// least 6 bytes: every UTF-16 unit takes at most 3 bytes, and room for one
// more unit is kept for the second half of a pair that a read cut in two.
std::size_t readConsole(HANDLE console, char* buffer, std::size_t size) {
  wchar_t wide[consolePiece + 1];
  const auto room = static_cast<DWORD>(std::min(size / 3 - 1, consolePiece));
  DWORD count = 0;
  for (;;) {
    const BOOL read = ReadConsoleW(console, wide, room, &count, nullptr);
    if (read != 0 && count > 0) break;
    // Ctrl+C and Ctrl+Break cut a read short with nothing read. That is no
    // end of input: the abort handler is ending the process on another
    // thread, or the event is ignored and the user goes on typing.
    if (read == 0 && GetLastError() != ERROR_OPERATION_ABORTED) return 0;
  }
  if (isHighSurrogate(wide[count - 1])) {
    DWORD more = 0;
    if (ReadConsoleW(console, wide + count, 1, &more, nullptr) != 0) {
      count += more;
    }
  }
  const std::string bytes = toUtf8({wide, count});
  std::copy(bytes.begin(), bytes.end(), buffer);
  return bytes.size();
}

// Writes UTF-8 to the console as UTF-16, never cutting a surrogate pair
// between two writes. Failures end the writing.
void writeConsole(HANDLE console, std::string_view bytes) {
  const std::wstring wide = toWide(bytes);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    std::size_t piece = std::min(rest.size(), consolePiece);
    if (piece < rest.size() && isHighSurrogate(rest[piece - 1])) --piece;
    DWORD written = 0;
    if (WriteConsoleW(console, rest.data(), static_cast<DWORD>(piece), &written,
                      nullptr) == 0 ||
        written == 0) {
      return;
    }
    rest.remove_prefix(written);
  }
}

}  // namespace

std::string errorText(ErrorCode code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) return "Unknown error " + std::to_string(code);
  const std::unique_ptr<wchar_t, LocalFreer> owned(text);
  std::wstring_view message(text, length);
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n')) {
    message.remove_suffix(1);
  }
  return toUtf8(message);
}

void installAbortHandlers() {
  // The system calls no handler for an event the process was started with
  // ignored (Ctrl+C in a new process group), so that stays ignored. Should
  // this fail, the system's own handler still ends the process on every one
  // of these events, only with its own status. A broken standard output
  // raises nothing on Windows: its writes just fail.
  SetConsoleCtrlHandler(endRun, TRUE);
}

std::size_t readInput(char* buffer, std::size_t size) {
  const HANDLE input = standardHandle(STD_INPUT_HANDLE);
  if (input == nullptr) return 0;
  if (isConsole(input)) return readConsole(input, buffer, size);
  // Redirected: the bytes as they are. A closed pipe reads as its end.
  DWORD count = 0;
  const auto room = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  if (ReadFile(input, buffer, room, &count, nullptr) == 0) return 0;
  return count;
}

void writeOutput(std::string_view bytes) {
  const HANDLE output = standardHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr) return;
  if (isConsole(output)) {
    writeConsole(output, bytes);
    return;
  }
  // Redirected: the bytes as they are, line feeds untranslated.
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto piece =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    if (WriteFile(output, bytes.data(), piece, &written, nullptr) == 0 ||
        written == 0) {
      return;
    }
    bytes.remove_prefix(written);
  }
}

Expected<std::string, ErrorCode> currentDirectory() {
  std::wstring path;
  for (;;) {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return Unexpected<ErrorCode>{GetLastError()};
    path.resize(needed);
    const DWORD length = GetCurrentDirectoryW(needed, path.data());
    if (length == 0) return Unexpected<ErrorCode>{GetLastError()};
    // Longer than asked for: it changed in between; ask again.
    if (length < needed) {
      path.resize(length);
      return toUtf8(path);
    }
  }
}

Expected<std::vector<std::string>, ListError> workingDirectoryFolders() {
  // Relative to the working directory, like the renames, so that both meet
  // the same directory.
  WIN32_FIND_DATAW entry{};
  const HANDLE first =
      FindFirstFileExW(L".\\*", FindExInfoBasic, &entry, FindExSearchNameMatch,
                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (first == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // "." always matches, so this means nothing to list, should it happen.
    if (error == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
    return Unexpected<ListError>{{ListStep::open, error}};
  }
  const FindHandle find(first);
  std::vector<std::string> folders;
  for (;;) {
    if (!isDotOrDotDot(entry.cFileName) &&
        isFolderEntry(entry.dwFileAttributes, entry.dwReserved0)) {
      folders.push_back(toUtf8(entry.cFileName));
    }
    if (FindNextFileW(find.get(), &entry) == 0) {
      const DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) break;
      return Unexpected<ListError>{{ListStep::read, error}};
    }
  }
  return folders;
}

std::optional<ErrorCode> renameNoReplace(const std::string& from,
                                         const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that is taken,
  // by an entry of any kind.
  if (MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), 0) != 0) {
    return std::nullopt;
  }
  const DWORD error = GetLastError();
  // Moving an entry onto its own name may be refused as taken; being taken
  // by the entry itself, the name is already what was asked for. An entry
  // that is gone gives "not found" instead.
  if (from == to &&
      (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
    return std::nullopt;
  }
  return error;
}

}  // namespace vorrandel::os
