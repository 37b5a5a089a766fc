#include "localtools/process_confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "localtools/confined_path.h"

namespace bv {
namespace {

// Rights of later ABI versions than the installed kernel headers may know.
// Values are the kernel's, fixed by its user interface (landlock(7)).
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
constexpr uint64_t LANDLOCK_ACCESS_FS_TRUNCATE = 1ULL << 14;  // ABI 3
#endif

constexpr uint64_t kExecute = LANDLOCK_ACCESS_FS_EXECUTE;
constexpr uint64_t kReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr uint64_t kWriteFile = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE;
constexpr uint64_t kWrite = kWriteFile | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                            LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SYM |
                            LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_REFER;
// Rights that apply to a file as opposed to a folder.
constexpr uint64_t kFileRights = kExecute | kReadFile | kWriteFile;

// The ruleset's attributes as the kernel's interface lays them out; the
// installed headers may predate the later members.
struct RulesetAttributes {
  uint64_t handledAccessFs = 0;
  uint64_t handledAccessNet = 0;
  uint64_t scoped = 0;  // ABI 6
};
constexpr uint64_t kNetBindTcp = 1ULL << 0;  // ABI 4
constexpr uint64_t kNetConnectTcp = 1ULL << 1;
constexpr uint64_t kScopeAbstractUnixSocket = 1ULL << 0;
constexpr uint64_t kScopeSignal = 1ULL << 1;

// Every right the kernel of a given ABI version knows; handling all of them
// makes each one closed unless a rule grants it.
uint64_t rightsOfABI(int abi) {
  uint64_t rights = kExecute | kRead | kWrite | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_BLOCK;
  if (abi < 2) rights &= ~static_cast<uint64_t>(LANDLOCK_ACCESS_FS_REFER);
  if (abi < 3) rights &= ~LANDLOCK_ACCESS_FS_TRUNCATE;
  return rights;
}

// Folders every program needs to start and run: itself, its libraries, the
// system's configuration (name service, certificates, locales).
constexpr const char* kSystemFolders[] = {"/usr",   "/bin",    "/sbin", "/lib", "/lib32",
                                          "/lib64", "/libx32", "/etc",  "/opt"};
// Read only: runtimes learn about the machine and themselves here.
constexpr const char* kSystemInformation[] = {"/proc", "/sys"};
constexpr const char* kReadableDevices[] = {"/dev/zero", "/dev/random", "/dev/urandom"};

// The user's own git configuration, read only. git stops when it can see
// one of these files but not read it (Landlock hides no file from stat), so
// a program the user allowed that runs git needs them. Our own git runs skip
// the global file (see git_run.h) but still read the default ignore and
// attribute files.
std::vector<std::string> gitConfigurationFiles() {
  std::vector<std::string> files;
  const char* home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string config;
  if (xdg && xdg[0] == '/')
    config = std::string(xdg) + "/git";
  else if (home && home[0] == '/')
    config = std::string(home) + "/.config/git";
  if (home && home[0] == '/') files.push_back(std::string(home) + "/.gitconfig");
  if (!config.empty()) {
    for (const char* name : {"/config", "/ignore", "/attributes"}) files.push_back(config + name);
  }
  return files;
}

class Ruleset {
 public:
  Ruleset(int fd, uint64_t handled) : fd_(fd), handled_(handled) {}

