#pragma once

// Real file systems for the fault tests, each made fresh and mounted in a
// private mount namespace of the test process, so that its mounts are seen
// by nobody else: the mounts themselves, and the table of the file systems
// people rename folders on, one row of data each. Linux only; mounting needs
// root.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mounts {

// Why this process cannot make mounts of its own, or empty when it can. The
// first call moves the test process, whose one thread makes it, into a mount
// namespace of its own whose mounts propagate nowhere.
std::string privateMountsRefused();

// Runs a shell command made of the test's own paths, its output thrown away;
// true on status 0.
bool shell(const std::string& command);

// `path` in single quotes, for a shell command; the tests' paths hold none.
std::string quoted(const std::filesystem::path& path);

// Whether the kernel has the file system `type`, loading its module where
// it can.
bool kernelHas(const std::string& type);

// A mount over `at`, taken down (detached) when this ends.
class Mount {
 public:
  explicit Mount(std::filesystem::path at);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

 private:
  std::filesystem::path at_;
};

// A file system mounted for one test, taken down when this ends. A FUSE
// driver, and an SFTP server program it runs, end once their mount is gone.
class Mounted {
 public:
  void mountedAt(const std::filesystem::path& at) { mount_.emplace(at); }

 private:
  std::optional<Mount> mount_;
};

// Who serves a file system: the kernel itself, or a FUSE driver (a process)
// through /dev/fuse.
enum class Driver { kernel, fuse };

// What a new, empty instance of a file system is made from.
enum class Source {
  nothing,     // the kernel makes it empty (tmpfs)
  layers,      // new, empty lower, upper and work folders (overlay)
  image,       // a new sparse image file, made by a mkfs command
  folder,      // a new, empty folder that the driver shows (bindfs)
  sftpServer,  // a new, empty folder served by an SFTP server program
};

// A command, and the Debian package that has it. Written {"command",
// "package"} in the table, on one line: so .ci/lint finds the package and
// checks that .ci/test-packages lists it.
struct Tool {
  const char* command;
  const char* package;
};

// An image file to make a file system in: its size, and the command that
// makes the file system in it, run as "command options image".
struct Image {
  const char* size = "";
  Tool mkfs{};
  const char* options = "";
};

// A file system the tests run on: how to make it, and what they need to know
// of it.
struct FileSystem {
  // The name the tests are shown with.
  const char* name;
  Driver driver;
  // The type `mount -t` takes; for a kernel file system also the name the
  // kernel lists it by. Empty for a FUSE driver that is run by itself.
  const char* type;
  Source source;
  Image image{};  // for Source::image
  // For FUSE: the commands that serve it, in the order they are looked for.
  std::vector<Tool> tools{};

  // Whether it refuses the exclusive rename (RENAME_NOREPLACE) with EINVAL,
  // so that each rename there takes the fallback.
  bool refusesExclusiveRename = false;
  // Whether names that differ only in case are the same name.
  bool ignoresCase = false;
  // Whether its limit of 255 counts UTF-16 units rather than bytes.
  bool countsUtf16Units = false;
  bool holdsLinks = true;
  // Its reason for a name over the limit.
  const char* tooLong = "File name too long";
  // Its reason for refusing to rename a folder over one with contents.
  const char* notEmpty = "Directory not empty";
};

// How GoogleTest shows a file system: by its name.
// NOLINTNEXTLINE(readability-identifier-naming): the name GoogleTest calls
void PrintTo(const FileSystem& fileSystem, std::ostream* out);

// The file systems people rename folders on, each a row of the table.
const std::vector<FileSystem>& fileSystems();

// Mounts a new, empty `fileSystem` over the folder `at`, keeping its image,
// layers or source folder in `work`, and records in `mounted` what is
// to be taken down. Returns why that cannot be done here, or empty once it
// is mounted.
std::string mountEmpty(const FileSystem& fileSystem,
                       const std::filesystem::path& work,
                       const std::filesystem::path& at, Mounted& mounted);

}  // namespace mounts
