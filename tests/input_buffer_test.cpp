// The input line reader never stores a byte past its buffer, at any size of
// the buffer. The buffer is placed so that its last byte is the last before
// a page that cannot be touched, and standard input is a pipe holding more
// than the buffer: a read(2) asked to store one byte too many fails with
// EFAULT, which the reader takes for the end of input, and a store of the
// reader's own past the end crashes. Either way the lines do not arrive
// whole. Without the guard page such a store lands in the allocator's
// slack and passes unseen.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console-io.h"

namespace {

// An array allocated while guarding: it ends where its mapping's last page,
// which cannot be touched, begins.
struct GuardedArray {
  char* start = nullptr;
  char* mapping = nullptr;
  std::size_t length = 0;
};

// Test-only state of the replaced operator new[], which has no other way in:
// the unit tests run one at a time on one thread.
bool guarding = false;
std::array<GuardedArray, 8> guardedArrays{};
std::size_t arraysGuarded = 0;

// An array of `size` bytes that ends at a guard page.
char* guardedAllocation(std::size_t size) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t dataLength = (size + page - 1) / page * page;
  const std::size_t length = dataLength + page;
  void* const mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  char* const mapping = static_cast<char*>(mapped);
  if (mprotect(mapping + dataLength, page, PROT_NONE) != 0) std::abort();
  for (GuardedArray& array : guardedArrays) {
    if (array.start != nullptr) continue;
    array = {.start = mapping + dataLength - size,
             .mapping = mapping,
             .length = length};
    ++arraysGuarded;
    return array.start;
  }
  std::abort();  // more guarded arrays alive at once than any test makes
}

// The guarded array that starts at `pointer`, or none.
GuardedArray* guardedAt(const void* pointer) {
  const auto found =
      std::find_if(guardedArrays.begin(), guardedArrays.end(),
                   [pointer](const GuardedArray& array) {
                     return array.start != nullptr && array.start == pointer;
                   });
  return found == guardedArrays.end() ? nullptr : &*found;
}

// Frees `pointer` if it is a guarded array; returns whether it was one.
bool releaseGuarded(const void* pointer) {
  GuardedArray* const array = guardedAt(pointer);
  if (array == nullptr) return false;
  munmap(array->mapping, array->length);
  *array = {};
  return true;
}

// While one is alive, arrays allocated with new[] end at a guard page.
class Guard {
 public:
  Guard() {
    guarding = true;
    arraysGuarded = 0;
  }
  ~Guard() { guarding = false; }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

// Whether `pointer` is the start of an array that ends at a guard page.
bool isGuarded(const void* pointer) { return guardedAt(pointer) != nullptr; }

// Standard input becomes the reading end of a pipe that holds `bytes`, its
// writing end closed, until this is destroyed.
class PipedInput {
 public:
  explicit PipedInput(std::string_view bytes) {
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0) std::abort();
    // Written at once, into one buffer of the pipe, well under its size.
    if (write(ends[1], bytes.data(), bytes.size()) !=
        static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
    close(ends[1]);
    saved_ = dup(STDIN_FILENO);
    if (saved_ < 0 || dup2(ends[0], STDIN_FILENO) < 0) std::abort();
    close(ends[0]);
  }
  ~PipedInput() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  PipedInput(const PipedInput&) = delete;
  PipedInput& operator=(const PipedInput&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

// Arrays are allocated as the standard library's own operator new[] does,
// but while a Guard is alive.
void* operator new[](std::size_t size) {
  if (guarding) return guardedAllocation(size);
  return ::operator new(size);
}

void operator delete[](void* pointer) noexcept {
  if (!releaseGuarded(pointer)) ::operator delete(pointer);
}

void operator delete[](void* pointer, std::size_t /*size*/) noexcept {
  operator delete[](pointer);
}

namespace vorrandel {
namespace {

// The guard itself: a read told to store one byte more than a guarded array
// holds fails, where one that fits succeeds.
TEST(InputBuffer, GuardPageRefusesTheByteAfterAnArray) {
  const PipedInput input("abcdef");
  char* const array = guardedAllocation(4);
  errno = 0;
  EXPECT_EQ(read(STDIN_FILENO, array, 5), -1);
  EXPECT_EQ(errno, EFAULT);
  EXPECT_EQ(read(STDIN_FILENO, array, 4), 4);
  EXPECT_EQ(std::string_view(array, 4), "abcd");
  EXPECT_TRUE(releaseGuarded(array));
}

// Lines read through a buffer of each size, from 1 byte up, arrive whole
// and in order, the last without its line feed; the buffer the reader
// filled is the guarded one.
TEST(InputBuffer, NoReadStoresPastTheBuffer) {
  const std::string text = "first line\nsecond\n\nlast, without a line feed";
  // Each line as read, and how it ended.
  const std::vector<std::string> lines = {
      "first line\n",
      "second\n",
      "\n",
      "last, without a line feed<end of input>",
      "<end of input>",
  };
  for (const std::size_t capacity : {1u, 2u, 3u, 7u, 16u}) {
    ASSERT_LT(capacity + 1, text.size());  // every read can fill the buffer
    const PipedInput input(text);
    Console console;
    console.input.capacity = capacity;
    std::vector<std::string> read;
    {
      const Guard guard;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line;
        const LineEnd end = readInputLine(
            console, [&line](std::string_view piece) { line += piece; });
        if (end == LineEnd::endOfInput) line += "<end of input>";
        read.push_back(std::move(line));
      }
      EXPECT_EQ(arraysGuarded, 1u) << "buffer of " << capacity;
    }
    EXPECT_TRUE(isGuarded(console.input.buffer.get()))
        << "buffer of " << capacity;
    EXPECT_EQ(read, lines) << "buffer of " << capacity;
  }
}

}  // namespace
}  // namespace vorrandel