  // False when the path cannot be opened: a folder this system does not have.
  bool allow(const std::string& path, uint64_t rights) {
    UniqueFd target(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!target) return false;
    struct stat info {};
    if (::fstat(target.get(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode)) rights &= kFileRights;
    add(target.get(), rights, path);
    return true;
  }

  // Only a regular file (a link to one, as dotfile setups make, grants the
  // file it names, as the program will read that one).
  void allowRegularFile(const std::string& path, uint64_t rights) {
    UniqueFd target(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat info {};
    if (!target || ::fstat(target.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    add(target.get(), rights & kFileRights, path);
  }

  // The checked file, if it is still the one at its place; otherwise
  // nothing (the program then cannot read what is there now).
  void allowChecked(int folderFd, const CheckedFile& file, uint64_t rights) {
    const UniqueFd target = openBeneath(folderFd, file.relative, O_PATH);
    struct stat info {};
    if (!target || ::fstat(target.get(), &info) != 0) return;
    if (info.st_dev != file.device || info.st_ino != file.inode || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
      return;
    }
    add(target.get(), rights & kFileRights, file.relative);
  }

  UniqueFd release() { return std::move(fd_); }

 private:
  void add(int target, uint64_t rights, const std::string& path) {
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights & handled_;
    rule.parent_fd = target;
    if (rule.allowed_access == 0) return;
    if (::syscall(SYS_landlock_add_rule, fd_.get(), LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
      throw std::system_error(errno, std::generic_category(), "landlock_add_rule " + path);
    }
  }

  UniqueFd fd_;
  uint64_t handled_;
};

// A new ruleset handling every file right of the kernel's ABI, and, where
// `closeNetwork` and the kernel allow, TCP; empty without Landlock.
std::optional<Ruleset> newRuleset(bool closeNetwork) {
  const int abi = landlockABI();
  if (abi == 0) return std::nullopt;
  RulesetAttributes attributes{};
  attributes.handledAccessFs = rightsOfABI(abi);
  if (closeNetwork && abi >= 4) attributes.handledAccessNet = kNetBindTcp | kNetConnectTcp;
  if (abi >= 6) attributes.scoped = kScopeAbstractUnixSocket | kScopeSignal;
  // An older kernel reads only the members it knows.
  const size_t size = abi >= 6   ? sizeof attributes
                      : abi >= 4 ? offsetof(RulesetAttributes, scoped)
                                 : sizeof attributes.handledAccessFs;
  const long fd = ::syscall(SYS_landlock_create_ruleset, &attributes, size, 0);
  if (fd < 0) {
    if (errno == ENOSYS || errno == EOPNOTSUPP) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "landlock_create_ruleset");
  }
  return Ruleset(static_cast<int>(fd), attributes.handledAccessFs);
}

}  // namespace

int landlockABI() {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

UniqueFd buildConfinementRuleset(const ConfinementPolicy& policy) {
  auto made = newRuleset(false);
  if (!made) return {};
  Ruleset& rules = *made;

  uint64_t folderRights = policy.folderWritable ? kRead | kWrite | kExecute : kRead;
  if (!policy.folderWritable && !policy.folderFilesReadable) folderRights = LANDLOCK_ACCESS_FS_READ_DIR;
  if (!rules.allow(policy.folder, folderRights)) {
    throw std::system_error(errno, std::generic_category(), "open " + policy.folder);
  }
  if (!policy.readableFiles.empty()) {
    const UniqueFd folder(::open(policy.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const CheckedFile& file : policy.readableFiles) rules.allowChecked(folder.get(), file, kReadFile);
  }
  for (const char* path : kSystemFolders) rules.allow(path, kRead | kExecute);
  for (const std::string& path : policy.programs) rules.allowRegularFile(path, kReadFile | kExecute);
  for (const char* path : kSystemInformation) rules.allow(path, kRead);
  for (const char* path : kReadableDevices) rules.allow(path, kReadFile);
  rules.allow("/dev/null", kReadFile | kWriteFile);
  for (const std::string& file : gitConfigurationFiles()) rules.allowRegularFile(file, kReadFile);
  if (!policy.temporaryFolder.empty() && !rules.allow(policy.temporaryFolder, kRead | kWrite | kExecute)) {
    throw std::system_error(errno, std::generic_category(), "open " + policy.temporaryFolder);
  }
  return rules.release();
}

UniqueFd buildSystemOnlyRuleset() {
  auto made = newRuleset(true);
  if (!made) return {};
  for (const char* path : {"/usr", "/lib", "/lib32", "/lib64", "/libx32"}) made->allow(path, kRead);
  return made->release();
}

}  // namespace bv
