#pragma once

// What the stages of a run hand on: the prefix the first stage reads, the
// folder list the second makes, and the failure that the listing or a rename
// may end in. Besides these the stages share only the console they talk
// through, the rule of whose answer counts (answer-rules.h) and the OS
// layer's types, and none of them includes another.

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

}  // namespace vorrandel
