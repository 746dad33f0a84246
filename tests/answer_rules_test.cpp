// The rule of whose answer counts, over facts: for each situation, facts
// that meet it and their nearest neighbours that do not, at each prompt and
// moment where it matters.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "answer-rules.h"
#include "transcript.h"

namespace {

using vorrandel::Halt;
using vorrandel::judge;
using vorrandel::Moment;
using vorrandel::Outcome;
using vorrandel::Prompt;
using vorrandel::Situation;
using vorrandel::os::Fact;
using vorrandel::os::Facts;
namespace refusal = expected::refusal;

// Short names keep the rows of facts below readable; the third value, `Fact::unknown`, is spelled
// out in the row that needs it.
constexpr Fact yes = Fact::yes;
constexpr Fact no = Fact::no;

// A person at a plain terminal, the program in its foreground: every answer
// counts.
constexpr Facts atTerminal{.personTypes = yes,
                           .inputHungUp = no,
                           .inputFromPipeline = no,
                           .outputGone = no,
                           .outputIntoPipeline = no,
                           .outputUnread = no,
                           .modeRead = yes,
                           .echoing = yes,
                           .echoedAtStart = yes,
                           .lineMode = yes,
                           .signalsOn = yes,
                           .interruptIsCtrlC = yes,
                           .foreground = yes,
                           .terminalsSession = yes,
                           .interruptIgnored = no};

// Answers piped in by another program, the dialogue piped on.
constexpr Facts piped{.personTypes = no,
                      .inputHungUp = no,
                      .inputFromPipeline = yes,
                      .outputGone = no,
                      .outputIntoPipeline = yes,
                      .outputUnread = no,
                      .interruptIgnored = no};

// A Windows console, where nothing more is known.
constexpr Facts atConsole{.personTypes = yes};

constexpr Prompt prefix = Prompt::prefix;
constexpr Prompt confirmation = Prompt::confirmation;
// Alone, `shown` is the moment a row is judged at; as a member of Situation it is the facts taken
// when the prompt came out. judged uses both in one line.
constexpr Moment shown = Moment::shown;
constexpr Moment read = Moment::read;

// What a run does with an answer: it counts, or the run aborts, or it is
// refused with a reason, or refused where no line can reach the person.
struct Verdict {
  // Empty when the answer counts, which is how judged records that judge returned no halt.
  std::optional<Outcome> outcome;
  // Compared for every outcome, not just for a refusal: `aborts` and `unheard` leave it empty, so
  // a halt of those kinds that carried a reason would fail its row.
  std::string reason{};
  bool operator==(const Verdict&) const = default;
};
const Verdict counts{};
const Verdict aborts{Outcome::abort};
const Verdict unheard{Outcome::refuseUnheard};
// The whole text is compared, so a reworded reason fails its rows until the expected text is
// changed to match.
Verdict refused(const std::string& reason) { return {Outcome::refuse, reason}; }

// GoogleTest finds this operator through the type's namespace and uses it to print both sides of a
// failed EXPECT_EQ; without it a verdict would be printed as raw bytes.
std::ostream& operator<<(std::ostream& out, const Verdict& verdict) {
  // Has to come first: the switch dereferences `outcome`, which is empty here.
  if (!verdict.outcome) return out << "counts";
  switch (*verdict.outcome) {
    case Outcome::abort:
      return out << "aborts";
    case Outcome::refuse:
      return out << "refused: " << verdict.reason;
    case Outcome::refuseUnheard:
      return out << "refused unheard";
  }
  // Reached for a value that none of the cases names. With no default label, a compiler can warn
  // when the switch omits an enumerator.
  return out;
}

// One row of the table: starting facts, the change that makes the situation, and the verdict
// expected. `what` may repeat between rows, since the failure message adds the prompt and the
// moment.
struct Case {
  const char* what;
  Prompt prompt;
  Moment moment;
  // Used for both `now` and `shown` before the change is applied, so a row states only what
  // departs from it.
  Facts base;
  // What differs from `base`: now, when the prompt was shown (for a line
  // read), and in what the run knows itself.
  void (*change)(Situation&);
  Verdict verdict;
};

// For rows that judge their base facts as they are. `change` is a plain function pointer called
// without a null check, so a row cannot leave it out; for the same reason its lambdas capture
// nothing.
void same(Situation& /*s*/) {}

// Builds the situation a row describes, asks judge, and turns the answer into a Verdict that can
// be compared and printed.
Verdict judged(const Case& c) {
  Situation situation{
      .prompt = c.prompt, .moment = c.moment, .now = c.base, .shown = c.base};
  c.change(situation);
  // A prompt just shown has one reading of the facts, which readPrefix and confirm pass as both
  // `now` and `shown`. Copying after the change keeps the two equal: a row that sets
  // `now.outputGone` gets it in `shown` as well. For a line read, `shown` keeps the base facts
  // unless the row changes them itself, which is how a row tells a loss before the prompt from one
  // after it.
  if (c.moment == shown) situation.shown = situation.now;
  const std::optional<Halt> halt = judge(situation);
  if (!halt) return counts;
  return {halt->outcome, std::string(halt->reason)};
}

// Rows are grouped by situation. Neighbours differ in a fact, the prompt or the moment, to pin
// where a rule starts and stops; rows that meet two situations at once pin which of them decides.
TEST(Judge, DecidesEachSituationWhereItApplies) {
  // Local to the test, so it is built when the test runs, after the verdicts and the reason
  // strings at namespace scope have been constructed.
  const Case cases[] = {
      // A plain terminal, a pipe and a console: every answer counts.
      {"terminal", prefix, shown, atTerminal, same, counts},
      {"terminal", prefix, read, atTerminal, same, counts},
      {"terminal", confirmation, shown, atTerminal, same, counts},
      {"terminal", confirmation, read, atTerminal, same, counts},
      {"piped, the input ended", prefix, read, piped,
       [](Situation& s) { s.endOfInput = true; }, counts},
      {"piped", confirmation, shown, piped, same, counts},
      {"console", prefix, shown, atConsole, same, counts},
      {"console", confirmation, read, atConsole, same, counts},

      {"hung up", confirmation, shown, atTerminal,
       [](Situation& s) { s.now.inputHungUp = yes; }, aborts},
      {"hung up", confirmation, read, atTerminal,
       [](Situation& s) {
         s.now.inputHungUp = yes;
         s.endOfInput = true;
       },
       aborts},
      {"hung up, at the prefix", prefix, read, atTerminal,
       [](Situation& s) {
         // The end of input alone counts at the prefix, as the Ctrl+D row there shows, so it is
         // the hangup that makes this an abort.
         s.now.inputHungUp = yes;
         s.endOfInput = true;
       },
       aborts},
      // A terminal that hung up no longer tells its session.
      {"hung up, just shown", prefix, shown, atTerminal,
       [](Situation& s) {
         // The hangup has to win over the session: without it, the "another session" row at this
         // prompt and moment is a refusal with a reason.
         s.now.inputHungUp = yes;
         s.now.terminalsSession = no;
       },
       aborts},
      {"hung up, piped", confirmation, shown, piped,
       [](Situation& s) { s.now.inputHungUp = yes; }, counts},
      {"hung up and the echo off", confirmation, read, atTerminal,
       [](Situation& s) {
         // Echo off alone would be refused with a reason at this point; together with a hangup the
         // run aborts instead.
         s.now.inputHungUp = yes;
         s.now.echoing = no;
       },
       aborts},

      {"Ctrl+D", confirmation, read, atTerminal,
       [](Situation& s) { s.endOfInput = true; }, aborts},
      {"Ctrl+D at the prefix", prefix, read, atTerminal,
       [](Situation& s) { s.endOfInput = true; }, counts},
      {"Ctrl+Z at a console", confirmation, read, atConsole,
       [](Situation& s) { s.endOfInput = true; }, aborts},

      // The connection closed: input and output both open when the prompt
      // was shown, then the input ended without a line, the output gone.
      {"connection closed", confirmation, read, piped,
       [](Situation& s) {
         // `shown` keeps the base facts, so both ends were open at the prompt and the output went
         // while the run waited. The rows that follow take away one condition or another, and
         // there the answer counts.
         s.now.outputGone = yes;
         s.endOfInput = true;
       },
       aborts},
      {"connection closed, a line read", confirmation, read, piped,
       [](Situation& s) { s.now.outputGone = yes; }, counts},
      {"connection closed at the prefix", prefix, read, piped,
       [](Situation& s) {
         s.now.outputGone = yes;
         s.endOfInput = true;
       },
       counts},
      {"input ended before the prompt", confirmation, read, piped,
       [](Situation& s) {
         // Set by hand, because judged copies `now` into `shown` only for a prompt just shown.
         // Input that had hung up before the question was not cut off by a connection closing on
         // it, so its end still confirms.
         s.shown.inputHungUp = yes;
         s.now.inputHungUp = yes;
         s.now.outputGone = yes;
         s.endOfInput = true;
       },
       counts},
      {"output gone before the prompt", confirmation, read, piped,
       [](Situation& s) {
         // The output was already missing at the prompt, so nothing changed during the wait and
         // the end of input confirms.
         s.shown.outputGone = yes;
         s.now.outputGone = yes;
         s.endOfInput = true;
       },
       counts},
      {"a write failed before the prompt", confirmation, read, piped,
       [](Situation& s) {
         // `shown` still says that the output was there; the failed write alone tells that it had
         // been lost earlier.
         s.now.outputGone = yes;
         s.writeFailed = true;
         s.endOfInput = true;
       },
       counts},
      {"input ended, the output still there", confirmation, read, piped,
       [](Situation& s) { s.endOfInput = true; }, counts},
      {"input from a file", confirmation, read, piped,
       [](Situation& s) {
         // The fact that differs from the "connection closed" row: the end of a file says nothing
         // about another program having gone away.
         s.now.inputFromPipeline = no;
         s.now.outputGone = yes;
         s.endOfInput = true;
       },
       counts},
      {"on Windows, nothing known of the pipes", confirmation, read,
       Facts{.personTypes = no}, [](Situation& s) { s.endOfInput = true; },
       counts},

      {"output gone", confirmation, shown, atTerminal,
       [](Situation& s) { s.now.outputGone = yes; }, unheard},
      {"output gone", confirmation, read, atTerminal,
       [](Situation& s) { s.now.outputGone = yes; }, unheard},
      {"output gone, at the prefix", prefix, read, atTerminal,
       [](Situation& s) { s.now.outputGone = yes; }, counts},
      {"a write failed", confirmation, shown, atTerminal,
       [](Situation& s) { s.writeFailed = true; }, unheard},
      {"a write failed, at the prefix", prefix, read, atTerminal,
       [](Situation& s) { s.writeFailed = true; }, counts},
      {"a write failed, at a console", confirmation, read, atConsole,
       [](Situation& s) { s.writeFailed = true; }, unheard},
      {"a write failed, piped", confirmation, read, piped,
       [](Situation& s) { s.writeFailed = true; }, counts},

      {"unread", prefix, read, atTerminal,
       [](Situation& s) { s.now.outputUnread = yes; },
       refused(refusal::unread)},
      {"unread", confirmation, read, atTerminal,
       [](Situation& s) { s.now.outputUnread = yes; },
       refused(refusal::unread)},
      {"unread, just shown", confirmation, shown, atTerminal,
       [](Situation& s) { s.now.outputUnread = yes; }, counts},
      {"unread, piped", confirmation, read, piped,
       [](Situation& s) { s.now.outputUnread = yes; }, counts},
      {"unread, a write failed", prefix, read, atTerminal,
       [](Situation& s) {
         // At the prefix a failed write alone counts, and unread output alone is refused with a
         // reason. Together they are refused unheard, since the line giving the reason could not
         // get out either.
         s.now.outputUnread = yes;
         s.writeFailed = true;
       },
       unheard},
      {"unread and the output gone", prefix, read, atTerminal,
       [](Situation& s) {
         // The same pairing with the output gone, which also counts at the prefix when it stands
         // alone.
         s.now.outputUnread = yes;
         s.now.outputGone = yes;
       },
       unheard},
      {"unread, not known", prefix, read, atTerminal,
       [](Situation& s) { s.now.outputUnread = Fact::unknown; }, counts},

      {"echo turned off", prefix, read, atTerminal,
       [](Situation& s) { s.now.echoing = no; }, refused(refusal::echoOff)},
      {"echo turned off", confirmation, shown, atTerminal,
       [](Situation& s) { s.now.echoing = no; }, refused(refusal::echoOff)},
      {"echo turned off", confirmation, read, atTerminal,
       [](Situation& s) { s.now.echoing = no; }, refused(refusal::echoOff)},
      {"echo turned off, just shown", prefix, shown, atTerminal,
       [](Situation& s) { s.now.echoing = no; }, counts},
      {"echo off since the start", prefix, read, atTerminal,
       [](Situation& s) {
         // Echo that was already off at the start was not turned off during the run, so the answer
         // counts, unlike in the "echo turned off" rows, where `echoedAtStart` stays yes.
         s.now.echoing = no;
         s.now.echoedAtStart = no;
       },
       counts},
      {"echo off since the start, into a pipeline", prefix, read, atTerminal,
       [](Situation& s) {
         // The echo facts are those of the row above; output into a pipeline is what turns the
         // verdict into a refusal.
         s.now.echoing = no;
         s.now.echoedAtStart = no;
         s.now.outputIntoPipeline = yes;
       },
       refused(refusal::echoOff)},
      {"echo off and unread", prefix, read, atTerminal,
       [](Situation& s) {
         // Either fact alone is refused here, so this row pins the order: the unread output is the
         // reason given.
         s.now.echoing = no;
         s.now.outputUnread = yes;
       },
       refused(refusal::unread)},

      {"another session", prefix, shown, atTerminal,
       [](Situation& s) {
         // The background alone counts at the prefix, so the refusal comes from the session.
         s.now.terminalsSession = no;
         s.now.foreground = no;
       },
       refused(refusal::otherSession)},
      {"another session", confirmation, read, atTerminal,
       [](Situation& s) {
         // At the confirmation the background alone is refused too; the row pins that the session
         // is the reason given.
         s.now.terminalsSession = no;
         s.now.foreground = no;
       },
       refused(refusal::otherSession)},
      {"another session, read", prefix, read, atTerminal,
       [](Situation& s) {
         // The same facts as in the first row of this group, but after the line is read: at the
         // prefix they stop the run only when the prompt is shown.
         s.now.terminalsSession = no;
         s.now.foreground = no;
       },
       counts},

      {"SIGINT ignored", prefix, shown, atTerminal,
       [](Situation& s) { s.now.interruptIgnored = yes; },
       refused(refusal::interruptIgnored)},
      {"SIGINT ignored", confirmation, shown, atTerminal,
       [](Situation& s) { s.now.interruptIgnored = yes; },
       refused(refusal::interruptIgnored)},
      {"SIGINT ignored, read", confirmation, read, atTerminal,
       [](Situation& s) { s.now.interruptIgnored = yes; }, counts},
      {"SIGINT ignored, piped", prefix, shown, piped,
       [](Situation& s) { s.now.interruptIgnored = yes; }, counts},

      {"mode unread", confirmation, shown, atTerminal,
       [](Situation& s) { s.now.modeRead = no; }, refused(refusal::modeUnread)},
      {"mode unread, at the prefix", prefix, shown, atTerminal,
       [](Situation& s) { s.now.modeRead = no; }, counts},

      {"keys one by one", confirmation, read, atTerminal,
       [](Situation& s) { s.now.lineMode = no; },
       refused(refusal::keysOneByOne)},
      {"keys one by one, at the prefix", prefix, shown, atTerminal,
       [](Situation& s) { s.now.lineMode = no; }, counts},

      {"signals off", prefix, shown, atTerminal,
       [](Situation& s) { s.now.signalsOn = no; }, refused(refusal::noSignals)},
      {"signals off", confirmation, read, atTerminal,
       [](Situation& s) { s.now.signalsOn = no; }, refused(refusal::noSignals)},
      {"signals off, read", prefix, read, atTerminal,
       [](Situation& s) { s.now.signalsOn = no; }, counts},
      {"signals off in the background", prefix, shown, atTerminal,
       [](Situation& s) {
         // In the foreground this is refused; at the prefix, a run in the background is let go on
         // to the confirmation, where the next row refuses the same facts.
         s.now.signalsOn = no;
         s.now.foreground = no;
       },
       counts},
      {"signals off in the background", confirmation, shown, atTerminal,
       [](Situation& s) {
         // Two reasons apply here, signals off and the background, and the signals are the one
         // expected.
         s.now.signalsOn = no;
         s.now.foreground = no;
       },
       refused(refusal::noSignals)},

      {"another interrupt key", prefix, shown, atTerminal,
       [](Situation& s) { s.now.interruptIsCtrlC = no; },
       refused(refusal::otherInterruptKey)},
      {"another interrupt key", confirmation, shown, atTerminal,
       [](Situation& s) { s.now.interruptIsCtrlC = no; },
       refused(refusal::otherInterruptKey)},
      {"another interrupt key in the background", prefix, shown, atTerminal,
       [](Situation& s) {
         // Follows the signals rows: at the prefix, the interrupt key does not halt a run in the
         // background.
         s.now.interruptIsCtrlC = no;
         s.now.foreground = no;
       },
       counts},

      {"in the background", confirmation, shown, atTerminal,
       [](Situation& s) { s.now.foreground = no; },
       refused(refusal::background)},
      {"in the background", confirmation, read, atTerminal,
       [](Situation& s) { s.now.foreground = no; },
       refused(refusal::background)},
      {"in the background, at the prefix", prefix, shown, atTerminal,
       [](Situation& s) { s.now.foreground = no; }, counts},
  };
  for (const Case& c : cases) {
    // Indexed by prompt, then by moment, with the confirmation and the line read as 1: a
    // confirmation just shown is where[1][0], "confirmation shown".
    const char* const where[2][2] = {
        {"prefix shown", "prefix read"},
        {"confirmation shown", "confirmation read"}};
    // A check that does not end the test, so one failed row does not hide those after it.
    EXPECT_EQ(judged(c), c.verdict)
        << c.what << ", "
        << where[c.prompt == confirmation ? 1 : 0][c.moment == read ? 1 : 0];
  }
}

// Every reason fits on one line of 80 columns after "confirm: ", in ASCII.
TEST(Judge, ReasonsFitOneLine) {
  // Pointers, because a braced list of the strings themselves would copy them. The list is kept by
  // hand: a new reason is checked here once it is added.
  for (const std::string* reason :
       {&refusal::unread, &refusal::echoOff, &refusal::otherSession,
        &refusal::interruptIgnored, &refusal::modeUnread,
        &refusal::keysOneByOne, &refusal::noSignals,
        &refusal::otherInterruptKey, &refusal::background}) {
    // The lead that `halted` writes takes 9 characters, which leaves 71 for the reason.
    EXPECT_LE(reason->size() + std::string("confirm: ").size(), 80U) << *reason;
    for (const char c : *reason) {
      // Shuts out control characters, such as a line feed that would split the line, and keeps the
      // byte count above equal to the columns used. A byte from 0x80 up fails either way: it is
      // negative where char is signed, and not below 0x7f where it is unsigned.
      EXPECT_TRUE(c >= 0x20 && c < 0x7f) << *reason;
    }
  }
}

}  // namespace
