// Display of names: what is shown decodes back to the name, so no two names
// are shown alike: every "\x" and two lowercase hex digits stands for one
// byte, and every other byte for itself. Printable ASCII other than the
// backslash is always kept, but for the spaces at the end. What is shown is
// valid UTF-8 holding no control character, no bidirectional control, no
// character that draws nothing, no joiner, variation selector or tag with
// nothing before it to shape, no noncharacter, and no blank at the end.
// The UTF-8 check is the C library's decoder, not the program's own; the
// characters are told by tables of their own, and the noncharacters by
// their rule (U+FDD0 to U+FDEF, and the last two code points of every
// plane). No character shown is one the C library knows nothing of
// (wcwidth gives -1), as a terminal drops those: the C library's table is
// independent of the program's. Debian 12's knows Unicode 14.0, as the
// program does, so there this finds any character of a later version
// shown; a C library of a later version tells less, never wrongly.

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cuchar>
#include <cwchar>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "display.h"

namespace {

bool hidesOrReorders(char32_t point) {
  return point < 0x20 || (point >= 0x7f && point <= 0x9f) || point == 0x61c ||
         point == 0x200e || point == 0x200f ||
         (point >= 0x202a && point <= 0x202e) ||
         (point >= 0x2066 && point <= 0x2069) ||
         (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff;
}

struct Range {
  char32_t first;
  char32_t last;
};

// The 66 code points that Unicode keeps from ever being characters.
bool isNoncharacter(char32_t point) {
  return (point >= 0xfdd0 && point <= 0xfdef) || (point & 0xfffe) == 0xfffe;
}

// Characters that draw nothing wherever they stand.
constexpr Range invisible[] = {
    {0xad, 0xad},       {0x34f, 0x34f},     {0x115f, 0x1160},
    {0x17b4, 0x17b5},   {0x180e, 0x180e},   {0x200b, 0x200b},
    {0x2028, 0x2029},   {0x2060, 0x206f},   {0x3164, 0x3164},
    {0xfeff, 0xfeff},   {0xffa0, 0xffa0},   {0xfff0, 0xfffb},
    {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0000, 0xe001f},
    {0xe0080, 0xe00ff}, {0xe01f0, 0xe0fff},
};

// Joiners, variation selectors and tags: drawn only as part of what they
// follow.
constexpr Range shaping[] = {
    {0x180b, 0x180d}, {0x180f, 0x180f},   {0x200c, 0x200d},
    {0xfe00, 0xfe0f}, {0xe0020, 0xe007f}, {0xe0100, 0xe01ef},
};

// Blanks, which draw nothing at the end of a line.
constexpr Range blanks[] = {
    {0x20, 0x20},     {0xa0, 0xa0},     {0x1680, 0x1680}, {0x2000, 0x200a},
    {0x202f, 0x202f}, {0x205f, 0x205f}, {0x2800, 0x2800}, {0x3000, 0x3000},
};

template <std::size_t N>
bool isIn(const Range (&ranges)[N], char32_t point) {
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [point](const Range& range) {
                       return point >= range.first && point <= range.last;
                     });
}

// The characters of `text`, decoded by the C library; aborts on a byte
// sequence that is no valid UTF-8.
std::vector<char32_t> characters(std::string_view text) {
  std::vector<char32_t> points;
  std::mbstate_t state{};
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t point = 0;
    const std::size_t length =
        std::mbrtoc32(&point, text.data() + at, text.size() - at, &state);
    if (length == 0 || length > 4) std::abort();  // invalid, cut, or NUL
    points.push_back(point);
    at += length;
  }
  return points;
}

// Aborts on a character of `text` that must not show.
void checkShowable(std::string_view text) {
  const std::vector<char32_t> points = characters(text);
  char32_t before = 0;  // none, at the start
  for (const char32_t point : points) {
    if (hidesOrReorders(point) || isIn(invisible, point) ||
        isNoncharacter(point) || wcwidth(static_cast<wchar_t>(point)) < 0) {
      std::abort();
    }
    const bool shapeable = before >= 0x80 && !isIn(blanks, before);
    if (isIn(shaping, point) && !shapeable) std::abort();
    before = point;
  }
  if (!points.empty() && isIn(blanks, points.back())) std::abort();
}

// Where the blanks at the end of `name` begin: past its last character
// that is no blank, or that is no valid UTF-8.
std::size_t trailingBlanks(std::string_view name) {
  std::size_t start = 0;
  std::mbstate_t state{};
  std::size_t at = 0;
  while (at < name.size()) {
    char32_t point = 0;
    std::size_t length =
        std::mbrtoc32(&point, name.data() + at, name.size() - at, &state);
    if (length == 0 || length > 4) {
      state = {};
      length = 1;
      point = 0;
    }
    at += length;
    if (!isIn(blanks, point)) start = at;
  }
  return start;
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
  // printable ASCII kept but for the backslash, which is always escaped, and
  // the spaces at the end.
  constexpr std::string_view hex = "0123456789abcdef";
  const std::size_t blanksAtEnd = trailingBlanks(name);
  std::size_t at = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const auto byte = static_cast<unsigned char>(c);
    const std::string escape = {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
    const bool trailingSpace = c == ' ' && i >= blanksAtEnd;
    const bool printableAscii =
        byte >= 0x20 && byte < 0x7f && c != '\\' && !trailingSpace;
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
