#include "console.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "os.h"

namespace vorrandel {

namespace {

constexpr std::string_view banner = "Vorrandel v1 (23-04-2020)";
constexpr std::string_view prompt =
    "Write this in front of all folder names (space a-z A-Z 0-9 _ - allowed): ";

// Pending output is written once it reaches this size.
constexpr std::size_t flushThreshold = std::size_t{64} * 1024;

constexpr std::array<bool, 256> allowedBytes = [] {
  std::array<bool, 256> allowed{};
  for (std::size_t c = 'a'; c <= 'z'; ++c) allowed[c] = true;
  for (std::size_t c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
  for (std::size_t c = '0'; c <= '9'; ++c) allowed[c] = true;
  allowed['-'] = allowed['_'] = allowed[' '] = true;
  return allowed;
}();

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

void appendDisplayed(std::string& out, std::string_view name) {
  constexpr std::string_view hex = "0123456789abcdef";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (isControl(byte)) {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xf];
    } else {
      out += c;
    }
  }
}

void endLine(Console& console) {
  console.output.pending += '\n';
  if (console.output.pending.size() >= flushThreshold) flush(console);
}

}  // namespace

void writeLine(Console& console, std::string_view text) {
  console.output.pending += text;
  endLine(console);
}

void writeNameLine(Console& console, std::string_view name) {
  appendDisplayed(console.output.pending, name);
  endLine(console);
}

void flush(Console& console) {
  os::writeOutput(console.output.pending);
  console.output.pending.clear();
}

void readInputLine(Console& console,
                   const std::function<void(std::string_view)>& take) {
  flush(console);
  Input& in = console.input;
  for (;;) {
    if (in.begin == in.end) {
      if (in.ended) return;
      in.begin = 0;
      in.end = os::readInput(in.buffer.data(), in.buffer.size());
      if (in.end == 0) {
        in.ended = true;
        return;
      }
    }
    const char* start = in.buffer.data() + in.begin;
    const std::size_t available = in.end - in.begin;
    const auto* lineFeed =
        static_cast<const char*>(std::memchr(start, '\n', available));
    const std::size_t length =
        lineFeed != nullptr ? static_cast<std::size_t>(lineFeed - start) + 1
                            : available;
    take({start, length});
    in.begin += length;
    if (lineFeed != nullptr) return;
  }
}

void appendCleaned(Prefix& prefix, std::string_view bytes) {
  // Every byte is written and the end moves on past the allowed ones only:
  // no branch per byte, whatever the mix of bytes.
  std::size_t end = prefix.size();
  prefix.resize(end + bytes.size());
  char* const out = prefix.data();
  for (const char c : bytes) {
    out[end] = c;
    end +=
        static_cast<std::size_t>(allowedBytes[static_cast<unsigned char>(c)]);
  }
  prefix.resize(end);
}

Prefix cleanPrefix(std::string_view line) {
  Prefix prefix;
  appendCleaned(prefix, line);
  return prefix;
}

std::string displayed(std::string_view name) {
  std::string out;
  appendDisplayed(out, name);
  return out;
}

Prefix readPrefix(Console& console) {
  writeLine(console, banner);
  writeLine(console, ruleLine);
  writeLine(console, "");
  writeLine(console, prompt);
  Prefix prefix;
  readInputLine(console, [&prefix](std::string_view bytes) {
    appendCleaned(prefix, bytes);
  });
  return prefix;
}

void failAndExit(Console& console, const Failure& failure) {
  writeLine(console, failure.line);
  flush(console);
  std::exit(1);
}

}  // namespace vorrandel
