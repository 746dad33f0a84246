#pragma once

// The program run under strace, and what strace's log and /proc show of it:
// the system calls a run makes on a folder, such as "a", and its new name,
// such as "xa", in their order and with their results, and the moment the
// program is held inside one of them. Linux only.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace trace {

inline constexpr const char* strace = "/usr/bin/strace";

// The names the log holds the calls of unless told otherwise: the folder
// "a" and its new name "xa".
inline const std::vector<std::string> folderA = {"a", "xa"};

// The wrapper (harness::Options::wrapper) that runs the program under
// strace, which logs to `log` each system call naming one of `names`, with
// or without the trailing slash that a rename on Linux gives a folder's
// names, and also makes `injection` (such as
// "inject=rename:delay_enter=300000:when=1") on those calls.
std::vector<std::string> traced(
    const std::filesystem::path& log, const std::string& injection = "",
    const std::vector<std::string>& names = folderA);

// One system call from strace's log: its name and its result, such as "0"
// or "-1 EINVAL".
struct Call {
  std::string name;
  std::string result;
};

// The calls of the log that name `name`, with or without a trailing slash,
// in their order.
std::vector<Call> callsNaming(const std::filesystem::path& log,
                              const std::string& name);

// The calls as the steps of a rename, "renameat2 = -1 EINVAL; lstat = -1
// ENOENT; rename = 0": the exclusive rename, a look-up of the new name
// whichever call the C library makes for lstat, and a plain rename.
std::string steps(const std::vector<Call>& calls);

// Standard error less strace's own notes.
std::string programErrors(const std::string& err);

// Waits until the traced process in `dir` is held inside the system call
// `call` by its tracer: stopped there for a tenth of a second, which only an
// injected delay does. Returns its id, or -1 after ten seconds.
pid_t heldProcessIn(const std::filesystem::path& dir, const std::string& call);

// Whether the log shows `call` held by the injected delay and, next of all
// the calls on the folder's names, the signal `event` arriving.
bool signalArrivedInside(const std::filesystem::path& log,
                         const std::string& call, int event);

}  // namespace trace
