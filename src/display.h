#pragma once

// How a name is shown on the console: which of its bytes stand as they are,
// and which are escaped so that no name can break, hide or disguise a line.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vorrandel {

// `name` as it is written to the console. These bytes become a backslash,
// "x" and two lowercase hex digits, one escape per byte: control characters
// (C0, DEL and C1), the bidirectional controls that reorder what a terminal
// shows, every byte that is not part of a valid UTF-8 sequence, and the
// backslash itself, so that no escape shown can be a name's own text; the
// code points that a terminal knows no character for, which it may draw as
// nothing or drop: the noncharacters and those that Unicode 14.0 (the
// version Debian 12's C library knows) had not assigned, so that the
// characters added since, such as Unicode 15.0's, are escaped; the characters
// that draw nothing (soft hyphen, zero-width space, word joiner, byte order
// mark, Hangul fillers and the rest of the default-ignorable set); the
// joiners U+200C and U+200D, the variation selectors and the tags where
// they do not follow a character shown as it is that is neither ASCII nor
// a blank, so that those of a Persian word, an emoji or a flag stay; and
// the blanks at the end of a name (space, no-break spaces, the typographic
// spaces, U+3000 and the braille blank). So no line can be forged, hidden
// or reordered. Names can still look alike through letters of different
// scripts that look the same, composed and decomposed accents, a joiner,
// selector or tag after a character outside ASCII shown as it is (a letter,
// an emoji, another joiner or selector) where the font draws it as nothing,
// a character of Unicode 14.0 or earlier that the terminal or its font
// lacks (shown as it is), or a line that wraps at the terminal's edge.
// Every other byte stays as it is.
std::string displayed(std::string_view name);

// How one character of a name is shown.
struct Judged {
  std::size_t length;  // its bytes, or 1 for a byte that starts no character
  bool hidden;         // escaped, byte by byte
  bool blank;
  bool ascii;
};

// How the ASCII character `byte` is shown.
constexpr Judged judgeAscii(unsigned char byte) {
  return {.length = 1,
          .hidden = byte < 0x20 || byte == '\\' || byte == 0x7f,
          .blank = byte == ' ',
          .ascii = true};
}

// How the character at `at` in `name`, which is no ASCII, is shown, where
// `shapeable` tells whether the character before it is one that a joiner,
// a selector or a tag may shape.
Judged judgeBeyondAscii(std::string_view name, std::size_t at, bool shapeable);

// Walks `name` as `displayed` shows it, handing each run of bytes shown as
// they are to `plain` and each byte to be escaped to `escaped`, in order.
// Inline, since it runs for every name of a preview; only characters
// beyond ASCII are judged out of line.
template <typename Plain, typename Escaped>
void showName(std::string_view name, Plain plain, Escaped escaped) {
  const auto escapeBytes = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      escaped(static_cast<unsigned char>(name[i]));
    }
  };
  std::size_t runStart = 0;
  // Where the blanks that end the run so far begin, if it ends in any.
  std::size_t blanks = std::string_view::npos;
  // Whether the character before is shown as it is, is not ASCII and is no
  // blank: one that a joiner, a selector or a tag may shape.
  bool shapeable = false;
  std::size_t at = 0;
  while (at < name.size()) {
    // ASCII, most of most names, needs no decoding.
    const auto byte = static_cast<unsigned char>(name[at]);
    const Judged character =
        byte < 0x80 ? judgeAscii(byte) : judgeBeyondAscii(name, at, shapeable);
    if (character.hidden) {
      plain(name.substr(runStart, at - runStart));
      escapeBytes(at, at + character.length);
      runStart = at + character.length;
      blanks = std::string_view::npos;
      shapeable = false;
    } else {
      if (!character.blank) {
        blanks = std::string_view::npos;
      } else if (blanks == std::string_view::npos) {
        blanks = at;
      }
      shapeable = !character.ascii && !character.blank;
    }
    at += character.length;
  }
  // Blanks at the end would show as nothing.
  const std::size_t shownEnd =
      blanks == std::string_view::npos ? name.size() : blanks;
  plain(name.substr(runStart, shownEnd - runStart));
  escapeBytes(shownEnd, name.size());
}

// The escape that shows `byte`: a backslash, "x" and two lowercase hex
// digits.
constexpr std::array<char, 4> escape(unsigned char byte) {
  constexpr std::string_view hex = "0123456789abcdef";
  return {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
}

}  // namespace vorrandel
