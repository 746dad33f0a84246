// Loaded with LD_PRELOAD into the program under test, it makes one
// allocation fail. TEST_FAULT is "allocation-fails=N": the Nth call of
// malloc, calloc or realloc fails with ENOMEM, counted from the program's
// first call of sigaction, so that what the loader and the runtime do
// before the program starts is not counted. The failure is marked with its
// number, and with the offset of standard input at that moment (see shim.h
// for the other variables).
//
// A library of its own: it replaces malloc, which no sanitizer's runtime
// would survive, so only the runs that ask for this fault load it.

#include <dlfcn.h>
#include <signal.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "shim.h"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

namespace {

constexpr std::string_view faultPrefix = "allocation-fails=";

struct State {
  long failing = 0;  // which call fails; 0 when none
  bool counting = false;
  long calls = 0;
};

State& state() {
  static State current;
  return current;
}

__attribute__((constructor)) void start() {
  const std::string_view fault = shim::faultName();
  long failing = 0;
  if (fault.starts_with(faultPrefix)) {
    char* end = nullptr;
    failing = std::strtol(fault.data() + faultPrefix.size(), &end, 10);
    if (*end != '\0') failing = 0;
  }
  shim::refuseUnknownFault(failing > 0);
  if (shim::isTheProgram()) state().failing = failing;
}

bool thisCallFails() {
  State& s = state();
  if (!s.counting || ++s.calls != s.failing) return false;
  shim::leaveMark("allocation-fails", shim::digitsOf(s.calls).text());
  // Where standard input stood: a file's offset shows how far the program
  // had read it (-1 for a pipe or a terminal).
  shim::leaveMark("standard input at",
                  shim::digitsOf(lseek(STDIN_FILENO, 0, SEEK_CUR)).text());
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" int sigaction(int event, const struct sigaction* action,
                         struct sigaction* old) {
  using Sigaction = int (*)(int, const struct sigaction*, struct sigaction*);
  static const auto real =
      reinterpret_cast<Sigaction>(dlsym(RTLD_NEXT, "sigaction"));
  state().counting = true;
  return real(event, action, old);
}

extern "C" void* malloc(std::size_t size) {
  return thisCallFails() ? nullptr : __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  return thisCallFails() ? nullptr : __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, std::size_t size) {
  return thisCallFails() ? nullptr : __libc_realloc(block, size);
}
