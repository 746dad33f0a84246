#include "prefix-entry.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "console-io.h"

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

// The pieces joined into one string, each freed once it is copied. The
// joined string's room is reserved whole, but its pages are used only as
// they are written, so the memory in use never holds the prefix twice.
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

namespace {

// Whether the typed byte `c` is text, not part of an escape sequence; moves
// `state` on past it.
bool isTypedText(KeyState& state, char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (c == '\r' || c == '\n') {
    state = KeyState::text;
    return true;
  }
  switch (state) {
    case KeyState::text:
      break;
    case KeyState::escape:
      if (c == '[') {
        state = KeyState::controlSequence;
        return false;
      }
      if (c == 'O') {
        state = KeyState::singleShift;
        return false;
      }
      break;
    case KeyState::controlSequence:
      // Parameter and intermediate bytes, then the final byte.
      if (byte >= 0x20 && byte <= 0x3f) return false;
      if (byte >= 0x40 && byte <= 0x7e) {
        state = KeyState::text;
        return false;
      }
      // Any other byte ends the sequence and is read as typed.
      break;
    case KeyState::singleShift:
      if (c != '\x1b') {
        state = KeyState::text;
        return false;
      }
      break;
  }
  state = c == '\x1b' ? KeyState::escape : KeyState::text;
  return c != '\x1b';
}

}  // namespace

void appendTypedCleaned(Prefix& prefix, KeyState& state,
                        std::string_view typed) {
  for (const char c : typed) {
    if (isTypedText(state, c) && allowedBytes[static_cast<unsigned char>(c)]) {
      prefix += c;
    }
  }
}

Expected<Prefix, Halt> readPrefix(Console& console) {
  writeLine(console, banner);
  writeLine(console, ruleLine);
  writeLine(console, "");
  writeLine(console, prompt);
  flush(console);
  const os::Facts shown = os::facts(console.input.source);
  if (const auto halt = judge({.prompt = Prompt::prefix,
                               .moment = Moment::shown,
                               .now = shown,
                               .shown = shown,
                               .writeFailed = console.output.failed})) {
    // No answer typed here could count: what was typed ahead, a paste of
    // both answers say, must not reach the shell as a command either.
    discardTypeAhead(console);
    return Unexpected<Halt>{*halt};
  }
  // Growing one string would copy it each time it outgrows its room, holding
  // the old and the new copy at once; pieces are never moved.
  std::vector<Prefix> pieces;
  const bool typed = typedByPerson(console);
  KeyState keys = KeyState::text;
  const LineEnd end = readInputLine(console, [&](std::string_view bytes) {
    if (pieces.empty() ||
        pieces.back().capacity() - pieces.back().size() < bytes.size()) {
      pieces.emplace_back();
      pieces.back().reserve(
          std::max(bytes.size(), pieces.size() == 1 ? 0 : prefixPiece));
    }
    if (typed) {
      appendTypedCleaned(pieces.back(), keys, bytes);
    } else {
      appendCleaned(pieces.back(), bytes);
    }
  });
  // Judged before the prefix is used for anything: a line typed for another
  // program (one that has not shown the greeting, or asks for a password)
  // never reaches a name, the output or the next program.
  if (const auto halt = judge({.prompt = Prompt::prefix,
                               .moment = Moment::read,
                               .now = os::facts(console.input.source),
                               .shown = shown,
                               .writeFailed = console.output.failed,
                               .endOfInput = end == LineEnd::endOfInput})) {
    return Unexpected<Halt>{*halt};
  }
  if (pieces.empty()) return Prefix();
  return joined(pieces);
}

}  // namespace vorrandel
