#include "file_systems.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "harness.h"

namespace mounts {

namespace fs = std::filesystem;

std::string privateMountsRefused() {
  static const std::string reason = [] {
    if (unshare(CLONE_NEWNS) != 0) {
      return std::string("no private mount namespace: ") + std::strerror(errno);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("mounts cannot be made private: ") +
             std::strerror(errno);
    }
    return std::string();
  }();
  return reason;
}

bool shell(const std::string& command) {
  // NOLINTNEXTLINE(cert-env33-c): the commands are the test's own
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Built by appends: GCC 12 warns falsely (-Wrestrict) of "'" + path once
// it is inlined in an optimised build.
std::string quoted(const fs::path& path) {
  std::string text = "'";
  text += path.string();
  text += '\'';
  return text;
}

namespace {

// Whether /proc/filesystems lists `type`: its lines are the type after a
// tab, with "nodev" before the tab for those that need no device.
bool kernelLists(const std::string& type) {
  std::ifstream list("/proc/filesystems");
  for (std::string line; std::getline(list, line);) {
    if (line.ends_with("\t" + type)) return true;
  }
  return false;
}

}  // namespace

bool kernelHas(const std::string& type) {
  // A module that loads adds its file system to the list. cppcheck takes
  // the two readings of the list for the same value.
  // cppcheck-suppress knownConditionTrueFalse
  return kernelLists(type) || (shell("modprobe " + type) && kernelLists(type));
}

Mount::Mount(fs::path at) : at_(std::move(at)) {}

Mount::~Mount() { umount2(at_.c_str(), MNT_DETACH); }

void PrintTo(const FileSystem& fileSystem, std::ostream* out) {
  *out << fileSystem.name;
}

const std::vector<FileSystem>& fileSystems() {
  static const std::vector<FileSystem> table = {
      {.name = "tmpfs",
       .driver = Driver::kernel,
       .type = "tmpfs",
       .source = Source::nothing},
      {.name = "ext4",
       .driver = Driver::kernel,
       .type = "ext4",
       .source = Source::image,
       .image = {"32M", {"mkfs.ext4", "e2fsprogs"}, "-q"}},
      // 300 MiB is the smallest file system mkfs.xfs makes.
      {.name = "xfs",
       .driver = Driver::kernel,
       .type = "xfs",
       .source = Source::image,
       .image = {"300M", {"mkfs.xfs", "xfsprogs"}, "-q"},
       .notEmpty = "File exists"},
      {.name = "btrfs",
       .driver = Driver::kernel,
       .type = "btrfs",
       .source = Source::image,
       .image = {"128M", {"mkfs.btrfs", "btrfs-progs"}, "-q"}},
      // Folders made through the mount live in the upper layer.
      {.name = "overlay",
       .driver = Driver::kernel,
       .type = "overlay",
       .source = Source::layers},
      {.name = "vfat",
       .driver = Driver::kernel,
       .type = "vfat",
       .source = Source::image,
       .image = {"32M", {"mkfs.vfat", "dosfstools"}},
       .ignoresCase = true,
       .countsUtf16Units = true,
       .holdsLinks = false},
      {.name = "exfat",
       .driver = Driver::kernel,
       .type = "exfat",
       .source = Source::image,
       .image = {"32M", {"mkfs.exfat", "exfatprogs"}},
       .ignoresCase = true,
       .countsUtf16Units = true,
       .holdsLinks = false},
      {.name = "exfat_fuse",
       .driver = Driver::fuse,
       .type = "exfat-fuse",
       .source = Source::image,
       .image = {"32M", {"mkfs.exfat", "exfatprogs"}},
       .tools = {{"mount.exfat-fuse", "exfat-fuse"}},
       .refusesExclusiveRename = true,
       .ignoresCase = true,
       .countsUtf16Units = true,
       .holdsLinks = false},
      {.name = "ntfs_3g",
       .driver = Driver::fuse,
       .type = "ntfs-3g",
       .source = Source::image,
       .image = {"32M", {"mkntfs", "ntfs-3g"}, "-q -F"},
       .tools = {{"ntfs-3g", "ntfs-3g"}},
       .refusesExclusiveRename = true,
       .countsUtf16Units = true},
      {.name = "bindfs",
       .driver = Driver::fuse,
       .type = "",
       .source = Source::folder,
       .tools = {{"bindfs", "bindfs"}},
       .refusesExclusiveRename = true},
      // The ssh file transfer protocol has no codes for a name too long or a
      // folder not empty: the server sends "bad message" and "failure",
      // which sshfs turns into EBADMSG and EPERM.
      {.name = "sshfs",
       .driver = Driver::fuse,
       .type = "",
       .source = Source::sftpServer,
       .tools = {{"sshfs", "sshfs"},
                 {"/usr/lib/openssh/sftp-server", "openssh-sftp-server"}},
       .refusesExclusiveRename = true,
       .tooLong = "Bad message",
       .notEmpty = "Operation not permitted"},
  };
  return table;
}

namespace {

// Why one of `tools` cannot be run, or empty when all can.
std::string missingTool(const std::vector<Tool>& tools) {
  for (const Tool& tool : tools) {
    // cppcheck-suppress useStlAlgorithm
    if (!shell(std::string("command -v ") + tool.command)) {
      return std::string(tool.command) + " is not installed (Debian package " +
             tool.package + ")";
    }
  }
  return "";
}

// Why `fileSystem` cannot be served here, or empty when it can: its driver
// is missing from the kernel, or a command it needs is not installed.
std::string driverMissing(const FileSystem& fileSystem) {
  std::vector<Tool> tools = fileSystem.tools;
  if (fileSystem.source == Source::image) {
    tools.push_back(fileSystem.image.mkfs);
  }
  if (fileSystem.driver == Driver::fuse) {
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
    if (!kernelHas("fuse")) return "the kernel has no FUSE";
  } else if (!kernelHas(fileSystem.type)) {
    return std::string("the kernel has no ") + fileSystem.type + " file system";
  }
  return missingTool(tools);
}

// Mounts the kernel's `fileSystem` over `at` with the mount options
// `options`, none if null.
std::string mountByKernel(const FileSystem& fileSystem, const fs::path& at,
                          const char* options, Mounted& mounted) {
  if (mount(fileSystem.type, at.c_str(), fileSystem.type, 0, options) != 0) {
    return std::string("cannot mount ") + fileSystem.type + ": " +
           std::strerror(errno);
  }
  mounted.mountedAt(at);
  return "";
}

std::string mountLayers(const FileSystem& fileSystem, const fs::path& work,
                        const fs::path& at, Mounted& mounted) {
  for (const char* layer : {"lower", "upper", "work"}) {
    fs::create_directory(work / layer);
  }
  const std::string layers = "lowerdir=" + (work / "lower").string() +
                             ",upperdir=" + (work / "upper").string() +
                             ",workdir=" + (work / "work").string();
  return mountByKernel(fileSystem, at, layers.c_str(), mounted);
}

// Makes the image file, makes the file system in it, and mounts it from a
// loop device; the driver is the kernel's or the FUSE one that `mount -t`
// runs for the type.
std::string mountImage(const FileSystem& fileSystem, const fs::path& work,
                       const fs::path& at, Mounted& mounted) {
  const Image& image = fileSystem.image;
  const fs::path file = work / "image";
  std::string make = image.mkfs.command;
  if (*image.options != '\0') make += std::string(" ") + image.options;
  if (!shell(std::string("truncate -s ") + image.size + " " + quoted(file) +
             " && " + make + " " + quoted(file))) {
    return make + " failed";
  }
  if (!shell(std::string("mount -t ") + fileSystem.type + " -o loop " +
             quoted(file) + " " + quoted(at))) {
    return std::string("cannot mount ") + fileSystem.type +
           " from a loop device here";
  }
  mounted.mountedAt(at);
  return "";
}

// The driver, its first tool, shows the folder `work`/source over `at`.
std::string mountFolder(const FileSystem& fileSystem, const fs::path& work,
                        const fs::path& at, Mounted& mounted) {
  const std::string driver = fileSystem.tools.front().command;
  fs::create_directory(work / "source");
  if (!shell(driver + " " + quoted(work / "source") + " " + quoted(at))) {
    return driver + " failed";
  }
  mounted.mountedAt(at);
  return "";
}

// sshfs, the first of the tools, to the second, the SFTP server program that
// an ssh server would run for it, run by sshfs in place of ssh: sshfs talks to
// it over its standard input and output, so that no ssh server, no network and
// no keys are needed. sshfs appends ssh's own arguments and the host to its
// ssh command, which the server program would refuse; the wrapper in `work`
// drops them, and starts the server in the folder it serves, so that a path
// the server takes as relative stays inside it.
std::string mountFromSftpServer(const FileSystem& fileSystem,
                                const fs::path& work, const fs::path& at,
                                Mounted& mounted) {
  const std::string server = fileSystem.tools.at(1).command;
  const fs::path source = work / "source";
  fs::create_directory(source);
  const fs::path wrapper = work / "sftp-server";
  harness::writeFile(wrapper, "#!/bin/sh\ncd " + quoted(source) +
                                  " || exit 1\nexec " + server + "\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  // sshfs splits its ssh command at spaces; the tests' paths hold none.
  if (!shell("sshfs -o ssh_command=" + quoted(wrapper) +
             " localhost:" + quoted(source) + " " + quoted(at))) {
    return "sshfs to the SFTP server program failed";
  }
  mounted.mountedAt(at);
  return "";
}

}  // namespace

std::string mountEmpty(const FileSystem& fileSystem, const fs::path& work,
                       const fs::path& at, Mounted& mounted) {
  std::string missing = driverMissing(fileSystem);
  if (!missing.empty()) return missing;
  switch (fileSystem.source) {
    case Source::nothing:
      return mountByKernel(fileSystem, at, nullptr, mounted);
    case Source::layers:
      return mountLayers(fileSystem, work, at, mounted);
    case Source::image:
      return mountImage(fileSystem, work, at, mounted);
    case Source::folder:
      return mountFolder(fileSystem, work, at, mounted);
    case Source::sftpServer:
      return mountFromSftpServer(fileSystem, work, at, mounted);
  }
  return "no way to make it";
}

}  // namespace mounts
