#include "display.h"

#include <algorithm>
#include <iterator>

#include "unicode-unknown.h"
#include "utf8.h"

namespace vorrandel {

namespace {

// Characters that would break or hide a line, or reorder what is shown; and
// the backslash, which starts every escape, so that an escape shown always
// stands for an escaped byte.
bool disguises(char32_t point) {
  return point < 0x20 || point == '\\' || (point >= 0x7f && point <= 0x9f) ||
         point == 0x61c || point == 0x200e || point == 0x200f ||
         (point >= 0x202a && point <= 0x202e) ||
         (point >= 0x2066 && point <= 0x2069);
}

// Tags, which spell out a flag after its black flag.
bool isTag(char32_t point) { return point >= 0xe0020 && point <= 0xe007f; }

// Variation selectors, which choose how the character before them looks.
bool isVariationSelector(char32_t point) {
  return (point >= 0x180b && point <= 0x180d) || point == 0x180f ||
         (point >= 0xfe00 && point <= 0xfe0f) ||
         (point >= 0xe0100 && point <= 0xe01ef);
}

// Characters that draw nothing of their own but shape the one before them:
// the joiners of a Persian word or an emoji, the variation selectors, the
// tags of a flag. They draw nothing at all after ASCII, after a blank, after
// an escape or at the start of a name.
bool shapesThePrevious(char32_t point) {
  return point == 0x200c || point == 0x200d || isVariationSelector(point) ||
         isTag(point);
}

// Characters that draw nothing, or only a blank, wherever they stand.
// Together with the bidirectional controls and the characters that shape
// the one before them, these are the characters a font leaves unseen.
bool drawsNothing(char32_t point) {
  return point == 0xad || point == 0x34f || point == 0x115f ||
         point == 0x1160 || point == 0x17b4 || point == 0x17b5 ||
         point == 0x180e || point == 0x200b || point == 0x2028 ||
         point == 0x2029 || (point >= 0x2060 && point <= 0x206f) ||
         point == 0x3164 || point == 0xfeff || point == 0xffa0 ||
         (point >= 0xfff0 && point <= 0xfffb) ||
         (point >= 0x1bca0 && point <= 0x1bca3) ||
         (point >= 0x1d173 && point <= 0x1d17a) ||
         (point >= 0xe0000 && point <= 0xe0fff && !isTag(point) &&
          !isVariationSelector(point));
}

// Code points that a terminal knows no character for: the noncharacters,
// and those that Unicode 14.0, the version Debian 12's C library knows, had
// not assigned. A terminal draws them as it likes, or drops them (tmux and
// screen there drop each one), so that names differing only in one would
// look alike. Surrogates are not among them: strict UTF-8 never holds one.
bool isUnknown(char32_t point) {
  // Below the first of them, U+0378, everything is known: the accented
  // letters of most Latin scripts need no search.
  if (point < std::begin(unicode::unknown)->first) return false;
  const auto* const after = std::upper_bound(
      std::begin(unicode::unknown), std::end(unicode::unknown), point,
      [](char32_t value, const unicode::CodeRange& range) {
        return value < range.first;
      });
  return after != std::begin(unicode::unknown) &&
         point <= std::prev(after)->last;
}

// Blanks: they show as empty space, which cannot be seen at the end of a
// line.
bool isBlank(char32_t point) {
  return point == ' ' || point == 0xa0 || point == 0x1680 ||
         (point >= 0x2000 && point <= 0x200a) || point == 0x202f ||
         point == 0x205f || point == 0x3000 || point == 0x2800;
}

}  // namespace

Judged judgeBeyondAscii(std::string_view name, std::size_t at, bool shapeable) {
  const Utf8Character character = decodeUtf8(name, at);
  // A byte that starts no valid sequence is escaped on its own; so is each
  // byte of an encoded surrogate, which strict UTF-8 never holds.
  if (character.length == 0 || isSurrogate(character.point)) {
    return {.length = std::max<std::size_t>(character.length, 1),
            .hidden = true,
            .blank = false,
            .ascii = false};
  }
  const char32_t point = character.point;
  return {.length = character.length,
          .hidden = disguises(point) || drawsNothing(point) ||
                    (shapesThePrevious(point) && !shapeable) ||
                    isUnknown(point),
          .blank = isBlank(point),
          .ascii = false};
}

std::string displayed(std::string_view name) {
  std::string out;
  showName(
      name, [&out](std::string_view run) { out += run; },
      [&out](unsigned char byte) {
        const auto shown = escape(byte);
        out.append(shown.data(), shown.size());
      });
  return out;
}

}  // namespace vorrandel
