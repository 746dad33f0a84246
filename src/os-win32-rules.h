#pragma once

// The parts of the Windows system layer that are plain computation: names
// between the system's UTF-16 and the program's UTF-8, the exact form of a
// directory's path, the names Windows reserves, the rule that tells folders
// from links in a directory listing and the look that judges one entry by
// its exact name, and the choices the console asks for: which events end a
// run, and when a failure waits to be read. They use nothing of Windows, so
// they are built and tested on every platform.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "os.h"

namespace vorrandel::os {

// UTF-16 as UTF-8. A surrogate that is not part of a pair (Windows names
// may hold one) becomes the three-byte form of its own value, so that every
// UTF-16 text, valid or not, has exactly one such form and comes back
// unchanged through utf8ToWide.
std::string wideToUtf8(std::u16string_view wide);

// The same into `out`, which holds `room` bytes: the characters of `wide`
// that fit whole, in order, up to the first that does not. Returns the
// number of bytes written. Allocates nothing; 3 bytes for every unit of
// `wide` always suffice.
std::size_t wideToUtf8Into(std::u16string_view wide, char* out,
                           std::size_t room);

// UTF-8 as UTF-16, accepting the three-byte forms of surrogates that
// wideToUtf8 makes. Every byte that does not belong to such a sequence
// becomes U+FFFD.
std::u16string utf8ToWide(std::string_view bytes);

// The number of UTF-16 units utf8ToWide makes of `bytes`, counted without
// making them.
std::size_t wideLength(std::string_view bytes);

// How much of a text utf8ToWidePiece converted.
struct WidePiece {
  std::size_t bytesUsed;
  std::size_t unitsMade;
};

// Converts the start of `bytes` as utf8ToWide would into `out`, which holds
// `room` units (at least 2): whole characters only, as many as fit, so that
// a character, and a surrogate pair, is never cut between two pieces.
// Allocates nothing.
WidePiece utf8ToWidePiece(std::string_view bytes, char16_t* out,
                          std::size_t room);

// The form of the absolute directory path `path` (as GetCurrentDirectoryW
// gives it) that reaches names inside it exactly, ending in a backslash:
// "C:\dir" becomes "\\?\C:\dir\" and "\\server\share\dir" becomes
// "\\?\UNC\server\share\dir\". Windows then neither trims trailing dots and
// spaces from a name nor takes one for a device, and the length of a path
// is held to 32,767 units instead of MAX_PATH. A path already in that form
// ("\\?\C:\dir", "\\?\Volume{...}\dir") is kept; one in the device form
// "\\.\" is given the "\\?\" form of the same object. Any other path is kept
// as it is, with the backslash.
std::string exactDirectory(std::string_view path);

// Whether a path of `units` UTF-16 units followed by `more` of them is one
// that Windows accepts in the "\\?\" form: 32,767 units at most. Counted
// without adding, so that `more` may be far longer than any path (a
// prefix, counted before it is copied).
bool fitsExactPath(std::size_t units, std::size_t more);

// Whether Windows reserves `name` for a device: the part before its first
// dot, without trailing spaces, is CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0
// to COM9, LPT0 to LPT9, or COM or LPT followed by a superscript 1, 2 or 3,
// in any case of letters. Such a name, created exactly, makes an entry that
// most programs cannot open or delete.
bool isReservedName(std::string_view name);

// Whether a listed entry with these attributes and this reparse tag is a
// folder: a directory that is not a symbolic link or a junction.
bool isFolderEntry(std::uint32_t attributes, std::uint32_t reparseTag);

// An entry that a look by name found: its name, attributes and reparse tag
// as FindFirstFileExW and FindNextFileW give them.
struct FoundEntry {
  std::u16string name;
  std::uint32_t attributes = 0;
  std::uint32_t reparseTag = 0;
};

// What a look by name tells of the entry looked for.
enum class Looked {
  folder,      // there, and a folder by isFolderEntry
  notAFolder,  // there, but a file, a link or a junction
  missing,     // not there: nothing found bears exactly that name
};

// Judges the entry called `name` by `found`, everything that a look by that
// name returned, in order. Windows may match a name without regard to case,
// even in a directory that tells case apart, and so return "A" to a look for
// "a", before it or instead of it: only an entry whose name is identical,
// unit for unit, is judged, and one found under another spelling never
// counts for it.
Looked judgeLook(std::u16string_view name, std::span<const FoundEntry> found);

// Whether the console's control handler ends the run on `event`, numbered
// as Windows numbers its CTRL_*_EVENT values: the interrupt keys (Ctrl+C 0,
// Ctrl+Break 1), the closing of the console (2), logoff (5) and shutdown
// (6). A number Windows does not document is passed to the next handler.
bool endsRunOn(std::uint32_t event);

// Whether a run that fails waits for ENTER before it ends, so that its
// failure line can be read: only where the line would otherwise vanish with
// the window at once. That is where both standard input and output are a
// console, the console serves this process alone (`consoleProcesses`, as
// GetConsoleProcessList counts them: 1 when Explorer, a shortcut or the Run
// dialog gave the program a console of its own; more when a shell shares
// its console; 0 when the count failed), and everything written so far
// reached it (`shown`), as the line will.
bool waitsAfterFailure(std::uint32_t consoleProcesses, InputKind input,
                       OutputKind output, bool shown);

// Whether `name`, a named pipe's name as GetFileInformationByHandleEx gives
// it, is the name of the pipe that an MSYS2 or Cygwin terminal hands a
// Windows program for what is typed there: "\msys-" or "\cygwin-", hex
// digits, "-pty", a number, "-from-master", and "-nat" in the form native
// programs get since Cygwin 3.2.
bool isTerminalPipeName(std::u16string_view name);

}  // namespace vorrandel::os
