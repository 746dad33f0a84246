// The operating-system layer on Windows. Names and texts cross between the
// system's UTF-16 and the program's UTF-8 through os-win32-rules, which
// keeps even names that are not valid UTF-16. Every name is reached through
// the "\\?\" form of the working directory's path, so that the system takes
// it exactly as listed.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <process.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "exit-status.h"
#include "os-win32-rules.h"
#include "os.h"
#include "utf8.h"

namespace vorrandel::os {

namespace {

// The console is read and written in pieces of at most this many UTF-16
// units.
constexpr std::size_t consolePiece = 8192;

// Redirected output is written in pieces of at most this many bytes.
constexpr std::size_t filePiece = std::size_t{1} << 20;

// The Windows API takes UTF-16 as wchar_t, which MinGW-w64 and Windows make
// 16 bits wide, the same as char16_t.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

const wchar_t* asWide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::string toUtf8(std::wstring_view wide) {
  return wideToUtf8(
      {reinterpret_cast<const char16_t*>(wide.data()), wide.size()});
}

// A console's mode as the run found it, where the run changed it.
struct KeptMode {
  HANDLE console = nullptr;
  DWORD earlier = 0;
  bool changed = false;
};

// What the abort handler shares with the rest of the run. The handler runs
// on a thread of its own that the system starts for a console event, and it
// can reach nothing but process-wide state; this is the one piece of it.
struct AbortGate {
  // Held while the run does what the handler must not cut short or cross:
  // a rename, or a change of the console's mode. The handler takes it
  // before it ends the process.
  SRWLOCK lock = SRWLOCK_INIT;
  // Set by the handler before it waits for the lock: nothing more starts
  // once it is set.
  std::atomic<bool> aborting{false};
  // The console's modes before the run set them up: standard input's for
  // reading lines, standard output's for writing the dialogue; to be given
  // back however the run ends. Read and written with the lock held.
  KeptMode input;
  KeptMode output;
  // The status the handler ends the process with: an abort, or the failure
  // a run already reported while it waits for its line to be read. Read and
  // written with the lock held.
  ExitStatus endStatus = ExitStatus::aborted;
};

AbortGate abortGate;

// Holds the gate for one rename or one change of the console's mode.
class GateTurn {
 public:
  GateTurn() { AcquireSRWLockExclusive(&abortGate.lock); }
  ~GateTurn() { ReleaseSRWLockExclusive(&abortGate.lock); }
  GateTurn(const GateTurn&) = delete;
  GateTurn& operator=(const GateTurn&) = delete;
};

// Called with the gate held, when the handler is ending the process: lets
// it have the gate and waits for the end, so that nothing more is renamed,
// set or written.
[[noreturn]] void yieldToAbort() {
  ReleaseSRWLockExclusive(&abortGate.lock);
  for (;;) Sleep(INFINITE);
}

// With the gate held: gives the console its earlier modes back, those the
// run changed. The console is shared with the program that started this
// one, which expects it as it left it. A mode that cannot be given back
// (the console is gone) stays kept, to be tried again by the handler.
// Output's first: the reverse of the setting up, so that a console set up
// as both (cmd's "< CONOUT$") ends as found.
void restoreConsoleMode() {
  for (KeptMode* kept : {&abortGate.output, &abortGate.input}) {
    if (kept->changed && SetConsoleMode(kept->console, kept->earlier) != 0) {
      kept->changed = false;
    }
  }
}

// The input mode a console is read in: whole lines, echoed, with Ctrl+C
// raised as an event rather than read as a character; virtual-terminal
// input off, so that keys come as the console's own line editing, not as
// escape sequences. Every other setting stays as the console had it.
DWORD lineReadingMode(DWORD mode) {
  return (mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
          ENABLE_PROCESSED_INPUT) &
         ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_INPUT);
}

// The output mode the dialogue is written in: line feeds acted on rather
// than drawn (processed output), a line longer than the window going on at
// the start of the next (wrapping), and a line feed going back to the
// start of the line (DISABLE_NEWLINE_AUTO_RETURN off). Every other setting
// stays as the console had it.
DWORD dialogueWritingMode(DWORD mode) {
  return (mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT) &
         ~static_cast<DWORD>(DISABLE_NEWLINE_AUTO_RETURN);
}

// Sets `console`, found in `mode`, to the mode `wanted`, keeping the
// earlier one in `kept` for restoreConsoleMode; under the gate, so that the
// handler finds either the mode untouched or the earlier one kept. Should
// the mode not be set, the console is used as it is, and nothing is kept.
void setUpConsole(KeptMode& kept, HANDLE console, DWORD mode, DWORD wanted) {
  if (wanted == mode) return;
  const GateTurn turn;
  if (abortGate.aborting.load()) yieldToAbort();
  if (SetConsoleMode(console, wanted) == 0) return;
  kept = {.console = console, .earlier = mode, .changed = true};
}

// Gives the console its earlier modes back at an end the program chooses.
void leaveConsoleMode() {
  const GateTurn turn;
  if (abortGate.aborting.load()) yieldToAbort();
  restoreConsoleMode();
}

// Ctrl+C, Ctrl+Break, the closing of the console, logoff and shutdown end
// the process once no rename is under way, with status 2, or 1 where the
// run has failed and only waits for its line to be read; without clean-up
// but for the console's mode. A handler that returned TRUE would not keep
// the process: for the closing, logoff and shutdown the system ends it
// then, with a status of its own. Windows ends interactive programs at a
// user's logoff itself; logoff reaches the processes of a service, for any
// user's logoff, and a run there aborts as well.
BOOL WINAPI endRun(DWORD event) {
  if (!endsRunOn(event)) return FALSE;
  abortGate.aborting.store(true);
  AcquireSRWLockExclusive(&abortGate.lock);
  restoreConsoleMode();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(abortGate.endStatus));
  return TRUE;
}

