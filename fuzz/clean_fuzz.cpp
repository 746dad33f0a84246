// Prefix cleaning: the result holds only the 65 allowed bytes and equals a
// plain byte filter of the input, however the input is split into pieces.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console.h"

namespace {

bool allowed(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ' ';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string filtered;
  for (const char c : input) {
    if (allowed(static_cast<unsigned char>(c))) filtered += c;
  }

  const vorrandel::Prefix whole = vorrandel::cleanPrefix(input);
  if (whole != filtered) std::abort();

  // The same bytes in pieces, cut where the input's own bytes say.
  vorrandel::Prefix pieces;
  std::string_view rest = input;
  while (!rest.empty()) {
    const std::size_t cut =
        1 + static_cast<unsigned char>(rest.front()) % rest.size();
    vorrandel::appendCleaned(pieces, rest.substr(0, cut));
    rest.remove_prefix(cut);
  }
  if (pieces != filtered) std::abort();
  return 0;
}
