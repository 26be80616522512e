// Disk faults that POSIX can bring about for a test: permissions that bind
// even root, and a limit on the size of a file.
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>

#include "disk_faults.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;

// Makes file permissions bind the calling thread even when it runs as root,
// by lowering the two capabilities that override them. Capabilities belong to
// a thread, so the rest of the process keeps them.
class PermissionsBind {
 public:
  PermissionsBind() {
    syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct lowered[2];
    std::memcpy(lowered, saved_, sizeof lowered);
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    syscall(SYS_capset, &header_, lowered);
  }
  ~PermissionsBind() { syscall(SYS_capset, &header_, saved_); }
  PermissionsBind(const PermissionsBind&) = delete;
  PermissionsBind& operator=(const PermissionsBind&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
};

// Files of this process can grow to `bytes` and no further; a write past it
// fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previousHandler_)(int);
};

// Permissions bind, and with a `limit` other than 0, files may grow this far.
struct Binding {
  explicit Binding(rlim_t limit) {
    if (limit != 0) fileSize.emplace(limit);
  }
  PermissionsBind permissions;
  std::optional<FileSizeLimit> fileSize;
};

}  // namespace

std::vector<DiskFault> HostDiskFaults() {
  return {
      {.name = "the scene folder is read-only",
       .prepare =
           [](const fs::path& cwd, const std::string& earlier) {
             MakeSceneFolder(cwd, earlier);
             fs::permissions(cwd / kFolder, fs::perms::owner_read | fs::perms::owner_exec);
           },
       .keepsEarlierFace = true,
       .writeOp = "open",
       .writeCause = "Permission denied",
       .openCause = "No such file or directory",
       .during = [] { return std::make_shared<Binding>(0); }},
      {.name = "a write fails half-way",
       .prepare = MakeSceneFolder,
       .keepsEarlierFace = true,
       .writeOp = "write",
       .writeCause = "File too large",
       .openCause = "No such file or directory",
       .during = [] { return std::make_shared<Binding>(4096); }},
  };
}

}  // namespace panofetch
