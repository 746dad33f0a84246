#include "answer-rules.h"

#include <array>

namespace vorrandel {

namespace {

using os::Fact;

bool is(Fact fact) { return fact == Fact::yes; }
bool isNot(Fact fact) { return fact == Fact::no; }

// Who gives the answers a row is about.
enum class Typist {
  person,   // a person at a terminal or a console
  program,  // a pipe or a socket
};

// Where a row applies: any of these, joined with |.
enum Where : unsigned {
  prefixShown = 1U << 0U,
  prefixRead = 1U << 1U,
  confirmationShown = 1U << 2U,
  confirmationRead = 1U << 3U,
};

unsigned where(Prompt prompt, Moment moment) {
  if (prompt == Prompt::prefix) {
    return moment == Moment::shown ? prefixShown : prefixRead;
  }
  return moment == Moment::shown ? confirmationShown : confirmationRead;
}

struct Row {
  // In a person's words, as the manual page's items name the rows (.ci/lint
  // checks that it has one for each row, in order); the program itself
  // never shows it.
  // cppcheck-suppress unusedStructMember
  std::string_view situation;
  Typist typist;
  unsigned where;
  bool (*meets)(const Situation&);
  Outcome outcome;
  std::string_view reason;  // for `refuse`
};

constexpr unsigned confirmationAny = confirmationShown | confirmationRead;

// The rule, first row first. The terminal's mode is looked at before the
// first answer is read only in the foreground: a background job sees the
// mode its shell's line editor set, which may have the signals off, and gets
// its own back when it is brought to the foreground.
constexpr std::array rows{
    Row{"The terminal was closed or hung up", Typist::person,
        prefixShown | prefixRead | confirmationAny,
        [](const Situation& s) { return is(s.now.inputHungUp); },
        Outcome::abort, ""},
    Row{"Ctrl+D at the confirmation", Typist::person, confirmationRead,
        [](const Situation& s) { return s.endOfInput; }, Outcome::abort, ""},
    // The input and the output that were there when the prompt was shown
    // both went away without an answer: the connection the dialogue went
    // through closed, as sshd closes both when its client ends on Ctrl+C.
    Row{"The connection closed after the confirmation was shown",
        Typist::program, confirmationRead,
        [](const Situation& s) {
          return is(s.now.inputFromPipeline) && isNot(s.shown.inputHungUp) &&
                 isNot(s.shown.outputGone) && !s.writeFailed && s.endOfInput &&
                 is(s.now.outputGone);
        },
        Outcome::abort, ""},
    Row{"Nothing reads the output any more", Typist::person, confirmationAny,
        [](const Situation& s) { return is(s.now.outputGone); },
        Outcome::refuseUnheard, ""},
    Row{"A write of the dialogue failed", Typist::person, confirmationAny,
        [](const Situation& s) { return s.writeFailed; },
        Outcome::refuseUnheard, ""},
    Row{"The next program of the pipeline has not shown the dialogue yet",
        Typist::person, prefixRead | confirmationRead,
        [](const Situation& s) { return is(s.now.outputUnread); },
        Outcome::refuse,
        "the dialogue waited unread in a pipe; run it without the pipe"},
    // A terminal that never echoed may be a window that echoes itself; where
    // the output goes into a pipeline, a password prompt that began before
    // the program may wait there, and looks the same.
    Row{"Another program turned the echo off, to read a password or the keys",
        Typist::person, prefixRead | confirmationAny,
        [](const Situation& s) {
          return isNot(s.now.echoing) &&
                 (is(s.now.echoedAtStart) || is(s.now.outputIntoPipeline));
        },
        Outcome::refuse,
        "the terminal's echo is off, another program reads it; run it alone"},
    Row{"The program runs in another session than the terminal's",
        Typist::person, prefixShown | confirmationAny,
        [](const Situation& s) { return isNot(s.now.terminalsSession); },
        Outcome::refuse,
        "it runs in another session than the terminal's; run it directly"},
    Row{"The program was started with Ctrl+C ignored", Typist::person,
        prefixShown | confirmationShown,
        [](const Situation& s) { return is(s.now.interruptIgnored); },
        Outcome::refuse,
        "it was started with Ctrl+C ignored; run it directly at the terminal"},
    Row{"The terminal's mode cannot be read", Typist::person, confirmationAny,
        [](const Situation& s) { return isNot(s.now.modeRead); },
        Outcome::refuse,
        "the terminal's mode cannot be read; run it directly at the terminal"},
    Row{"Another program reads the keys one by one", Typist::person,
        confirmationAny,
        [](const Situation& s) { return isNot(s.now.lineMode); },
        Outcome::refuse,
        "another program reads the keys one by one; run it alone"},
    Row{"Ctrl+C sends no interrupt", Typist::person,
        prefixShown | confirmationAny,
        [](const Situation& s) {
          return isNot(s.now.signalsOn) &&
                 (s.prompt == Prompt::confirmation || is(s.now.foreground));
        },
        Outcome::refuse,
        "Ctrl+C sends no interrupt at this terminal; turn it on: stty isig"},
    Row{"Ctrl+C is not the interrupt key", Typist::person,
        prefixShown | confirmationAny,
        [](const Situation& s) {
          return isNot(s.now.interruptIsCtrlC) &&
                 (s.prompt == Prompt::confirmation || is(s.now.foreground));
        },
        Outcome::refuse,
        "Ctrl+C is not this terminal's interrupt key; set it: stty intr ^C"},
    Row{"The program runs outside the terminal's foreground", Typist::person,
        confirmationAny,
        [](const Situation& s) { return isNot(s.now.foreground); },
        Outcome::refuse,
        "it runs outside the terminal's foreground; run it directly"},
};

bool typedBy(Typist typist, const os::Facts& facts) {
  return typist == Typist::person ? is(facts.personTypes)
                                  : isNot(facts.personTypes);
}

}  // namespace

std::optional<Halt> judge(const Situation& situation) {
  const unsigned now = where(situation.prompt, situation.moment);
  for (const Row& row : rows) {
    if ((row.where & now) == 0 || !typedBy(row.typist, situation.now) ||
        !row.meets(situation)) {
      continue;
    }
    const bool heard = !situation.writeFailed && !is(situation.now.outputGone);
    if (row.outcome == Outcome::refuse && !heard) {
      return Halt{Outcome::refuseUnheard};
    }
    return Halt{row.outcome, row.reason};
  }
  return std::nullopt;
}

}  // namespace vorrandel
