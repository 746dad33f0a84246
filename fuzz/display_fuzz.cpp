// Display of names: every byte of the name is either kept in its place or
// replaced by exactly "\x" and two lowercase hex digits of its value, and
// what is shown is valid UTF-8 holding no control character and no
// bidirectional control. Printable ASCII is always kept. The UTF-8 check is
// the C library's decoder, not the program's own.

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cuchar>
#include <cwchar>
#include <string>
#include <string_view>

#include "console-io.h"

namespace {

bool hidesOrReorders(char32_t point) {
  return point < 0x20 || (point >= 0x7f && point <= 0x9f) || point == 0x61c ||
         point == 0x200e || point == 0x200f ||
         (point >= 0x202a && point <= 0x202e) ||
         (point >= 0x2066 && point <= 0x2069) ||
         (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff;
}

// Every character of `text`, decoded by the C library; aborts on a byte
// sequence that is no valid UTF-8 or on a character that must not show.
void checkShowable(std::string_view text) {
  std::mbstate_t state{};
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t point = 0;
    const std::size_t length =
        std::mbrtoc32(&point, text.data() + at, text.size() - at, &state);
    if (length == 0 || length > 4) std::abort();  // invalid, cut, or NUL
    if (hidesOrReorders(point)) std::abort();
    at += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool utf8 = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
  if (!utf8) std::abort();
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string shown = vorrandel::displayed(name);
  constexpr std::string_view hex = "0123456789abcdef";

  std::size_t at = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const std::string escape = {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
    const bool printableAscii = byte >= 0x20 && byte < 0x7f;
    if (at < shown.size() && shown[at] == c) {
      at += 1;
    } else if (!printableAscii && shown.compare(at, 4, escape) == 0) {
      at += 4;
    } else {
      std::abort();  // neither kept nor escaped, or printable ASCII escaped
    }
  }
  if (at != shown.size()) std::abort();
  checkShowable(shown);
  return 0;
}