// A standard handle, or nullptr when the process has none.
HANDLE standardHandle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

struct FindCloser {
  void operator()(HANDLE find) const { FindClose(find); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

bool isDotOrDotDot(const wchar_t* name) {
  return name[0] == L'.' &&
         (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// One read of the console into `wide`, at most `room` units. Ctrl+C and
// Ctrl+Break cut a read short with nothing read. That is no end of input:
// the abort handler is ending the process on another thread, or the event
// is ignored and the user goes on typing; so such a read is made again.
// Returns the number of units read, 0 when the read failed. Keeps
// `atLineStart` told whether the next character starts a line.
[[nodiscard]] DWORD readConsoleOnce(HANDLE console, char16_t* wide, DWORD room,
                                    bool& atLineStart) {
  for (;;) {
    DWORD count = 0;
    const BOOL read = ReadConsoleW(console, wide, room, &count, nullptr);
    if (read != 0 && count > 0) {
      atLineStart = wide[count - 1] == u'\n';
      return count;
    }
    if (read == 0 && GetLastError() != ERROR_OPERATION_ABORTED) return 0;
  }
}

// Reads and drops the rest of the line being read, so that none of it is
// taken for a later answer.
void dropRestOfLine(HANDLE console, bool& atLineStart) {
  char16_t wide[consolePiece];
  while (!atLineStart) {
    if (readConsoleOnce(console, wide, consolePiece, atLineStart) == 0) {
      return;
    }
  }
}

// Whether a key that types a character was pressed at `console` and waits
// unread in its input buffer. Other events (a key's release, Shift, Ctrl,
// Alt or Caps Lock alone, focus, mouse, the window's size) do not count,
// but a buffer fuller than one look can see counts as keys. A look that
// fails finds none.
bool keysWaiting(HANDLE console) {
  INPUT_RECORD events[64];
  DWORD count = 0;
  if (PeekConsoleInputW(console, events, std::size(events), &count) == 0) {
    return false;
  }
  return count == std::size(events) ||
         std::any_of(events, events + count, [](const INPUT_RECORD& event) {
           // Only a press that types a character. A key's release comes
           // apart from its press: that of the ENTER that confirmed comes
           // after the flush before the failure's line, and counted, it
           // would throw away an ENTER pressed to close the window.
           return event.EventType == KEY_EVENT &&
                  event.Event.KeyEvent.bKeyDown != 0 &&
                  event.Event.KeyEvent.uChar.UnicodeChar != 0;
         });
}

// Reads typed text from the console as UTF-8 into `buffer`, which holds at
// least 6 bytes: every UTF-16 unit takes at most 3 bytes, and room for one
// more unit is kept for the second half of a pair that a read cut in two.
// A failed read counts as the end of input; so does a line that starts with
// Ctrl+Z, which is how a console ends its input, and the rest of that line
// goes with it.
[[nodiscard]] std::size_t readConsole(HANDLE console, bool& atLineStart,
                                      char* buffer, std::size_t size) {
  char16_t wide[consolePiece + 1];
  const auto room = static_cast<DWORD>(std::min(size / 3 - 1, consolePiece));
  const bool lineStart = atLineStart;
  DWORD count = readConsoleOnce(console, wide, room, atLineStart);
  if (count == 0) return 0;
  if (lineStart && wide[0] == u'\x1a') {
    dropRestOfLine(console, atLineStart);
    return 0;
  }
  if (isHighSurrogate(wide[count - 1])) {
    count += readConsoleOnce(console, wide + count, 1, atLineStart);
  }
  return wideToUtf8Into({wide, count}, buffer, size);
}

// Writes UTF-8 to the console as UTF-16, converted a piece at a time, with
// no character cut between two writes. A failure ends the writing. Returns
// the number of bytes written; all of them unless a write failed.
[[nodiscard]] std::size_t writeConsole(HANDLE console, std::string_view bytes) {
  char16_t wide[consolePiece];
  std::size_t written = 0;
  while (written < bytes.size()) {
    const WidePiece piece =
        utf8ToWidePiece(bytes.substr(written), wide, consolePiece);
    std::size_t done = 0;
    while (done < piece.unitsMade) {
      DWORD count = 0;
      if (WriteConsoleW(console, wide + done,
                        static_cast<DWORD>(piece.unitsMade - done), &count,
                        nullptr) == 0 ||
          count == 0) {
        return written;
      }
      done += count;
    }
    written += piece.bytesUsed;
  }
  return written;
}

// Writes bytes to a file or pipe as they are, line feeds untranslated.
// Returns false when a write failed.
[[nodiscard]] bool writeFile(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min(bytes.size(), filePiece));
    if (WriteFile(file, bytes.data(), piece, &written, nullptr) == 0 ||
        written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

// Whether `pipe` is the pipe an MSYS2 or Cygwin terminal hands a Windows
// program for what is typed there, told by its name.
bool hasTerminalPipeName(HANDLE pipe) {
  // FILE_NAME_INFO and room for the longest name a pipe may have.
  struct {
    FILE_NAME_INFO info;
    WCHAR more[MAX_PATH];
  } name{};
  if (GetFileInformationByHandleEx(pipe, FileNameInfo, &name, sizeof name) ==
      0) {
    return false;
  }
  return isTerminalPipeName(
      {reinterpret_cast<const char16_t*>(name.info.FileName),
       name.info.FileNameLength / sizeof(WCHAR)});
}

// A query of a pipe's name for a thread of its own: the pipe, and the
// answer, once the thread has ended.
struct NameQuery {
  HANDLE pipe;
  bool terminal = false;
};

unsigned __stdcall tellTerminalPipe(void* query) {
  auto* const asked = static_cast<NameQuery*>(query);
  asked->terminal = hasTerminalPipeName(asked->pipe);
  return 0;
}

// Whether `pipe` is a terminal's, told in a time that no other process
// holds up. A handle opened for synchronous I/O, as a pipe handed on as
// standard input is, has every request on it served in turn, the query of
// its name too: while another process that shares the handle waits in a
// read of it, the query waits for that read to end. So the query is made on a
// thread of its own and waited for 2 seconds at most; a thread still waiting
// then is left behind, and the process's end takes it with it. A pipe not told
// in time is being read by another program that moment, as a terminal's pipe is
// by a job in its background: it counts as a terminal's, the cautious side,
// where the end of input aborts and what was typed ahead is dropped.
bool isTerminalPipe(HANDLE pipe) {
  // No memory or no thread to be had: the query is made here.
  std::unique_ptr<NameQuery> query;
  try {
    query = std::make_unique<NameQuery>(NameQuery{pipe});
  } catch (const std::bad_alloc&) {
    return hasTerminalPipeName(pipe);
  }
  const std::uintptr_t thread =
      _beginthreadex(nullptr, 0, tellTerminalPipe, query.get(), 0, nullptr);
  if (thread == 0) return hasTerminalPipeName(pipe);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): _beginthreadex's handle
  const auto handle = reinterpret_cast<HANDLE>(thread);
  const DWORD waited = WaitForSingleObject(handle, 2000);
  CloseHandle(handle);
  if (waited != WAIT_OBJECT_0) {
    // The thread may still write the answer: the query is left to it.
    (void)query.release();
    return true;
  }
  return query->terminal;
}

// Reads what waits in `pipe` and drops it: PeekNamedPipe tells how much,
// so that no read waits for more.
void dropWaitingBytes(HANDLE pipe) {
  DWORD waiting = 0;
  if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) == 0) return;
  char scrap[4096];
  while (waiting > 0) {
    DWORD count = 0;
    if (ReadFile(pipe, scrap, std::min<DWORD>(waiting, sizeof scrap), &count,
                 nullptr) == 0 ||
        count == 0) {
      return;
    }
    waiting -= count;
  }
}

// The call just made failed, doing `operation`, for the reason that
// GetLastError gives.
[[nodiscard]] Error failed(Operation operation) {
  return {operation, GetLastError()};
}

ErrorText fixedText(std::string_view words) {
  ErrorText text;
  text.size = std::min(words.size(), text.bytes.size());
  std::copy_n(words.begin(), text.size, text.bytes.data());
  return text;
}

ErrorText unknownErrorText(ErrorCode code) {
  ErrorText text;
  constexpr std::string_view words = "Unknown error ";
  char* const end = std::copy(words.begin(), words.end(), text.bytes.data());
  // Always fits: the words and twenty digits take far less than the room.
  const char* const last =
      std::to_chars(end, text.bytes.data() + text.bytes.size(), code).ptr;
  text.size = static_cast<std::size_t>(last - text.bytes.data());
  return text;
}

// Looks once, following no link, whether the entry `path` names is still a
// folder by the listing's rule. The look may return entries whose names
// differ in case (asking for case to count is not honoured where the
// system compares names without it), so every entry it returns is read,
// and only the one with exactly the last name of `path` is judged. Returns
// the code the rename fails with: ERROR_DIRECTORY for an entry that is no
// longer a folder, ERROR_FILE_NOT_FOUND when no entry found has exactly
// that name, the look's own error when reading what it found fails; none
// for a folder, and none when the look itself fails (nothing found, no
// access), which the move that follows then tells.
[[nodiscard]] std::optional<ErrorCode> refusalOfLook(
    const std::u16string& path) {
  WIN32_FIND_DATAW entry{};
  const HANDLE first = FindFirstFileExW(asWide(path), FindExInfoBasic, &entry,
                                        FindExSearchNameMatch, nullptr,
                                        FIND_FIRST_EX_CASE_SENSITIVE);
  if (first == INVALID_HANDLE_VALUE) return std::nullopt;
  const FindHandle find(first);
  std::vector<FoundEntry> found;
  for (;;) {
    found.push_back(
        {std::u16string(reinterpret_cast<const char16_t*>(entry.cFileName)),
         entry.dwFileAttributes, entry.dwReserved0});
    if (FindNextFileW(find.get(), &entry) == 0) {
      const DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) break;
      return error;
    }
  }
  const std::u16string_view name =
      std::u16string_view(path).substr(path.rfind(u'\\') + 1);
  switch (judgeLook(name, found)) {
    case Looked::folder:
      break;
    case Looked::notAFolder:
      return ERROR_DIRECTORY;
    case Looked::missing:
      return ERROR_FILE_NOT_FOUND;
  }
  return std::nullopt;
}

// The rename itself, once the new name is known to be one the system can
// take. An entry that is no longer a folder, or has become a link, is not
// moved: it fails as ERROR_DIRECTORY. The look comes just before the move;
// someone else could still put a file or a link in the folder's place
// between the two.
[[nodiscard]] std::optional<Error> moveNoReplace(const std::string& from,
                                                 const std::string& to) {
  const std::u16string wideFrom = utf8ToWide(from);
  const std::u16string wideTo = utf8ToWide(to);
  const GateTurn turn;
  if (abortGate.aborting.load()) yieldToAbort();
  if (const auto refusal = refusalOfLook(wideFrom)) {
    return Error{Operation::rename, *refusal};
  }
  // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that is taken,
  // by an entry of any kind.
  if (MoveFileExW(asWide(wideFrom), asWide(wideTo), 0) != 0) {
    return std::nullopt;
  }
  return failed(Operation::rename);
}

}  // namespace

