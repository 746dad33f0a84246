#pragma once

// How a name is shown on the console: which of its bytes stand as they are,
// and which are escaped so that no name can break, hide or disguise a line.

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace vorrandel {

// `name` as it is written to the console. These bytes become a backslash,
// "x" and two lowercase hex digits, one escape per byte: control characters
// (C0, DEL and C1), the bidirectional controls that reorder what a terminal
// shows, every byte that is not part of a valid UTF-8 sequence, and the
// backslash itself, so that no escape shown can be a name's own text; the
// code points that Unicode (15.0) assigns no character to, unassigned ones
// and noncharacters, which a terminal may draw as nothing; the characters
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
// a character assigned after Unicode 15.0 or one the terminal's font lacks
// (each shown as it is), or a line that wraps at the terminal's edge.
// Every other byte stays as it is.
std::string displayed(std::string_view name);

// Walks `name` as `displayed` shows it, handing each run of bytes shown as
// they are to `plain` and each byte to be escaped to `escaped`, in order.
void showName(std::string_view name,
              const std::function<void(std::string_view)>& plain,
              const std::function<void(unsigned char)>& escaped);

// The escape that shows `byte`: a backslash, "x" and two lowercase hex
// digits.
std::array<char, 4> escape(unsigned char byte);

}  // namespace vorrandel
