#pragma once

// What the stages of a run hand on: the prefix the first stage reads, the
// folder list the second makes, the failure that the listing or a rename
// may end in, and the halt that a prompt may end in. Besides these the stages
// share only the console they talk through and the OS layer's types, and none
// of them includes another.

#include <string>
#include <string_view>
#include <vector>

#include "os.h"

namespace vorrandel {

// The rule line under the banner and around the preview: 74 underscores.
inline constexpr std::string_view ruleLine =
    "_________________________________________________________________________"
    "_";

// The cleaned prefix: only ASCII letters, digits, hyphen, underscore, space,
// all of which show as they are.
using Prefix = std::string;

// The names of the folders directly inside the working directory, in
// ascending byte order. Made once per run and only read afterwards.
using FolderList = std::vector<std::string>;

// A failure, as data: the failed call, and the names it was given. It
// becomes its line only where the run reports it.
struct Failure {
  os::Error error;
  // The directory, for a failure of the listing.
  std::string path{};
  // For a failure of a rename: the folder, and the prefix that its new name
  // starts with. Views of the run's own prefix and folder list.
  std::string_view name{};
  std::string_view prefix{};
};

// How a run ends at a prompt instead of going on.
enum class Halt {
  aborted,         // the end of input or a hang-up where a person types:
                   // status 2, nothing more written
  refused,         // what was read may not be the person's answer to what
                   // they saw, or they could not have aborted: status 1,
                   // and a line that says so ("confirm: REASON")
  refusedUnheard,  // the same, where no line could reach them (standard
                   // output has no reader, or a write of the dialogue
                   // failed): status 1, nothing more written
};

// The refusal of an answer, said where a line may still reach the person:
// `heard` when standard output has a reader and no write of the dialogue
// failed.
inline Halt refusal(bool heard) {
  return heard ? Halt::refused : Halt::refusedUnheard;
}

}  // namespace vorrandel