ErrorCode outOfMemory() { return ERROR_NOT_ENOUGH_MEMORY; }

ErrorText errorText(ErrorCode code) {
  // Language 0: the system's own order, from the thread's language through
  // the user's and the system's default to US English.
  char16_t wide[2048];
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(wide),
      static_cast<DWORD>(std::size(wide)), nullptr);
  if (length == 0) {
    // Where memory has run out even for finding the text, it is still told,
    // in the system's English words.
    if (code == ERROR_NOT_ENOUGH_MEMORY) {
      return fixedText(
          "Not enough memory resources are available to process this "
          "command.");
    }
    return unknownErrorText(code);
  }
  std::u16string_view message(wide, length);
  while (!message.empty() &&
         (message.back() == u'\r' || message.back() == u'\n')) {
    message.remove_suffix(1);
  }
  ErrorText text;
  text.size = wideToUtf8Into(message, text.bytes.data(), text.bytes.size());
  return text;
}

void installAbortHandlers() {
  // The system calls no handler for an event the process was started with
  // ignored (Ctrl+C in a new process group), so that stays ignored. Should
  // this fail, the system's own handler still ends the process on every one
  // of these events, only with its own status. A broken standard output
  // raises nothing on Windows: its writes just fail.
  SetConsoleCtrlHandler(endRun, TRUE);
}

