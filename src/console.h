#pragma once

// The dialogue's start and end: the greeting and prefix entry, the rule that
// cleans the prefix, and the one way a run ends in failure.

#include <string>
#include <string_view>

#include "os.h"

namespace vorrandel {

struct Console;

// The rule line under the banner and around the preview: 74 underscores.
inline constexpr std::string_view ruleLine =
    "_________________________________________________________________________"
    "_";

// The cleaned prefix: only ASCII letters, digits, hyphen, underscore, space,
// all of which show as they are.
using Prefix = std::string;

// A failure, as data: the failed call, and the names it was given. It
// becomes its line only where it is reported, by `failAndExit`.
struct Failure {
  os::Error error;
  // The directory, for a failure of the listing.
  std::string path{};
  // For a failure of a rename: the folder, and the prefix that its new name
  // starts with. Views of the run's own prefix and folder list.
  std::string_view name{};
  std::string_view prefix{};
};

// Appends to `prefix` the bytes of `bytes` that a prefix may hold, in order.
void appendCleaned(Prefix& prefix, std::string_view bytes);

// `line` with every byte outside the allowed set removed.
Prefix cleanPrefix(std::string_view line);

// Where a line typed at a terminal stands: in text, or inside one of the
// escape sequences that keys and pastes send.
enum class KeyState { text, escape, controlSequence, singleShift };

// As appendCleaned, for text typed at a terminal, after dropping whole the
// escape sequences that keys and pastes send: ESC "[" with its parameter and
// intermediate bytes up to its final byte (0x40 to 0x7E), as the arrow,
// Home, End and function keys and the brackets of a paste send them, and
// ESC "O" with the one byte after it. Any other ESC is dropped alone, as
// cleaning drops it. A carriage return or a line feed is never part of a
// sequence. `state` starts as `text` for each line and carries a sequence
// cut between two pieces over to the next.
void appendTypedCleaned(Prefix& prefix, KeyState& state,
                        std::string_view typed);

// Writes the banner, the rule line, an empty line and the prompt, then reads
// one line and cleans it into the prefix, at a terminal without the escape
// sequences of keys. The line is cleaned as it arrives and the prefix grows
// without being copied, so a line of any length costs little more memory
// than the prefix it leaves.
Prefix readPrefix(Console& console);

// Writes the failure's line, leaves standard input as the next program
// expects it (see leaveInput), and ends the process with status 1; what was
// done before stays done. Where the line would vanish with a console window
// of the program's own (os::failureWouldVanish), what was typed ahead is
// thrown away before the line is written, and an ENTER typed after it is
// waited for before the process ends. The line is "open PATH: REASON",
// "FindNextFile PATH: REASON" or "rename OLD NEW: REASON", names shown as
// `displayed` shows them; REASON alone when the working directory could not
// be obtained, or when memory ran out anywhere but in the rename itself
// (a rename the system refuses for want of memory keeps its names). It
// always stands on a line of its own.
[[noreturn]] void failAndExit(Console& console, const Failure& failure);

}  // namespace vorrandel
