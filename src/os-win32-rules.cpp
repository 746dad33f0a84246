#include "os-win32-rules.h"

namespace vorrandel::os {

namespace {

constexpr char16_t replacement = 0xfffd;

bool isHighSurrogate(char32_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }
bool isContinuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

void appendUtf8(std::string& bytes, char32_t point) {
  const auto byte = [&bytes](char32_t value) {
    bytes += static_cast<char>(static_cast<unsigned char>(value));
  };
  if (point < 0x80) {
    byte(point);
  } else if (point < 0x800) {
    byte(0xc0 | (point >> 6));
    byte(0x80 | (point & 0x3f));
  } else if (point < 0x10000) {
    byte(0xe0 | (point >> 12));
    byte(0x80 | ((point >> 6) & 0x3f));
    byte(0x80 | (point & 0x3f));
  } else {
    byte(0xf0 | (point >> 18));
    byte(0x80 | ((point >> 12) & 0x3f));
    byte(0x80 | ((point >> 6) & 0x3f));
    byte(0x80 | (point & 0x3f));
  }
}

void appendUtf16(std::u16string& wide, char32_t point) {
  if (point < 0x10000) {
    wide += static_cast<char16_t>(point);
  } else {
    wide += static_cast<char16_t>(0xd800 + ((point - 0x10000) >> 10));
    wide += static_cast<char16_t>(0xdc00 + ((point - 0x10000) & 0x3ff));
  }
}

struct Decoded {
  char32_t point;
  std::size_t length;  // 0: no valid sequence starts here
};

// The code point whose sequence starts at `at`. Overlong forms, values past
// U+10FFFF and cut sequences are not valid; surrogate values are.
Decoded decodeAt(std::string_view bytes, std::size_t at) {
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
  if (bytes.size() - at < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[at + i]);
    if (!isContinuation(next)) return {0, 0};
    point = (point << 6) | (next & 0x3fu);
  }
  if (point < smallest || point > 0x10ffff) return {0, 0};
  return {point, length};
}

}  // namespace

std::string wideToUtf8(std::u16string_view wide) {
  std::string bytes;
  bytes.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t point = wide[i];
    if (isHighSurrogate(point) && i + 1 < wide.size() &&
        isLowSurrogate(wide[i + 1])) {
      point = 0x10000 + ((point - 0xd800) << 10) + (wide[i + 1] - 0xdc00u);
      ++i;
    }
    appendUtf8(bytes, point);
  }
  return bytes;
}

std::u16string utf8ToWide(std::string_view bytes) {
  std::u16string wide;
  wide.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Decoded decoded = decodeAt(bytes, at);
    if (decoded.length == 0) {
      wide += replacement;
      ++at;
    } else {
      appendUtf16(wide, decoded.point);
      at += decoded.length;
    }
  }
  return wide;
}

bool isFolderEntry(std::uint32_t attributes, std::uint32_t reparseTag) {
  constexpr std::uint32_t directory = 0x10;      // FILE_ATTRIBUTE_DIRECTORY
  constexpr std::uint32_t reparsePoint = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT
  constexpr std::uint32_t symbolicLink = 0xa000000c;  // IO_REPARSE_TAG_SYMLINK
  constexpr std::uint32_t mountPoint =
      0xa0000003;  // IO_REPARSE_TAG_MOUNT_POINT
  if ((attributes & directory) == 0) return false;
  if ((attributes & reparsePoint) == 0) return true;
  // Any other reparse point (deduplicated, cloud-backed, ...) is a directory
  // of its own and counts by its directory mark. Tag 0 is reserved and marks
  // no real reparse point; Wine reports its symbolic links that way.
  return reparseTag != symbolicLink && reparseTag != mountPoint &&
         reparseTag != 0;
}

}  // namespace vorrandel::os