StandardInput standardInput() {
  const HANDLE input = standardHandle(STD_INPUT_HANDLE);
  if (input == nullptr) return {};
  DWORD mode = 0;
  if (GetConsoleMode(input, &mode) != 0) {
    setUpConsole(abortGate.input, input, mode, lineReadingMode(mode));
    return {.kind = InputKind::console};
  }
  if (GetFileType(input) == FILE_TYPE_PIPE && isTerminalPipe(input)) {
    return {.kind = InputKind::terminalPipe};
  }
  return {};
}

bool typedByPerson(const StandardInput& input) {
  return input.kind != InputKind::other;
}

std::size_t readInput(StandardInput& input, char* buffer, std::size_t size) {
  const HANDLE handle = standardHandle(STD_INPUT_HANDLE);
  if (handle == nullptr) return 0;
  if (input.kind == InputKind::console) {
    return readConsole(handle, input.atLineStart, buffer, size);
  }
  // Redirected: the bytes as they are. A closed pipe reads as its end.
  DWORD count = 0;
  const auto room = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
  if (ReadFile(handle, buffer, room, &count, nullptr) == 0) return 0;
  return count;
}

void discardTypeAhead(const StandardInput& input) {
  const HANDLE handle = standardHandle(STD_INPUT_HANDLE);
  if (handle == nullptr) return;
  if (input.kind == InputKind::console) FlushConsoleInputBuffer(handle);
  if (input.kind == InputKind::terminalPipe) dropWaitingBytes(handle);
}

