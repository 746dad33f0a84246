/*
 * Decodes one UTF-8 sequence at a time: the lead byte sets the length and the smallest value that
 * length may carry, and whatever breaks the form comes back as length 0.
 */
#include "utf8.h"

namespace vorrandel {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

}  // namespace

Utf8Character decodeUtf8(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t point = 0;
  char32_t smallest = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    point = lead & 0x1fu;
    smallest = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    point = lead & 0x0fu;
    smallest = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    point = lead & 0x07u;
    smallest = 0x10000;
  } else {
    return {0, 0};
  }
  // Subtracting cannot overflow, as `at` must lie inside `bytes`: the lead byte is read unchecked.
  if (bytes.size() - at < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if (!isContinuation(next)) return {0, 0};
    point = (point << 6) | (next & 0x3fu);
  }
  // E0 80 80 gathers to 0, below 0x800, so it is overlong; F4 90 80 80 gives 0x110000.
  if (point < smallest || point > 0x10ffff) return {0, 0};
  return {point, length};
}

}  // namespace vorrandel
