#include "console.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "console-io.h"
#include "exit-status.h"

namespace vorrandel {

namespace {

constexpr std::string_view banner = "Vorrandel v1 (23-04-2020)";
constexpr std::string_view prompt =
    "Write this in front of all folder names (space a-z A-Z 0-9 _ - allowed): ";

// A long prefix grows in pieces of this size, none of which ever moves.
constexpr std::size_t prefixPiece = std::size_t{1024} * 1024;

constexpr std::array<bool, 256> allowedBytes = [] {
  std::array<bool, 256> allowed{};
  for (std::size_t c = 'a'; c <= 'z'; ++c) allowed[c] = true;
  for (std::size_t c = 'A'; c <= 'Z'; ++c) allowed[c] = true;
  for (std::size_t c = '0'; c <= '9'; ++c) allowed[c] = true;
  allowed['-'] = allowed['_'] = allowed[' '] = true;
  return allowed;
}();

std::string_view operationWord(Operation operation) {
  switch (operation) {
    case Operation::open:
      return "open";
    case Operation::read:
      return "FindNextFile";
    case Operation::rename:
      return "rename";
    case Operation::currentDirectory:
      break;
  }
  return {};
}

// The pieces joined into one string, each freed once it is copied, so that
// at no time is the prefix held twice.
Prefix joined(std::vector<Prefix>& pieces) {
  if (pieces.size() == 1) return std::move(pieces.front());
  const std::size_t size = std::accumulate(
      pieces.begin(), pieces.end(), std::size_t{0},
      [](std::size_t sum, const Prefix& piece) { return sum + piece.size(); });
  Prefix prefix;
  prefix.reserve(size);
  for (Prefix& piece : pieces) {
    prefix += piece;
    Prefix().swap(piece);
  }
  return prefix;
}

}  // namespace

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

Prefix readPrefix(Console& console) {
  writeLine(console, banner);
  writeLine(console, ruleLine);
  writeLine(console, "");
  writeLine(console, prompt);
  // Growing one string would copy it each time it outgrows its room, holding
  // the old and the new copy at once; pieces are never moved.
  std::vector<Prefix> pieces;
  readInputLine(console, [&pieces](std::string_view bytes) {
    if (pieces.empty() ||
        pieces.back().capacity() - pieces.back().size() < bytes.size()) {
      pieces.emplace_back();
      pieces.back().reserve(
          std::max(bytes.size(), pieces.size() == 1 ? 0 : prefixPiece));
    }
    appendCleaned(pieces.back(), bytes);
  });
  if (pieces.empty()) return {};
  return joined(pieces);
}

void failAndExit(Console& console, const Failure& failure) {
  if (!console.output.atLineStart) endLine(console);
  // Out of memory is told alone, whatever was being done.
  const std::string_view operation = failure.code == os::outOfMemory()
                                         ? std::string_view()
                                         : operationWord(failure.operation);
  if (!operation.empty()) {
    writeText(console, operation);
    writeText(console, " ");
    if (failure.operation == Operation::rename) {
      writeName(console, failure.name);
      writeText(console, " ");
      writeText(console, failure.prefix);
      writeName(console, failure.name);
    } else {
      writeName(console, failure.path);
    }
    writeText(console, ": ");
  }
  writeLine(console, os::errorText(failure.code).view());
  flush(console);
  std::exit(static_cast<int>(ExitStatus::failure));
}

}  // namespace vorrandel
