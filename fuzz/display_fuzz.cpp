// Display of names: what is shown decodes back to the name, so no two names
// are shown alike: every "\x" and two lowercase hex digits stands for one
// byte, and every other byte for itself. Printable ASCII other than the
// backslash is always kept, and what is shown is valid UTF-8 holding no
// control character and no bidirectional control. The UTF-8 check is the C
// library's decoder, not the program's own.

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

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // uppercase digits are never written
}

// The bytes that `shown` stands for; aborts where a backslash starts no
// escape, since every backslash shown is one.
std::string decoded(std::string_view shown) {
  std::string bytes;
  for (std::size_t at = 0; at < shown.size(); ++at) {
    if (shown[at] != '\\') {
      bytes += shown[at];
      continue;
    }
    if (shown.size() - at < 4 || shown[at + 1] != 'x') std::abort();
    const int high = hexValue(shown[at + 2]);
    const int low = hexValue(shown[at + 3]);
    if (high < 0 || low < 0) std::abort();
    bytes += static_cast<char>(high * 16 + low);
    at += 3;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static const bool utf8 = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
  if (!utf8) std::abort();
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string shown = vorrandel::displayed(name);

  if (decoded(shown) != name) std::abort();
  // Byte by byte: each kept in its place or replaced by its own escape,
  // printable ASCII kept but for the backslash, which is always escaped.
  constexpr std::string_view hex = "0123456789abcdef";
  std::size_t at = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const std::string escape = {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
    const bool printableAscii = byte >= 0x20 && byte < 0x7f && c != '\\';
    if (c != '\\' && at < shown.size() && shown[at] == c) {
      at += 1;
    } else if (!printableAscii && shown.compare(at, 4, escape) == 0) {
      at += 4;
    } else {
      std::abort();  // neither kept nor escaped, or escaped without need
    }
  }
  if (at != shown.size()) std::abort();
  checkShowable(shown);
  return 0;
}
