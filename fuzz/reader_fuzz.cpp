// The input line reader, on standard input backed by a memory file and
// with a buffer of every size from 1 to 256 bytes: each line it returns ends
// at the first line feed or at the end of input, it never hands out a byte
// past that line feed, it tells truly whether the line ended in one, and
// the lines together are the input, in order.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console-io.h"

namespace {

// Standard input becomes a memory file holding `bytes`, read from the start.
void setInput(std::string_view bytes) {
  static const int file = [] {
    const int fd = memfd_create("input", 0);
    if (fd < 0 || dup2(fd, STDIN_FILENO) < 0) std::abort();
    return fd;
  }();
  if (ftruncate(file, 0) != 0) std::abort();
  if (pwrite(file, bytes.data(), bytes.size(), 0) !=
      static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  if (lseek(STDIN_FILENO, 0, SEEK_SET) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const std::size_t bufferSize = 1 + data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1,
                               size - 1);
  setInput(input);

  vorrandel::Console console;
  console.input.capacity = bufferSize;
  std::string all;
  for (int lines = 0;; ++lines) {
    std::string line;
    const vorrandel::LineEnd end =
        vorrandel::readInputLine(console, [&line](std::string_view piece) {
          if (piece.empty()) std::abort();
          line += piece;
        });
    if ((end == vorrandel::LineEnd::lineFeed) != line.ends_with('\n')) {
      std::abort();  // told a line feed that is not there, or missed one
    }
    const std::size_t lineFeed = line.find('\n');
    if (lineFeed != std::string::npos && lineFeed + 1 != line.size()) {
      std::abort();  // read past the first line feed
    }
    if (line.empty()) {
      if (!console.input.ended) std::abort();  // nothing, yet not at the end
      break;
    }
    all += line;
    if (input.substr(0, all.size()) != all) std::abort();
    if (lines > static_cast<int>(input.size())) std::abort();
  }
  if (all != input) std::abort();
  return 0;
}
