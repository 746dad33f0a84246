#pragma once

// Console conventions and prefix entry: how lines are written and read, how
// names are shown, how the typed prefix is cleaned, and the one way a run
// ends in failure.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vorrandel {

// The rule line under the banner and around the preview: 74 underscores.
inline constexpr std::string_view ruleLine =
    "_________________________________________________________________________"
    "_";

// Standard input, read in large pieces. Bytes after the line feed that ends
// a line wait here for the next line; once the input has ended it stays ended.
struct Input {
  std::vector<char> buffer = std::vector<char>(std::size_t{64} * 1024);
  std::size_t begin = 0;
  std::size_t end = 0;
  bool ended = false;
};

// Standard output, collected so that many lines cost one write.
struct Output {
  std::string pending;
};

struct Console {
  Input input;
  Output output;
};

// The line that reports a failure and ends the run.
struct Failure {
  std::string line;
};

// The cleaned prefix: only ASCII letters, digits, hyphen, underscore, space.
using Prefix = std::string;

// Writes `text` and a line feed to standard output (buffered).
void writeLine(Console& console, std::string_view text);

// Writes a name as `displayed` shows it, then a line feed (buffered).
void writeNameLine(Console& console, std::string_view name);

// Writes out everything written so far. Write failures are ignored.
void flush(Console& console);

// Reads standard input up to and including the first line feed, or up to the
// end of input or a read error, which are not reported. The bytes are handed
// to `take` piece by piece as they arrive, so a line of any length is never
// held whole. Everything written so far is flushed before the first read.
void readInputLine(Console& console,
                   const std::function<void(std::string_view)>& take);

// Appends to `prefix` the bytes of `bytes` that a prefix may hold, in order.
void appendCleaned(Prefix& prefix, std::string_view bytes);

// `line` with every byte outside the allowed set removed.
Prefix cleanPrefix(std::string_view line);

// `name` as it is written to the console: each control byte (0x00 to 0x1F
// and 0x7F) becomes a backslash, "x" and two lowercase hex digits, so that no
// name can break, hide or forge a line. Every other byte stays as it is.
std::string displayed(std::string_view name);

// Writes the banner, the rule line, an empty line and the prompt, then reads
// one line and cleans it into the prefix.
Prefix readPrefix(Console& console);

// Writes `failure` as one line, flushes, and ends the process with status 1.
// What was done before stays done.
[[noreturn]] void failAndExit(Console& console, const Failure& failure);

}  // namespace vorrandel
