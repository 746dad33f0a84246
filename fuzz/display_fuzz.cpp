// Display of names: no control byte survives, every other byte keeps its
// place, and each control byte becomes exactly "\x" and two lowercase hex
// digits of its value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string shown = vorrandel::displayed(name);
  constexpr std::string_view hex = "0123456789abcdef";

  std::size_t at = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      const std::string escape = {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
      if (shown.compare(at, 4, escape) != 0) std::abort();
      at += 4;
    } else {
      if (at >= shown.size() || shown[at] != c) std::abort();
      at += 1;
    }
  }
  if (at != shown.size()) std::abort();
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) std::abort();
  }
  return 0;
}
