#pragma once

// What the preloaded fault shims share: which fault the harness asked for,
// whether this process is the one to disturb, and the marks that show the
// harness a fault really happened.
//
//   TEST_FAULT          the fault's name;
//   TEST_FAULT_PROGRAM  the program to disturb: a wrapper that runs it, such
//                       as strace or prlimit, loads the shim too and is left
//                       alone;
//   TEST_FAULT_MARKS    a file that each injected fault appends a line to.
//
// Only calls that neither allocate nor take locks: the shims run inside
// malloc and readdir.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace shim {

inline const char* faultName() {
  const char* fault = std::getenv("TEST_FAULT");
  return fault != nullptr ? fault : "";
}

inline bool faultIs(const char* name) {
  return std::strcmp(faultName(), name) == 0;
}

// Whether this process runs the program the harness named.
inline bool isTheProgram() {
  const char* program = std::getenv("TEST_FAULT_PROGRAM");
  if (program == nullptr) return true;
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length < 0) return false;
  self[length] = '\0';
  return std::strcmp(self, program) == 0;
}

inline void writeAll(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t count = write(fd, text, left);
    if (count <= 0) return;
    text += count;
    left -= static_cast<std::size_t>(count);
  }
}

// Appends "`what` `detail`\n" to the marks file.
inline void leaveMark(const char* what, const char* detail = "") {
  const char* marks = std::getenv("TEST_FAULT_MARKS");
  if (marks == nullptr) return;
  const int fd = open(marks, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  writeAll(fd, what);
  if (*detail != '\0') {
    writeAll(fd, " ");
    writeAll(fd, detail);
  }
  writeAll(fd, "\n");
  close(fd);
}

// A number's decimal digits, held in place, made without allocating.
struct Digits {
  char buffer[24];
  std::size_t start;
  const char* text() const { return buffer + start; }
};

inline Digits digitsOf(long number) {
  Digits digits{};
  std::size_t at = sizeof digits.buffer - 1;
  digits.buffer[at] = '\0';
  const bool negative = number < 0;
  unsigned long left = negative ? 0UL - static_cast<unsigned long>(number)
                                : static_cast<unsigned long>(number);
  do {
    digits.buffer[--at] = static_cast<char>('0' + left % 10);
    left /= 10;
  } while (left > 0);
  if (negative) digits.buffer[--at] = '-';
  digits.start = at;
  return digits;
}

// Ends the process at once when a fault was asked for that no shim loaded
// here knows: a misspelt fault must not pass for one that never happens.
inline void refuseUnknownFault(bool known) {
  if (known || *faultName() == '\0') return;
  writeAll(STDERR_FILENO, "fault shim: unknown fault \"");
  writeAll(STDERR_FILENO, faultName());
  writeAll(STDERR_FILENO, "\"\n");
  _exit(125);
}

}  // namespace shim
