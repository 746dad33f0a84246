#pragma once

// The parts of the Windows system layer that are plain computation: names
// between the system's UTF-16 and the program's UTF-8, and the rule that
// tells folders from links in a directory listing. They use nothing of
// Windows, so they are built and tested on every platform.

#include <cstdint>
#include <string>
#include <string_view>

namespace vorrandel::os {

// UTF-16 as UTF-8. A surrogate that is not part of a pair (Windows names
// may hold one) becomes the three-byte form of its own value, so that every
// UTF-16 text, valid or not, has exactly one such form and comes back
// unchanged through utf8ToWide.
std::string wideToUtf8(std::u16string_view wide);

// UTF-8 as UTF-16, accepting the three-byte forms of surrogates that
// wideToUtf8 makes. Every byte that does not belong to such a sequence
// becomes U+FFFD.
std::u16string utf8ToWide(std::string_view bytes);

// Whether a listed entry with these attributes and this reparse tag is a
// folder: a directory that is not a symbolic link or a junction.
bool isFolderEntry(std::uint32_t attributes, std::uint32_t reparseTag);

}  // namespace vorrandel::os
