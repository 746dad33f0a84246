#pragma once

// Reading UTF-8 one character at a time.

#include <cstddef>
#include <string_view>

namespace vorrandel {

struct Utf8Character {
  char32_t point;
  std::size_t length;  // 0: no valid sequence starts here
};

// The code point whose sequence starts at `at` in `bytes`, and the bytes it
// spans. Overlong forms, values past U+10FFFF and cut sequences are not
// valid. Surrogate values are, as the form in which Windows names that are
// not valid UTF-16 travel; callers that want strict UTF-8 refuse them.
Utf8Character decodeUtf8(std::string_view bytes, std::size_t at);

// Whether `unit` is the first or the second half of a UTF-16 surrogate
// pair.
constexpr bool isHighSurrogate(char32_t unit) {
  return unit >= 0xd800 && unit <= 0xdbff;
}
constexpr bool isLowSurrogate(char32_t unit) {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

// Whether `point` is a UTF-16 surrogate value, which strict UTF-8 never
// holds.
constexpr bool isSurrogate(char32_t point) {
  return isHighSurrogate(point) || isLowSurrogate(point);
}

}  // namespace vorrandel
