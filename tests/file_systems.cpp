#include "file_systems.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

Mounted::~Mounted() {
  mount_.reset();
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
}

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
       .source = Source::sshServer,
       .tools = {{"sshfs", "sshfs"},
                 {"/usr/sbin/sshd", "openssh-server"},
                 {"ssh-keygen", "openssh-client"}},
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

// A loopback TCP port that nothing listens on just now.
int freeLoopbackPort() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(s);
  return port;
}

// Whether something accepts connections on the loopback `port`, waiting up
// to five seconds for it.
bool listening(int port) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected =
        connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    if (connected) return true;
    usleep(50000);
  }
  return false;
}

// sshfs to this machine, served by an ssh server of the test's own on a
// loopback port, with a throwaway host key; root comes in with a throwaway
// key of its own. The server and its keys live in `work`.
std::string mountFromSshServer(const fs::path& work, const fs::path& at,
                               Mounted& mounted) {
  fs::create_directory(work / "source");
  const fs::path hostKey = work / "host_key";
  const fs::path clientKey = work / "client_key";
  for (const fs::path& key : {hostKey, clientKey}) {
    // cppcheck-suppress useStlAlgorithm
    if (!shell("ssh-keygen -q -t ed25519 -N '' -f " + quoted(key))) {
      return "ssh-keygen failed";
    }
  }
  const int port = freeLoopbackPort();
  if (port < 0) return "no free loopback port";
  const fs::path config = work / "sshd_config";
  harness::writeFile(
      config, "ListenAddress 127.0.0.1:" + std::to_string(port) + "\nHostKey " +
                  hostKey.string() + "\nAuthorizedKeysFile " +
                  clientKey.string() +
                  ".pub\nPermitRootLogin prohibit-password" +
                  "\nStrictModes no\nPasswordAuthentication no" +
                  "\nKbdInteractiveAuthentication no\nUsePAM no\nPidFile none" +
                  "\nSubsystem sftp internal-sftp\n");
  // The server will not start without its privilege separation directory.
  std::error_code ignored;
  fs::create_directories("/run/sshd", ignored);
  const fs::path log = work / "sshd.log";
  const pid_t server = fork();
  if (server < 0) return std::string("fork: ") + std::strerror(errno);
  if (server == 0) {
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, STDERR_FILENO);
    execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  mounted.serverStarted(server);
  if (!listening(port)) {
    return "the private ssh server did not start: " + harness::slurp(log);
  }
  if (!shell("sshfs -p " + std::to_string(port) +
             " -o IdentityFile=" + quoted(clientKey) +
             ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null," +
             "BatchMode=yes root@127.0.0.1:" + quoted(work / "source") + " " +
             quoted(at))) {
    return "sshfs to the private ssh server failed";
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
    case Source::sshServer:
      return mountFromSshServer(work, at, mounted);
  }
  return "no way to make it";
}

}  // namespace mounts
