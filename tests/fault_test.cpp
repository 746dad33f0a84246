// The program under faults of real file systems: read-only, giving no entry
// types, a large directory on disk and the lower layer of an overlay; then
// on each file system people rename folders on, made fresh from an image or
// a driver, those that refuse the exclusive rename among them, with aborts
// sent inside the renames' system calls.
// Each test runs in a private mount namespace of its own, so its mounts are
// seen by nobody else; where the machine cannot mount, or a file system's
// kernel module or driver is missing, the test is skipped with the reason.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "transcript.h"

namespace {

namespace fs = std::filesystem;
using harness::Result;
using harness::ScratchDir;

// Why this process cannot make mounts of its own, or empty when it can.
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

// Runs a shell command made of the test's own paths; true on status 0.
bool shell(const std::string& command) {
  // NOLINTNEXTLINE(cert-env33-c): the commands are the test's own
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A mount over `at`, taken down at the end of the test.
class Mount {
 public:
  explicit Mount(fs::path at) : at_(std::move(at)) {}
  ~Mount() { umount2(at_.c_str(), MNT_DETACH); }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

 private:
  fs::path at_;
};

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string refused = privateMountsRefused();
    if (!refused.empty()) GTEST_SKIP() << refused;
  }
};

TEST_F(Faults, ReadOnlyFileSystemFailsTheFirstRenameAndChangesNothing) {
  const ScratchDir scratch;
  const fs::path& dir = scratch.path();
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  ASSERT_EQ(mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr), 0);
  const Mount bound(dir);
  ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr,
                  MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            0)
      << std::strerror(errno);

  const Result result = harness::run(dir, "x\n\n");
  EXPECT_EQ(result.out, expected::upToRenames({"xa", "xb"}) +
                            "rename a xa: Read-only file system\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(harness::tree(dir), "a/\nb/\n");
}

// Whether any entry of `dir` comes with its type.
bool listingGivesTypes(const fs::path& dir) {
  DIR* stream = opendir(dir.c_str());
  if (stream == nullptr) return true;
  bool typed = false;
  while (const dirent* entry = readdir(stream)) {
    typed = typed || entry->d_type != DT_UNKNOWN;
  }
  closedir(stream);
  return typed;
}

