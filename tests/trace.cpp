#include "trace.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "harness.h"

namespace trace {

namespace fs = std::filesystem;

std::vector<std::string> traced(const fs::path& log,
                                const std::string& injection,
                                const std::vector<std::string>& names) {
  // An instrumented program's leak check cannot run under a tracer, and the
  // fault shim is loaded ahead of its sanitizer runtime.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> words = {strace, "-f", "-o", log.string()};
  for (const std::string& name : names) {
    words.insert(words.end(), {"-P", name, "-P", name + "/"});
  }
  words.insert(words.end(),
               {"-E", std::string("ASAN_OPTIONS=") +
                          (sanitizer != nullptr ? sanitizer : "") +
                          ":detect_leaks=0:verify_asan_link_order=0"});
  if (!injection.empty()) {
    words.push_back("-e");
    words.push_back(injection);
  }
  return words;
}

namespace {

std::vector<std::string> logLines(const fs::path& log) {
  std::ifstream stream(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The call that `line` of the log shows.
Call callOf(const std::string& line) {
  // After the process id, which strace pads with spaces.
  const std::size_t nameStart = line.find_first_not_of(' ', line.find(' '));
  const std::size_t resultStart = line.rfind(" = ") + 3;
  const std::size_t resultEnd = line.find(" (", resultStart);
  return {line.substr(nameStart, line.find('(') - nameStart),
          line.substr(resultStart, resultEnd - resultStart)};
}

}  // namespace

std::vector<Call> callsNaming(const fs::path& log, const std::string& name) {
  std::vector<Call> calls;
  for (const std::string& line : logLines(log)) {
    if (line.find('"' + name + '"') != std::string::npos ||
        line.find('"' + name + "/\"") != std::string::npos) {
      calls.push_back(callOf(line));
    }
  }
  return calls;
}

std::string steps(const std::vector<Call>& calls) {
  std::string joined;
  for (const Call& call : calls) {
    std::string step = call.name;
    if (step == "newfstatat" || step == "statx" || step == "fstatat64") {
      step = "lstat";
    }
    if (step == "renameat") step = "rename";
    joined += (joined.empty() ? "" : "; ") + step + " = " + call.result;
  }
  return joined;
}

std::string programErrors(const std::string& err) {
  std::istringstream lines(err);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(std::string(strace) + ": ")) kept += line + "\n";
  }
  return kept;
}

namespace {

// The process being traced whose working directory is `dir`, or -1.
pid_t tracedProcessIn(const fs::path& dir) {
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; it != end;
       it.increment(error)) {
    const std::string pid = it->path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(it->path() / "cwd", error) != dir) continue;
    const std::string status = harness::slurp(it->path() / "status");
    const std::size_t tracer = status.find("TracerPid:\t");
    if (tracer != std::string::npos && status[tracer + 11] != '0') {
      return std::stoi(pid);
    }
  }
  return -1;
}

// The state letter of process `pid`, such as 'S' or 't' (stopped by its
// tracer).
char stateOf(pid_t pid) {
  const std::string stat =
      harness::slurp("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(") ");
  return end == std::string::npos ? '?' : stat[end + 2];
}

// The number of the system call strace names `name`, or -1 for one that
// a rename here never makes.
long syscallNumber(std::string_view name) {
  constexpr std::pair<std::string_view, long> numbers[] = {
      {"renameat2", SYS_renameat2},   {"renameat", SYS_renameat},
      {"newfstatat", SYS_newfstatat}, {"statx", SYS_statx},
#ifdef SYS_rename
      {"rename", SYS_rename},         {"lstat", SYS_lstat},
#endif
  };
  for (const auto& [known, number] : numbers) {
    if (known == name) return number;
  }
  return -1;
}

}  // namespace

pid_t heldProcessIn(const fs::path& dir, const std::string& call) {
  const std::string number = std::to_string(syscallNumber(call)) + " ";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const pid_t pid = tracedProcessIn(dir);
    const std::string where = "/proc/" + std::to_string(pid) + "/syscall";
    if (pid > 0 && stateOf(pid) == 't') {
      const std::string before = harness::slurp(where);
      usleep(100000);
      // Read afresh: the file tells where the process is now.
      const std::string now = harness::slurp(where);
      // cppcheck takes the two reads of the same file for the same value.
      // cppcheck-suppress knownConditionTrueFalse
      if (before.starts_with(number) && stateOf(pid) == 't' && now == before) {
        return pid;
      }
    }
    usleep(10000);
  }
  return -1;
}

bool signalArrivedInside(const fs::path& log, const std::string& call,
                         int event) {
  const std::vector<std::string> lines = logLines(log);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i].find("(DELAYED)") == std::string::npos) continue;
    return callOf(lines[i]).name == call &&
           lines[i + 1].find(std::string("--- SIG") + sigabbrev_np(event)) !=
               std::string::npos;
  }
  return false;
}

}  // namespace trace
