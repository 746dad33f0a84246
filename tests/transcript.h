#pragma once

// The texts a run writes, built the way a reader of the transcript sees them.

#include <string>
#include <vector>

namespace expected {

inline const std::string rule(74, '_');

inline const std::string greeting =
    "Vorrandel v1 (23-04-2020)\n" + rule + "\n\n" +
    "Write this in front of all folder names (space a-z A-Z 0-9 _ - "
    "allowed): \n";

inline const std::string confirmation =
    "You can not undo this! To abort, press CTRL+C or close this window.\n\n"
    "Press ENTER to confirm...\n";

inline std::string preview(const std::vector<std::string>& lines) {
  std::string block = "\nThey will be named like this:\n" + rule + "\n\n";
  for (const std::string& line : lines) block += line + "\n";
  return block + rule + "\n\n";
}

// The whole output of a run whose preview shows `lines`, up to the renames.
inline std::string upToRenames(const std::vector<std::string>& lines) {
  return greeting + preview(lines) + confirmation;
}

}  // namespace expected