TEST_F(Faults, FileSystemWithoutEntryTypes) {
  const ScratchDir scratch;
  const fs::path image = scratch.path() / "image";
  const fs::path dir = scratch.path() / "ext4";
  fs::create_directory(dir);
  ASSERT_TRUE(shell("truncate -s 8M " + quoted(image) +
                    " && mkfs.ext4 -q -O ^filetype " + quoted(image)))
      << "mkfs.ext4 failed";
  if (!shell("mount -o loop " + quoted(image) + " " + quoted(dir))) {
    GTEST_SKIP() << "cannot mount a loop device here";
  }
  const Mount ext4(dir);
  fs::create_directory(dir / "real");
  harness::writeFile(dir / "file", "data");
  fs::create_directory_symlink("real", dir / "link");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_FALSE(listingGivesTypes(dir)) << "the listing gives types after all";

  const Result result = harness::run(dir, "x\n\n");
  EXPECT_EQ(result.out, expected::upToRenames({"xlost+found", "xreal"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(harness::tree(dir),
            "fifo|\nfile = data\nlink@ -> real\nxlost+found/\nxreal/\n");
}

// On a disk file system the listing order follows hashes, not names, so a
// renamed folder could be met again by a pass that lists as it goes.
TEST(LargeDirectory, EveryFolderIsRenamedExactlyOnce) {
  constexpr int count = 5000;
  const ScratchDir scratch;
  std::vector<std::string> lines;
  std::string after;
  for (int i = 0; i < count; ++i) {
    char name[16];
    (void)std::snprintf(name, sizeof name, "d%05d", i);
    ASSERT_EQ(mkdir((scratch.path() / name).c_str(), 0755), 0);
    lines.push_back(std::string("d") + name);
    after += std::string("d") + name + "/\n";
  }
  const Result result = harness::run(scratch.path(), "d\n\n");
  EXPECT_EQ(result.out, expected::upToRenames(lines));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(harness::tree(scratch.path()), after);
}

// ---------------------------------------------------------------------------
// The same program on the file systems people rename folders on, each made
// fresh for the test: a run, a new name that is taken, an abort inside each
// system call of a rename, and names near the length limit. Where the
// exclusive rename is refused (FUSE), each rename takes the fallback: look
// the new name up, and rename only when it is free.

std::string slurp(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream contents;
  contents << stream.rdbuf();
  return contents.str();
}

// The file systems the running kernel has, as it lists them.
std::string kernelFileSystems() { return slurp("/proc/filesystems"); }

// Whether the kernel has the file system `type`, loading its module where
// it can.
bool kernelHas(const std::string& type) {
  const auto listed = [&type] {
    return kernelFileSystems().find("\t" + type + "\n") != std::string::npos;
  };
  return listed() || (shell("modprobe " + type) && listed());
}

// A command a file system needs, and the Debian package that has it.
struct Tool {
  const char* command;
  const char* package;
};

// Why one of `tools` cannot be run, or empty when all can.
std::string missingTool(std::initializer_list<Tool> tools) {
  for (const Tool& tool : tools) {
    // cppcheck-suppress useStlAlgorithm
    if (!shell(std::string("command -v ") + tool.command)) {
      return std::string(tool.command) + " is not installed (Debian package " +
             tool.package + ")";
    }
  }
  return "";
}

// A file system mounted for one test, and the server behind it if the test
// started one. Taken down at the end of the test: the mount, then the
// server.
class Mounted {
 public:
  Mounted() = default;
  ~Mounted() {
    mount_.reset();
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;

  void mountedAt(const fs::path& at) { mount_.emplace(at); }
  void serverStarted(pid_t server) { server_ = server; }

 private:
  std::optional<Mount> mount_;
  pid_t server_ = -1;
};

// Mounts a new image of `size`, made by the command `make`, from a loop
// device as `type`. Returns why it could not, or empty.
std::string mountImage(const fs::path& work, const fs::path& at,
                       Mounted& mounted, const std::string& size,
                       const std::string& make, const std::string& type) {
  const fs::path image = work / "image";
  if (!shell("truncate -s " + size + " " + quoted(image) + " && " + make + " " +
             quoted(image))) {
    return make + " failed";
  }
  if (!shell("mount -t " + type + " -o loop " + quoted(image) + " " +
             quoted(at))) {
    return "cannot mount " + type + " from a loop device here";
  }
  mounted.mountedAt(at);
  return "";
}

// A kernel file system on a new loop image.
struct KernelImage {
  const char* type;
  const char* size;
  Tool make;
  const char* options;  // for `make`
};

std::string mountKernelImage(const fs::path& work, const fs::path& at,
                             Mounted& mounted, const KernelImage& image) {
  const std::string type = image.type;
  if (!kernelHas(type)) return "the kernel has no " + type + " file system";
  std::string missing = missingTool({image.make});
  if (!missing.empty()) return missing;
  return mountImage(work, at, mounted, image.size,
                    std::string(image.make.command) + image.options, type);
}

// Why a FUSE file system served by `tools` cannot be mounted here, or
// empty when it can.
std::string fuseRefused(std::initializer_list<Tool> tools) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
  if (!kernelHas("fuse")) return "the kernel has no FUSE";
  return missingTool(tools);
}

std::string mountTmpfs(const fs::path&, const fs::path& at, Mounted& mounted) {
  if (mount("tmpfs", at.c_str(), "tmpfs", 0, nullptr) != 0) {
    return std::string("cannot mount tmpfs: ") + std::strerror(errno);
  }
  mounted.mountedAt(at);
  return "";
}

std::string mountExt4(const fs::path& work, const fs::path& at,
                      Mounted& mounted) {
  return mountKernelImage(work, at, mounted,
                          {"ext4", "32M", {"mkfs.ext4", "e2fsprogs"}, " -q"});
}

std::string mountXfs(const fs::path& work, const fs::path& at,
                     Mounted& mounted) {
  // 300 MiB is the smallest file system mkfs.xfs makes; the image is sparse.
  return mountKernelImage(work, at, mounted,
                          {"xfs", "300M", {"mkfs.xfs", "xfsprogs"}, " -q"});
}

std::string mountBtrfs(const fs::path& work, const fs::path& at,
                       Mounted& mounted) {
  return mountKernelImage(
      work, at, mounted,
      {"btrfs", "128M", {"mkfs.btrfs", "btrfs-progs"}, " -q"});
}

std::string mountVfat(const fs::path& work, const fs::path& at,
                      Mounted& mounted) {
  return mountKernelImage(work, at, mounted,
                          {"vfat", "32M", {"mkfs.vfat", "dosfstools"}, ""});
}

std::string mountExfat(const fs::path& work, const fs::path& at,
                       Mounted& mounted) {
  return mountKernelImage(work, at, mounted,
                          {"exfat", "32M", {"mkfs.exfat", "exfatprogs"}, ""});
}

// Folders made through the mount live in the upper layer.
std::string mountOverlay(const fs::path& work, const fs::path& at,
                         Mounted& mounted) {
  if (!kernelHas("overlay")) return "the kernel has no overlay file system";
  for (const char* layer : {"lower", "upper", "work"}) {
    fs::create_directory(work / layer);
  }
  const std::string layers = "lowerdir=" + (work / "lower").string() +
                             ",upperdir=" + (work / "upper").string() +
                             ",workdir=" + (work / "work").string();
  if (mount("overlay", at.c_str(), "overlay", 0, layers.c_str()) != 0) {
    return std::string("cannot mount overlay: ") + std::strerror(errno);
  }
  mounted.mountedAt(at);
  return "";
}

std::string mountExfatFuse(const fs::path& work, const fs::path& at,
                           Mounted& mounted) {
  std::string refused = fuseRefused(
      {{"mount.exfat-fuse", "exfat-fuse"}, {"mkfs.exfat", "exfatprogs"}});
  if (!refused.empty()) return refused;
  return mountImage(work, at, mounted, "32M", "mkfs.exfat", "exfat-fuse");
}

std::string mountNtfs3g(const fs::path& work, const fs::path& at,
                        Mounted& mounted) {
  std::string refused =
      fuseRefused({{"ntfs-3g", "ntfs-3g"}, {"mkntfs", "ntfs-3g"}});
  if (!refused.empty()) return refused;
  return mountImage(work, at, mounted, "32M", "mkntfs -q -F", "ntfs-3g");
}

std::string mountBindfs(const fs::path& work, const fs::path& at,
                        Mounted& mounted) {
  std::string refused = fuseRefused({{"bindfs", "bindfs"}});
  if (!refused.empty()) return refused;
  fs::create_directory(work / "source");
  if (!shell("bindfs " + quoted(work / "source") + " " + quoted(at))) {
    return "bindfs failed";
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
// key of its own.
std::string mountSshfs(const fs::path& work, const fs::path& at,
                       Mounted& mounted) {
  std::string refused = fuseRefused({{"sshfs", "sshfs"},
                                     {"/usr/sbin/sshd", "openssh-server"},
                                     {"ssh-keygen", "openssh-client"}});
  if (!refused.empty()) return refused;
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
  const std::string log = (work / "sshd.log").string();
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
    return "the private ssh server did not start: " + slurp(work / "sshd.log");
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

// What the tests below need to know of a file system.
struct FileSystem {
  const char* name;
  // Mounts an empty instance over `at`, keeping its image, source or keys in
  // `work`; returns why that cannot be done here, or empty once mounted.
  // cppcheck-suppress unusedStructMember
  std::string (*mount)(const fs::path& work, const fs::path& at,
                       Mounted& mounted);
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
void PrintTo(const FileSystem& fileSystem, std::ostream* out) {
  *out << fileSystem.name;
}

const FileSystem fileSystems[] = {
    {.name = "tmpfs", .mount = mountTmpfs},
    {.name = "ext4", .mount = mountExt4},
    {.name = "xfs", .mount = mountXfs, .notEmpty = "File exists"},
    {.name = "btrfs", .mount = mountBtrfs},
    {.name = "overlay", .mount = mountOverlay},
    {.name = "vfat",
     .mount = mountVfat,
     .ignoresCase = true,
     .countsUtf16Units = true,
     .holdsLinks = false},
    {.name = "exfat",
     .mount = mountExfat,
     .ignoresCase = true,
     .countsUtf16Units = true,
     .holdsLinks = false},
    {.name = "exfat_fuse",
     .mount = mountExfatFuse,
     .refusesExclusiveRename = true,
     .ignoresCase = true,
     .countsUtf16Units = true,
     .holdsLinks = false},
    {.name = "ntfs_3g",
     .mount = mountNtfs3g,
     .refusesExclusiveRename = true,
     .countsUtf16Units = true},
    {.name = "bindfs", .mount = mountBindfs, .refusesExclusiveRename = true},
    // The ssh file transfer protocol has no codes for a name too long or a
    // folder not empty: the server sends "bad message" and "failure", which
    // sshfs turns into EBADMSG and EPERM.
    {.name = "sshfs",
     .mount = mountSshfs,
     .refusesExclusiveRename = true,
     .tooLong = "Bad message",
     .notEmpty = "Operation not permitted"},
};

constexpr const char* strace = "/usr/bin/strace";

// Runs the program under strace, which logs to `log` each system call
// naming the folder "a" or its new name "xa", and also makes `injection`
// (such as "inject=rename:delay_enter=300000:when=1") on those calls.
std::vector<std::string> traced(const fs::path& log,
                                const std::string& injection = "") {
  // An instrumented program's leak check cannot run under a tracer, and the
  // fault shim is loaded ahead of its sanitizer runtime.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> words = {
      strace,
      "-f",
      "-o",
      log.string(),
      "-P",
      "a",
      "-P",
      "xa",
      "-E",
      std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
          ":detect_leaks=0:verify_asan_link_order=0"};
  if (!injection.empty()) {
    words.push_back("-e");
    words.push_back(injection);
  }
  return words;
}

// One system call from strace's log: its name and its result, such as "0"
// or "-1 EINVAL".
struct Call {
  std::string name;
  std::string result;
};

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

// Standard error less strace's own notes.
std::string programErrors(const std::string& err) {
  std::istringstream lines(err);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(std::string(strace) + ": ")) kept += line + "\n";
  }
  return kept;
}

// The calls of the log that name `name`, in their order.
std::vector<Call> callsNaming(const fs::path& log, const std::string& name) {
  std::vector<Call> calls;
  for (const std::string& line : logLines(log)) {
    if (line.find('"' + name + '"') != std::string::npos) {
      calls.push_back(callOf(line));
    }
  }
  return calls;
}

// The calls as the steps of a rename, "renameat2 = -1 EINVAL; lstat = -1
// ENOENT; rename = 0": the exclusive rename, a look-up of the new name
// whichever call the C library makes for lstat, and a plain rename.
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

constexpr const char* exclusivePath = "renameat2 = 0";
constexpr const char* fallbackPath =
    "renameat2 = -1 EINVAL; lstat = -1 ENOENT; rename = 0";

// The two ways a run can meet a file system: as it is, and with the
// exclusive rename refused by the fault shim, so that each rename takes the
// fallback there too.
struct Way {
  const char* name;
  std::string_view fault;  // for the fault shim; empty for none
};
constexpr Way asItIs{"as it is", ""};
constexpr Way throughTheFallback{"through the fallback", "noreplace-einval"};
constexpr Way bothWays[] = {asItIs, throughTheFallback};

class OnFileSystem : public ::testing::TestWithParam<FileSystem> {
 protected:
  void SetUp() override {
    const std::string refused = privateMountsRefused();
    if (!refused.empty()) GTEST_SKIP() << refused;
    if (access(strace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    fs::create_directory(at());
    const std::string reason =
        GetParam().mount(scratch_.path(), at(), mounted_);
    if (!reason.empty()) GTEST_SKIP() << GetParam().name << ": " << reason;
  }

  fs::path at() const { return scratch_.path() / "mount"; }

  // A new directory for one case, inside the file system.
  fs::path caseDir() {
    fs::path dir = at() / ("case" + std::to_string(++cases_));
    fs::create_directory(dir);
    return dir;
  }

  // A new file for strace's log, outside the file system.
  fs::path logFile() {
    return scratch_.path() / ("log" + std::to_string(++logs_));
  }

  // The ways that, between them, take both paths of a rename where both
  // can be taken: as it is, and where the file system takes the exclusive
  // rename, also through the fallback.
  std::vector<Way> waysToEachPath() const {
    if (GetParam().refusesExclusiveRename) return {asItIs};
    return {asItIs, throughTheFallback};
  }

 private:
  const ScratchDir scratch_;
  Mounted mounted_;
  int cases_ = 0;
  int logs_ = 0;
};

// Each folder is renamed with everything in it. An empty prefix keeps each
// name, where the exclusive rename, or the fallback's look-up, would find the
// name taken by the folder itself: it is renamed to itself by a plain rename.
TEST_P(OnFileSystem, RenamesEachFolderWithItsContents) {
  struct Case {
    std::string prefix;
    Way way;
    std::string path;  // the steps of the calls naming a's new name
  };
  std::vector<Case> cases = {
      {"x", asItIs,
       GetParam().refusesExclusiveRename ? fallbackPath : exclusivePath},
      {"", asItIs, "rename = 0"},
  };
  if (!GetParam().refusesExclusiveRename) {
    // The fault shim answers the exclusive rename itself, without a call.
    cases.push_back({"x", throughTheFallback, "lstat = -1 ENOENT; rename = 0"});
  }
  for (const Case& c : cases) {
    const std::string what =
        "prefix \"" + c.prefix + "\", " + std::string(c.way.name);
    const fs::path dir = caseDir();
    harness::makeFolderWithMarker(dir / "a", "a's");
    fs::create_directories(dir / "b" / "inner");
    harness::writeFile(dir / "b" / "inner" / "file", "b's");
    const fs::path log = logFile();

    const Result result = harness::run(
        dir, c.prefix + "\n\n",
        {.fault = std::string(c.way.fault), .wrapper = traced(log)});

    const std::string& p = c.prefix;
    EXPECT_EQ(result.out, expected::upToRenames({p + "a", p + "b"})) << what;
    EXPECT_EQ(programErrors(result.err), "") << what;
    EXPECT_EQ(result.status, 0) << what;
    EXPECT_EQ(harness::tree(dir), p + "a/\n" + p + "a/marker = a's\n" + p +
                                      "b/\n" + p + "b/inner/\n" + p +
                                      "b/inner/file = b's\n")
        << what;
    EXPECT_EQ(steps(callsNaming(log, p + "a")), c.path) << what;
  }
}

// Whatever takes the new name stays. The kernel answers the exclusive rename
// with EEXIST before it asks the file system, FUSE included, so as it is
// these runs never reach the fallback; through the fallback the look-up
// finds the entry and no rename is made.
TEST_P(OnFileSystem, NeverReplacesATakenName) {
  const FileSystem& fileSystem = GetParam();
  struct Case {
    const char* what;
    void (*make)(const fs::path& dir);
    bool listed;  // whether the entry taking the name is a folder
    std::string treeAfter;
  };
  const std::string folders = "a/\na/marker = a's\nb/\nb/marker = b's\n";
  std::vector<Case> cases = {
      {"an empty folder",
       [](const fs::path& dir) { fs::create_directory(dir / "xa"); }, true,
       folders + "xa/\n"},
      {"a folder with contents",
       [](const fs::path& dir) {
         harness::makeFolderWithMarker(dir / "xa", "theirs");
       },
       true, folders + "xa/\nxa/marker = theirs\n"},
      {"a file",
       [](const fs::path& dir) { harness::writeFile(dir / "xa", "theirs"); },
       false, folders + "xa = theirs\n"},
  };
  if (fileSystem.holdsLinks) {
    cases.push_back({"a link to a folder",
                     [](const fs::path& dir) {
                       fs::create_directory_symlink("b", dir / "xa");
                     },
                     false, folders + "xa@ -> b\n"});
    cases.push_back(
        {"a dangling link",
         [](const fs::path& dir) { fs::create_symlink("nowhere", dir / "xa"); },
         false, folders + "xa@ -> nowhere\n"});
  }
  if (fileSystem.ignoresCase) {
    cases.push_back(
        {"a file whose name differs only in case",
         [](const fs::path& dir) { harness::writeFile(dir / "XA", "theirs"); },
         false, "XA = theirs\n" + folders});
  }
  for (const Way& way : bothWays) {
    for (const Case& c : cases) {
      const fs::path dir = caseDir();
      harness::makeFolderWithMarker(dir / "a", "a's");
      harness::makeFolderWithMarker(dir / "b", "b's");
      c.make(dir);
      const fs::path log = logFile();

      const Result result = harness::run(
          dir, "x\n\n",
          {.fault = std::string(way.fault), .wrapper = traced(log)});

      std::vector<std::string> lines = {"xa", "xb"};
      if (c.listed) lines.push_back("xxa");
      EXPECT_EQ(result.out,
                expected::upToRenames(lines) + "rename a xa: File exists\n")
          << c.what << ", " << way.name;
      EXPECT_EQ(programErrors(result.err), "") << c.what << ", " << way.name;
      EXPECT_EQ(result.status, 1) << c.what << ", " << way.name;
      EXPECT_EQ(harness::tree(dir), c.treeAfter) << c.what << ", " << way.name;
      EXPECT_EQ(steps(callsNaming(log, "xa")),
                way.fault.empty() ? "renameat2 = -1 EEXIST" : "lstat = 0")
          << c.what << ", " << way.name;
    }
  }
}

// The process being traced whose working directory is `dir`, or -1.
pid_t tracedProcessIn(const fs::path& dir) {
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; it != end;
       it.increment(error)) {
    const std::string pid = it->path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(it->path() / "cwd", error) != dir) continue;
    const std::string status = slurp(it->path() / "status");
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
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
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
      {"mkdir", SYS_mkdir},
#endif
  };
  for (const auto& [known, number] : numbers) {
    if (known == name) return number;
  }
  return -1;
}

// Waits until the traced process in `dir` is held inside the system call
// `call` by its tracer: stopped there for a tenth of a second, which only an
// injected delay does. Returns its id, or -1 after ten seconds.
pid_t heldProcessIn(const fs::path& dir, const std::string& call) {
  const std::string number = std::to_string(syscallNumber(call)) + " ";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const pid_t pid = tracedProcessIn(dir);
    const std::string where = "/proc/" + std::to_string(pid) + "/syscall";
    if (pid > 0 && stateOf(pid) == 't') {
      const std::string before = slurp(where);
      usleep(100000);
      // Read afresh: the file tells where the process is now.
      const std::string now = slurp(where);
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

// Whether the log shows `call` held by the injected delay and, next of all
// the calls on the folder's names, the signal `event` arriving.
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

// An abort while the program is held inside a call of the first rename, a
// to xa, by an injected delay on its way in or on its way out. Each folder
// must be left under exactly one of its two names, with its contents, and
// nothing else new may exist. The calls are those a run makes on this file
// system, found by a first run; through the fallback: the look-up and the
// rename.
TEST_P(OnFileSystem, AnAbortInsideAnyCallOfARenameLeavesEachFolderOnce) {
  const std::string before = "a/\na/marker = a's\nb/\nb/marker = b's\n";
  const std::string renamed = "b/\nb/marker = b's\nxa/\nxa/marker = a's\n";
  struct Abort {
    const char* delay;
    int event;
  };
  const Abort aborts[] = {{"delay_enter", SIGTERM},
                          {"delay_enter", SIGINT},
                          {"delay_exit", SIGTERM}};
  for (const Way& way : waysToEachPath()) {
    const fs::path firstDir = caseDir();
    fs::create_directory(firstDir / "a");
    fs::create_directory(firstDir / "b");
    const fs::path firstLog = logFile();
    harness::run(
        firstDir, "x\n\n",
        {.fault = std::string(way.fault), .wrapper = traced(firstLog)});
    const std::vector<Call> calls = callsNaming(firstLog, "xa");
    ASSERT_FALSE(calls.empty()) << way.name;
    std::map<std::string, int> seen;
    for (const Call& call : calls) {
      const int occurrence = ++seen[call.name];
      for (const Abort& abort : aborts) {
        const std::string what = std::string(way.name) + ", " + call.name +
                                 " #" + std::to_string(occurrence) + ", " +
                                 abort.delay + ", " + sigabbrev_np(abort.event);
        const fs::path dir = caseDir();
        harness::makeFolderWithMarker(dir / "a", "a's");
        harness::makeFolderWithMarker(dir / "b", "b's");
        const fs::path log = logFile();
        harness::Session session(
            dir, {.fault = std::string(way.fault),
                  .wrapper = traced(
                      log, "inject=" + call.name + ":" + abort.delay +
                               "=300000:when=" + std::to_string(occurrence))});
        session.send("x\n");
        ASSERT_TRUE(session.waitFor(expected::upToRenames({"xa", "xb"})))
            << what;
        session.send("\n");
        const pid_t held = heldProcessIn(dir, call.name);
        ASSERT_GT(held, 0) << what << ": never held inside the call";
        ASSERT_EQ(kill(held, abort.event), 0) << what;
        const Result result = session.finish();

        EXPECT_EQ(result.out, expected::upToRenames({"xa", "xb"})) << what;
        EXPECT_EQ(programErrors(result.err), "") << what;
        EXPECT_EQ(result.status, 2) << what;
        const std::string after = harness::tree(dir);
        EXPECT_TRUE(after == before || after == renamed) << what << ":\n"
                                                         << after;
        EXPECT_TRUE(signalArrivedInside(log, call.name, abort.event))
            << what << ": the log does not show the signal inside the call:\n"
            << slurp(log);
      }
    }
  }
}

// What remains of the race that the exclusive rename closes: someone else
// makes an entry under the new name after the fallback's look-up found it
// free, while the program is held on its way into the rename. An empty
// folder made then is replaced by the renamed folder; a file or a folder
// with anything in it is not, since rename refuses both, and the run stops
// there.
TEST_P(OnFileSystem, TheWindowBetweenTheLookAndTheRename) {
  const Way& way =
      GetParam().refusesExclusiveRename ? asItIs : throughTheFallback;
  struct Case {
    const char* what;
    void (*make)(const fs::path& dir);
    std::string outputAfterConfirmation;
    std::string treeAfter;
  };
  const Case cases[] = {
      {"an empty folder",
       [](const fs::path& dir) { fs::create_directory(dir / "xa"); }, "",
       "xa/\nxa/marker = a's\n"},
      {"a file",
       [](const fs::path& dir) { harness::writeFile(dir / "xa", "theirs"); },
       "rename a xa: Not a directory\n", "a/\na/marker = a's\nxa = theirs\n"},
      {"a folder with contents",
       [](const fs::path& dir) {
         harness::makeFolderWithMarker(dir / "xa", "theirs");
       },
       std::string("rename a xa: ") + GetParam().notEmpty + "\n",
       "a/\na/marker = a's\nxa/\nxa/marker = theirs\n"},
  };
  const fs::path firstDir = caseDir();
  fs::create_directory(firstDir / "a");
  const fs::path firstLog = logFile();
  harness::run(firstDir, "x\n\n",
               {.fault = std::string(way.fault), .wrapper = traced(firstLog)});
  const std::vector<Call> calls = callsNaming(firstLog, "xa");
  ASSERT_FALSE(calls.empty());
  const std::string rename = calls.back().name;
  for (const Case& c : cases) {
    const fs::path dir = caseDir();
    harness::makeFolderWithMarker(dir / "a", "a's");
    const fs::path log = logFile();
    harness::Session session(
        dir, {.fault = std::string(way.fault),
              .wrapper = traced(
                  log, "inject=" + rename + ":delay_enter=500000:when=1")});
    session.send("x\n");
    ASSERT_TRUE(session.waitFor(expected::upToRenames({"xa"}))) << c.what;
    session.send("\n");
    ASSERT_GT(heldProcessIn(dir, rename), 0) << c.what;
    c.make(dir);
    const Result result = session.finish();

    EXPECT_EQ(result.out,
              expected::upToRenames({"xa"}) + c.outputAfterConfirmation)
        << c.what;
    EXPECT_EQ(result.status, c.outputAfterConfirmation.empty() ? 0 : 1)
        << c.what;
    EXPECT_EQ(harness::tree(dir), c.treeAfter) << c.what;
    // The look-up found the name free before the entry was made.
    const std::string path = steps(callsNaming(log, "xa"));
    EXPECT_NE(path.find("lstat = -1 ENOENT; rename = "), std::string::npos)
        << c.what << ": " << path;
  }
}

// A new name of exactly 255 bytes is renamed; one byte more fails with the
// file system's own reason and changes nothing. Where the limit counts
// UTF-16 units, a name of two-byte characters passes 255 bytes well before
// it passes 255 units. As it is, a name over the limit is refused by the
// kernel's look-up of the new name, which on FUSE asks the file system
// before the exclusive rename is tried, so the fallback is never reached;
// through the fallback, the look-up of the fallback fails the same way.
TEST_P(OnFileSystem, NamesNearTheLengthLimit) {
  const FileSystem& fileSystem = GetParam();
  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "\xc3\xa9";  // 200 bytes, 100 units
  struct Case {
    const char* what;
    std::string folder;
    std::size_t prefixLength;
    bool fits;
  };
  const Case cases[] = {
      {"255 bytes", "a", 254, true},
      {"256 bytes", "a", 255, false},
      {"300 bytes in 200 units", accented, 100, fileSystem.countsUtf16Units},
      {"356 bytes in 256 units", accented, 156, false},
  };
  for (const Way& way : bothWays) {
    for (const Case& c : cases) {
      const fs::path dir = caseDir();
      harness::makeFolderWithMarker(dir / c.folder, "kept");
      const std::string prefix(c.prefixLength, 'p');
      const std::string newName = prefix + c.folder;

      const Result result =
          harness::run(dir, prefix + "\n\n", {.fault = std::string(way.fault)});

      const std::string failure = c.fits
                                      ? ""
                                      : "rename " + c.folder + " " + newName +
                                            ": " + fileSystem.tooLong + "\n";
      EXPECT_EQ(result.out, expected::upToRenames({newName}) + failure)
          << c.what << ", " << way.name;
      EXPECT_EQ(result.err, "") << c.what << ", " << way.name;
      EXPECT_EQ(result.status, c.fits ? 0 : 1) << c.what << ", " << way.name;
      std::string treeAfter = c.fits ? newName : c.folder;
      treeAfter += "/\n" + treeAfter + "/marker = kept\n";
      EXPECT_EQ(harness::tree(dir), treeAfter) << c.what << ", " << way.name;
    }
  }
}

// Each file system is shown by its name; test names number them.
INSTANTIATE_TEST_SUITE_P(Faults, OnFileSystem,
                         ::testing::ValuesIn(fileSystems));

// On overlayfs a folder of the lower layer can be renamed only where the
// mount records renamed directories (redirect_dir=on); elsewhere the kernel
// refuses with EXDEV, which stops the run before anything changed.
TEST_F(Faults, FoldersOfAnOverlaysLowerLayer) {
  if (!kernelHas("overlay")) GTEST_SKIP() << "the kernel has no overlayfs";
  struct Case {
    const char* option;
    std::string outputAfterConfirmation;
    std::string treeAfter;
  };
  const Case cases[] = {
      {"redirect_dir=off", "rename a xa: Invalid cross-device link\n",
       "a/\na/marker = a's\n"},
      {"redirect_dir=on", "", "xa/\nxa/marker = a's\n"},
  };
  for (const Case& c : cases) {
    const ScratchDir scratch;
    for (const char* layer : {"lower", "upper", "work", "mount"}) {
      fs::create_directory(scratch.path() / layer);
    }
    harness::makeFolderWithMarker(scratch.path() / "lower" / "a", "a's");
    const fs::path dir = scratch.path() / "mount";
    const std::string options =
        "lowerdir=" + (scratch.path() / "lower").string() +
        ",upperdir=" + (scratch.path() / "upper").string() +
        ",workdir=" + (scratch.path() / "work").string() + "," + c.option;
    ASSERT_EQ(mount("overlay", dir.c_str(), "overlay", 0, options.c_str()), 0)
        << c.option << ": " << std::strerror(errno);
    const Mount overlay(dir);

    const Result result = harness::run(dir, "x\n\n");

    EXPECT_EQ(result.out,
              expected::upToRenames({"xa"}) + c.outputAfterConfirmation)
        << c.option;
    EXPECT_EQ(result.status, c.outputAfterConfirmation.empty() ? 0 : 1)
        << c.option;
    EXPECT_EQ(harness::tree(dir), c.treeAfter) << c.option;
  }
}

}  // namespace
