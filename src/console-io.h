#pragma once

// Bytes in and out of the console: standard input read in large pieces,
// standard output collected into large writes, and names written as
// display.h shows them.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "os.h"

namespace vorrandel {

// Standard input and output are read and written in pieces of this size.
inline constexpr std::size_t ioPiece = std::size_t{64} * 1024;

// Standard input. Bytes after the line feed that ends a line wait here for
// the next line.
struct Input {
  // What standard input is, judged once before the first read.
  os::StandardInput source;
  // Allocated at the first read and left unset, so that a short read touches
  // few of its pages.
  std::unique_ptr<char[]> buffer;
  // The buffer's size. Only tests set another, down to 1 byte, to cut lines
  // at every point; where a Windows console is read it must hold at least 6
  // bytes (see os::readInput).
  std::size_t capacity = ioPiece;
  std::size_t begin = 0;
  std::size_t end = 0;
  // Once input that no person types has ended, it stays ended.
  bool ended = false;
};

// Standard output, collected so that many lines cost one write. Fixed in
// size, so that writing never allocates.
struct Output {
  // What standard output is, judged before the first write.
  os::StandardOutput sink;
  // Left unset: only what is written is read, and a run that writes little
  // touches few of its pages.
  std::array<char, ioPiece> pending;
  std::size_t size = 0;
  // Whether the next byte written starts a line on the screen: what was
  // written so far ends with a whole line, and no text typed without ENTER
  // (see readInputLine) stands after it.
  bool atLineStart = true;
  // Whether any write so far failed: a closed descriptor, a pipe whose
  // reader is gone, a full device. Then the person at a terminal may not
  // have seen what they are asked to confirm.
  bool failed = false;
};

struct Console {
  Input input;
  Output output;
};

// Whether a person types the input: at a terminal, a console, or an MSYS2
// or Cygwin terminal.
bool typedByPerson(const Console& console);

// Writes `text` as it is (buffered). A text larger than the buffer is
// written straight through, never copied.
void writeText(Console& console, std::string_view text);

// Writes `name` as `displayed` (display.h) shows it (buffered).
void writeName(Console& console, std::string_view name);

// Writes the path `path` as `displayed` shows each of its names, with the
// system's separators between them as they are (buffered).
void writePath(Console& console, std::string_view path);

// Ends the current line.
void endLine(Console& console);

// Writes `text` and a line feed.
void writeLine(Console& console, std::string_view text);

// Writes out everything written so far. A write that fails is only
// noted, in `failed`.
void flush(Console& console);

// How a line read from standard input ended.
enum class LineEnd { lineFeed, endOfInput };

// Reads standard input up to and including the first line feed, or up to the
// end of input or a read error, which are not told apart. The bytes are
// handed to `take` piece by piece as they arrive, so a line of any length is
// never held whole. Everything written so far is flushed before the first
// read. Where a person types, the end of input ends this line only: the
// next line is read from them again; and when it ends text they typed
// without ENTER, which stays on their screen's last line, the output no
// longer counts as at a line's start, so that a line written next (a
// failure's) begins a line of its own.
LineEnd readInputLine(Console& console,
                      const std::function<void(std::string_view)>& take);

// Where a person types, throws away everything typed and not read yet, so
// that only what is typed from now on is read. Elsewhere does nothing.
void discardTypeAhead(Console& console);

// Writes the run's last line, a failure's, through `write` (calls of
// writeText, writeName and writePath), on a line of its own, writes out
// everything written so far and leaves standard input as the next program
// expects it (see leaveInput). Where the line would vanish with a console
// window of the program's own the moment the process ends, what was typed
// ahead is thrown away before it is written, and an ENTER typed after it is
// waited for before this returns. Nothing here allocates, so that the line
// can be written when memory has run out: `write` should capture no more
// than two references, which std::function holds in place.
void writeLastLine(Console& console, const std::function<void()>& write);

// Leaves standard input as the next program to read it expects: what was
// read and not used is given back where the system allows it (a file), and
// a console gets its earlier mode back. Called at every end of a run that
// the program chooses.
void leaveInput(Console& console);

}  // namespace vorrandel