Facts facts(const StandardInput& input) {
  // A console's mode is the program's own while it reads, and no look at
  // two moments could see another program reading its keys; an MSYS2 or
  // Cygwin terminal's mode cannot be seen from here at all. Nor does a pipe
  // tell its writer whether its reader is still there without a write.
  return {.personTypes = typedByPerson(input) ? Fact::yes : Fact::no};
}

void leaveInput(const StandardInput& input, std::size_t unread) {
  // Standard output's console too, whatever standard input is: this is
  // every end the run chooses.
  leaveConsoleMode();
  const HANDLE handle = standardHandle(STD_INPUT_HANDLE);
  if (input.kind != InputKind::other || unread == 0 || handle == nullptr ||
      GetFileType(handle) != FILE_TYPE_DISK) {
    return;
  }
  LARGE_INTEGER back{};
  back.QuadPart = -static_cast<LONGLONG>(unread);
  // The bytes were read from here, so the position is at least that far in;
  // should the move fail all the same, only the give-back is lost.
  SetFilePointerEx(handle, back, nullptr, FILE_CURRENT);
}

bool failureWouldVanish(const StandardInput& input,
                        const StandardOutput& output, bool shown) {
  // Two entries are enough to tell one process from more; a count larger
  // than the room is still returned. 0 when the call fails: then the line
  // is not waited for.
  DWORD processes[2] = {};
  const DWORD count = GetConsoleProcessList(processes, 2);
  return waitsAfterFailure(count, input.kind, output.kind, shown);
}

void awaitFailureSeen() {
  {
    const GateTurn turn;
    if (abortGate.aborting.load()) yieldToAbort();
    abortGate.endStatus = ExitStatus::failure;
  }
  // Keys pressed as the line appears are dropped until a whole second has
  // passed in which none was pressed, so that neither an ENTER pressed
  // twice nor one held until it repeats ends the wait before the line can
  // be read. A time window, which at the confirmation would be a guess at
  // timing that breaks the scripts that drive the program, is sound here:
  // only a run in a console of its own waits, no script drives such a
  // console, and the window only delays the closing of a window. The gate
  // is not held meanwhile: Ctrl+C, which never enters the buffer, and the
  // closing of the window still end the run at once, with status 1.
  const HANDLE console = standardHandle(STD_INPUT_HANDLE);
  do {
    Sleep(1000);
  } while (keysWaiting(console) && FlushConsoleInputBuffer(console) != 0);
  // Then one whole line, however long; a read that fails (the console is
  // gone) ends the wait.
  bool atLineStart = false;
  dropRestOfLine(console, atLineStart);
}

