#pragma once

// The first stage of a run: the greeting, the prefix entry, and the rule
// that cleans a prefix.

#include <string_view>

#include "answer-rules.h"
#include "expected.h"
#include "handoff.h"

namespace vorrandel {

struct Console;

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
// than the prefix it leaves. Where the rule of whose answer counts (judge)
// halts the run once the prompt is shown, nothing is read and what was typed
// ahead is thrown away; where it halts the run once the line is read, the
// line is used for nothing.
[[nodiscard]] Expected<Prefix, Halt> readPrefix(Console& console);

}  // namespace vorrandel
