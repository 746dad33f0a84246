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

// The failure lines, each the last line of a run that fails, with its line
// feed. Names and paths are given as the run shows them (escaped as in the
// preview), and REASON in the system's words.

// "rename OLD NEW: REASON": renaming `oldName` to `newName` failed.
inline std::string renameFailed(const std::string& oldName,
                                const std::string& newName,
                                const std::string& reason) {
  return "rename " + oldName + " " + newName + ": " + reason + "\n";
}

// "open PATH: REASON": the working directory `path` could not be opened.
inline std::string openFailed(const std::string& path,
                              const std::string& reason) {
  return "open " + path + ": " + reason + "\n";
}

// "FindNextFile PATH: REASON": reading the working directory `path` failed.
inline std::string readFailed(const std::string& path,
                              const std::string& reason) {
  return "FindNextFile " + path + ": " + reason + "\n";
}

// Why an answer was refused, the REASON of "confirm: REASON": one for each
// thing the program can see that keeps an answer from counting.
namespace refusal {
inline const std::string unread =
    "the dialogue waited unread in a pipe; run it without the pipe";
inline const std::string echoOff =
    "the terminal's echo is off, another program reads it; run it alone";
inline const std::string otherSession =
    "it runs in another session than the terminal's; run it directly";
inline const std::string interruptIgnored =
    "it was started with Ctrl+C ignored; run it directly at the terminal";
inline const std::string modeUnread =
    "the terminal's mode cannot be read; run it directly at the terminal";
inline const std::string keysOneByOne =
    "another program reads the keys one by one; run it alone";
inline const std::string noSignals =
    "Ctrl+C sends no interrupt at this terminal; turn it on: stty isig";
inline const std::string otherInterruptKey =
    "Ctrl+C is not this terminal's interrupt key; set it: stty intr ^C";
inline const std::string background =
    "it runs outside the terminal's foreground; run it directly";
}  // namespace refusal

// "confirm: REASON": the answer typed at a terminal was not taken, since
// the person may not have seen the dialogue or could not have aborted.
inline std::string confirmRefused(const std::string& reason) {
  return "confirm: " + reason + "\n";
}

// "REASON": the working directory could not be obtained, or memory ran out.
inline std::string reasonAlone(const std::string& reason) {
  return reason + "\n";
}

}  // namespace expected