StandardOutput standardOutput() {
  const HANDLE output = standardHandle(STD_OUTPUT_HANDLE);
  // The console is set up for the dialogue, whatever standard input is; its
  // earlier mode is given back with the input's.
  DWORD mode = 0;
  if (output != nullptr && GetConsoleMode(output, &mode) != 0) {
    setUpConsole(abortGate.output, output, mode, dialogueWritingMode(mode));
    return {.kind = OutputKind::console};
  }
  // A console handle without read access fails the look above (its mode
  // can be neither read nor set, and it is written as found), but is a
  // character device all the same, as the null device is.
  if (output != nullptr && GetFileType(output) == FILE_TYPE_CHAR) {
    return {.kind = OutputKind::undecided};
  }
  return {};
}

bool writeOutput(StandardOutput& output, std::string_view bytes) {
  const HANDLE handle = standardHandle(STD_OUTPUT_HANDLE);
  if (handle == nullptr) return bytes.empty();
  if (output.kind == OutputKind::other) return writeFile(handle, bytes);
  const std::size_t written = writeConsole(handle, bytes);
  if (output.kind == OutputKind::undecided && !bytes.empty()) {
    // Not one character taken: no console after all.
    output.kind = written == 0 ? OutputKind::other : OutputKind::console;
    if (written == 0) return writeFile(handle, bytes);
  }
  return written == bytes.size();
}

const char pathSeparator = '\\';

Expected<WorkingDirectory, Error> currentDirectory() {
  std::wstring path;
  for (;;) {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) {
      return Unexpected<Error>{failed(Operation::currentDirectory)};
    }
    path.resize(needed);
    const DWORD length = GetCurrentDirectoryW(needed, path.data());
    if (length == 0) {
      return Unexpected<Error>{failed(Operation::currentDirectory)};
    }
    // Longer than asked for: it changed in between; ask again.
    if (length < needed) {
      path.resize(length);
      std::string shown = toUtf8(path);
      std::string exact = exactDirectory(shown);
      return WorkingDirectory{std::move(shown), std::move(exact)};
    }
  }
}

Expected<std::vector<std::string>, Error> listDirectoryFolders(
    const WorkingDirectory& directory) {
  const std::u16string pattern = utf8ToWide(directory.exact + "*");
  WIN32_FIND_DATAW entry{};
  const HANDLE first = FindFirstFileExW(asWide(pattern), FindExInfoBasic,
                                        &entry, FindExSearchNameMatch, nullptr,
                                        FIND_FIRST_EX_LARGE_FETCH);
  if (first == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // The root of a drive holds no "." and "..": an empty one lists nothing.
    if (error == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
    return Unexpected<Error>{{Operation::open, error}};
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
      return Unexpected<Error>{{Operation::read, error}};
    }
  }
  return folders;
}

std::optional<Error> renameWithPrefix(const WorkingDirectory& directory,
                                      std::string_view prefix,
                                      const std::string& name) {
  const std::string from = directory.exact + name;
  if (prefix.empty()) {
    const std::optional<Error> error = moveNoReplace(from, from);
    // Moving an entry onto its own name may be refused as taken; being
    // taken by the entry itself, the name is already what was asked for. An
    // entry that is gone gives "not found" instead.
    if (error && (error->code == ERROR_ALREADY_EXISTS ||
                  error->code == ERROR_FILE_EXISTS)) {
      return std::nullopt;
    }
    return error;
  }
  // Counted before it is built: the prefix is ASCII, a unit a byte, and may
  // be far longer than any path.
  if (!fitsExactPath(wideLength(from), prefix.size())) {
    return Error{Operation::rename, ERROR_FILENAME_EXCED_RANGE};
  }
  std::string newName(prefix);
  newName += name;
  if (isReservedName(newName)) {
    return Error{Operation::rename, ERROR_INVALID_NAME};
  }
  return moveNoReplace(from, directory.exact + newName);
}

}  // namespace vorrandel::os
