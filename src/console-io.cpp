/*
 * Collects output in one fixed buffer and hands input out line by line from another, both held in
 * the Console passed to each call. The other writers all go through writeText, which calls flush
 * when room runs out. readInputLine flushes before it reads, so a prompt is out before the wait
 * for its answer, and leaves the bytes between `begin` and `end` for the next call. writeLastLine
 * closes a run, since it ends by giving up the unread input through leaveInput.
 */
#include "console-io.h"

#include <algorithm>
#include <cstring>

#include "display.h"
#include "os.h"

namespace vorrandel {

bool typedByPerson(const Console& console) {
  return os::typedByPerson(console.input.source);
}

void writeText(Console& console, std::string_view text) {
  if (text.empty()) return;
  Output& out = console.output;
  out.atLineStart = false;
  // Earlier bytes go out first to keep the order: with 65530 of 65536 bytes pending, a 10-byte
  // text doesn't fit in the 6 left.
  if (text.size() > out.pending.size() - out.size) flush(console);
  // Nothing is pending here: a text this large exceeds the free room unless the buffer was already
  // empty.
  if (text.size() >= out.pending.size()) {
    if (!os::writeOutput(out.sink, text)) out.failed = true;
    return;
  }
  std::memcpy(out.pending.data() + out.size, text.data(), text.size());
  out.size += text.size();
}

void writeName(Console& console, std::string_view name) {
  showName(
      name, [&console](std::string_view run) { writeText(console, run); },
      [&console](unsigned char byte) {
        const auto shown = escape(byte);
        writeText(console, {shown.data(), shown.size()});
      });
}

void writePath(Console& console, std::string_view path) {
  for (;;) {
    // When no separator is left this is npos, and substr takes the whole rest as the last name.
    const std::size_t separator = path.find(os::pathSeparator);
    writeName(console, path.substr(0, separator));
    if (separator == std::string_view::npos) return;
    writeText(console, path.substr(separator, 1));
    path.remove_prefix(separator + 1);
  }
}

void endLine(Console& console) {
  writeText(console, "\n");
  // Set after the write, because writeText clears it.
  console.output.atLineStart = true;
}

void writeLine(Console& console, std::string_view text) {
  writeText(console, text);
  endLine(console);
}

void flush(Console& console) {
  Output& out = console.output;
  if (!os::writeOutput(out.sink, {out.pending.data(), out.size})) {
    out.failed = true;
  }
  // Emptied even when the write failed: those bytes are dropped, so later text still finds room.
  out.size = 0;
}

LineEnd readInputLine(Console& console,
                      const std::function<void(std::string_view)>& take) {
  flush(console);
  Input& in = console.input;
  if (!in.buffer) {
    in.buffer = std::make_unique_for_overwrite<char[]>(in.capacity);
  }
  bool tookAny = false;
  for (;;) {
    if (in.begin == in.end) {
      if (in.ended) return LineEnd::endOfInput;
      in.begin = 0;
      in.end = os::readInput(in.source, in.buffer.get(), in.capacity);
      if (in.end == 0) {
        // Where a person types, the end of input ends what was typed so
        // far; they can still be read. Text they ended without ENTER
        // stays on the screen's last line, so what is written next starts
        // after it.
        const bool typed = os::typedByPerson(in.source);
        in.ended = !typed;
        if (typed && tookAny) console.output.atLineStart = false;
        return LineEnd::endOfInput;
      }
    }
    const char* start = in.buffer.get() + in.begin;
    const std::size_t available = in.end - in.begin;
    const auto* lineFeed =
        static_cast<const char*>(std::memchr(start, '\n', available));
    // With "ab\ncd" buffered, the length is 3 and "cd" stays for the next call.
    const std::size_t length =
        lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - start) + 1
                            : available;
    // Counted as used before it is handed over: should `take` fail (for
    // want of memory), what is given back at the end starts after it.
    in.begin += length;
    tookAny = true;
    take({start, length});
    if (lineFeed != nullptr) return LineEnd::lineFeed;
  }
}

void discardTypeAhead(Console& console) {
  Input& in = console.input;
  if (!os::typedByPerson(in.source)) return;
  // Lines already read into the buffer are out of the system's reach, so both places are emptied.
  in.begin = in.end;
  os::discardTypeAhead(in.source);
}

void writeLastLine(Console& console, const std::function<void()>& write) {
  const bool keepInView = os::failureWouldVanish(
      console.input.source, console.output.sink, !console.output.failed);
  if (keepInView) discardTypeAhead(console);
  if (!console.output.atLineStart) endLine(console);
  write();
  endLine(console);
  flush(console);
  if (keepInView) os::awaitFailureSeen();
  leaveInput(console);
}

void leaveInput(Console& console) {
  Input& in = console.input;
  os::leaveInput(in.source, in.end - in.begin);
  // Done after the count is passed on; a repeated call then gives back 0 bytes.
  in.begin = in.end;
}

}  // namespace vorrandel
