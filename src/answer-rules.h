#pragma once

// Whose answer counts: the one rule that decides, at each prompt, whether
// what is read there is the answer of a person who sees the dialogue and can
// abort it, or how the run ends instead. Pure: it judges facts that the OS
// layer reports (os::Facts) and changes nothing. The rule itself is the table
// in answer-rules.cpp, one row per situation.

#include <optional>
#include <string_view>

#include "os.h"

namespace vorrandel {

// The two prompts of a run.
enum class Prompt {
  prefix,        // the first one, for the text to put in front
  confirmation,  // the one that waits for ENTER
};

// When a prompt's answer is judged.
enum class Moment {
  shown,  // the prompt has just been written out; nothing is read yet
  read,   // a line, or the end of the input, has just been read at it
};

// What an answer meets, at one moment of one prompt.
struct Situation {
  Prompt prompt = Prompt::prefix;
  Moment moment = Moment::shown;
  // What the system shows now.
  os::Facts now{};
  // What it showed when this prompt was shown; at that moment, `now`.
  os::Facts shown{};
  // Whether a write of the dialogue has failed so far.
  bool writeFailed = false;
  // Whether what was read ended with the input rather than with ENTER.
  bool endOfInput = false;
};

// How a run ends instead of taking what is read.
enum class Outcome {
  abort,          // as the abort keys end it: status 2, nothing more written
  refuse,         // status 1, with the line "confirm: REASON"
  refuseUnheard,  // status 1, nothing more written: no line can reach anyone
};

struct Halt {
  Outcome outcome = Outcome::abort;
  // For `refuse`: what was seen and what to do, in ASCII, short enough that
  // "confirm: " and it fit in 80 columns.
  std::string_view reason{};
};

// The first row of the rule that `situation` meets, or nothing when the
// answer counts and the run goes on. A fact that is not known meets no row.
// A refusal is `refuseUnheard` wherever no line can reach the person:
// standard output is gone, or a write of the dialogue failed.
[[nodiscard]] std::optional<Halt> judge(const Situation& situation);

}  // namespace vorrandel
