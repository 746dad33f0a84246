// A main for a fuzz target built without libFuzzer: it passes every file
// named on the command line, or found directly inside a folder named there,
// to the target once. A property that does not hold aborts, so a test that
// runs this over the seed corpus fails on any seed the code mishandles.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

namespace {

bool replayFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::cerr << "cannot read " << path.native() << '\n';
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         bytes.size());
  return true;
}

// Replays `path` or the files directly inside it; returns how many, or -1.
int replay(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) {
    return replayFile(path) ? 1 : -1;
  }
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    if (!entry.is_regular_file()) continue;
    if (!replayFile(entry.path())) return -1;
    ++count;
  }
  if (error) {
    std::cerr << "cannot list " << path.native() << ": " << error.message()
              << '\n';
    return -1;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  int total = 0;
  for (int i = 1; i < argc; ++i) {
    const int count = replay(argv[i]);
    if (count < 0) return 1;
    total += count;
  }
  std::cout << "replayed " << total << " inputs\n";
  // An empty corpus would prove nothing.
  return total > 0 ? 0 : 1;
}
