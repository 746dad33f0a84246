// Prefix cleaning, against oracles of another make than the code. Piped, the
// result is a plain byte filter of the input. Typed at a terminal, it is the
// same filter after std::regex has taken out the escape sequences of keys:
// ESC "[" with its parameter and intermediate bytes and its final byte
// (a sequence that ends early goes as far as it came), and ESC "O" with
// the one byte after it, never a line end or another ESC. Both hold however
// the input is cut into pieces, as reads cut it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "prefix-entry.h"

namespace {

bool allowed(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ' ';
}

std::string filtered(std::string_view input) {
  std::string kept;
  for (const char c : input) {
    if (allowed(static_cast<unsigned char>(c))) kept += c;
  }
  return kept;
}

std::string withoutKeySequences(const std::string& input) {
  static const std::regex keys(
      "\\x1b\\[[\\x20-\\x3f]*[\\x40-\\x7e]?|\\x1bO[^\\r\\n\\x1b]?");
  return std::regex_replace(input, keys, "");
}

// `input` in pieces cut where its own bytes say, each handed to `append`.
template <typename Append>
void inPieces(std::string_view input, Append append) {
  while (!input.empty()) {
    const std::size_t cut =
        1 + static_cast<unsigned char>(input.front()) % input.size();
    append(input.substr(0, cut));
    input.remove_prefix(cut);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  vorrandel::Prefix piped;
  inPieces(input, [&piped](std::string_view piece) {
    vorrandel::appendCleaned(piped, piece);
  });
  if (piped != filtered(input)) std::abort();

  vorrandel::Prefix typed;
  vorrandel::KeyState state = vorrandel::KeyState::text;
  inPieces(input, [&typed, &state](std::string_view piece) {
    vorrandel::appendTypedCleaned(typed, state, piece);
  });
  if (typed != filtered(withoutKeySequences(input))) std::abort();
  return 0;
}
