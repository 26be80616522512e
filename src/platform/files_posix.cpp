#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "platform/files.h"

namespace panofetch {
namespace {

Error SystemError(std::string_view op, const std::string& path, int code) {
  return Error::Fail(std::string(op) + " " + path + ": " + std::generic_category().message(code));
}

// A name beside `path` that no other writer in this process uses; `attempt`
// moves on to the next one when another process happens to hold it.
std::string TemporaryName(const std::string& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, base) + "." + path.substr(base) + ".tmp" + std::to_string(::getpid()) +
         "-" + std::to_string(counter++) + "-" + std::to_string(attempt);
}

// The folder of `path`, for a file to be made in it.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Error WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError("write", path, errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Holds off Ctrl+C, SIGTERM and SIGHUP for its lifetime: they come in, and
// end the process, once it is over.
class HeldInterrupts {
 public:
  HeldInterrupts() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~HeldInterrupts() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;

 private:
  sigset_t previous_;
};

// Gives the anonymous file `fd` the name `name`. linkat with AT_EMPTY_PATH
// needs a privilege; the file's entry under /proc does not.
bool Link(int fd, const std::string& name) {
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// An O_TMPFILE file: it has no name until Commit, so the system drops it
// however the process ends before.
class AnonymousReplacement final : public FileReplacement {
 public:
  AnonymousReplacement(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~AnonymousReplacement() override {
    if (fd_ >= 0) ::close(fd_);
  }
  AnonymousReplacement(const AnonymousReplacement&) = delete;
  AnonymousReplacement& operator=(const AnonymousReplacement&) = delete;

  Error Write(std::string_view bytes) override { return WriteAll(fd_, bytes, path_); }

  // A file cannot be linked over another one, so it gets a hidden name first
  // and is renamed over `path` from there. Between the two, interrupts are
  // held off.
  Error Commit() override {
    const int fd = std::exchange(fd_, -1);
    HeldInterrupts held;
    Error error;
    std::string temporary;
    for (unsigned attempt = 0; temporary.empty(); ++attempt) {
      const std::string name = TemporaryName(path_, attempt);
      if (Link(fd, name)) {
        temporary = name;
      } else if (errno != EEXIST || attempt == 100) {
        error = SystemError("link", path_, errno);
        break;
      }
    }
    if (::close(fd) != 0 && error.ok()) error = SystemError("close", path_, errno);
    if (error.ok() && ::rename(temporary.c_str(), path_.c_str()) != 0) {
      error = SystemError("rename", path_, errno);
    }
    if (error.failed() && !temporary.empty()) ::unlink(temporary.c_str());
    return error;
  }

 private:
  int fd_;
  std::string path_;
};

// For file systems without O_TMPFILE: a hidden name beside `path` from the
// start, with interrupts held off until the file is in place or removed, so
// that only a kill that cannot be caught leaves it behind.
class NamedReplacement final : public FileReplacement {
 public:
  NamedReplacement(std::unique_ptr<HeldInterrupts> held, int fd, std::string temporary,
                   std::string path)
      : held_(std::move(held)), fd_(fd), temporary_(std::move(temporary)), path_(std::move(path)) {}
  ~NamedReplacement() override {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temporary_.c_str());
  }
  NamedReplacement(const NamedReplacement&) = delete;
  NamedReplacement& operator=(const NamedReplacement&) = delete;

  Error Write(std::string_view bytes) override { return WriteAll(fd_, bytes, path_); }

  Error Commit() override {
    Error error;
    if (::close(std::exchange(fd_, -1)) != 0) error = SystemError("close", path_, errno);
    if (error.ok() && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
      error = SystemError("rename", path_, errno);
    }
    if (error.failed()) ::unlink(temporary_.c_str());
    held_.reset();
    return error;
  }

 private:
  // From before the file is made until it is in place or gone; declared
  // first, so that it goes last.
  std::unique_ptr<HeldInterrupts> held_;
  int fd_;
  std::string temporary_;
  std::string path_;
};

Result<std::unique_ptr<FileReplacement>> BeginNamed(const std::string& path) {
  auto held = std::make_unique<HeldInterrupts>();
  for (unsigned attempt = 0;; ++attempt) {
    std::string temporary = TemporaryName(path, attempt);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      return {std::make_unique<NamedReplacement>(std::move(held), fd, std::move(temporary), path),
              {}};
    }
    if (errno != EEXIST || attempt == 100) return {nullptr, SystemError("open", path, errno)};
  }
}

class PosixInputFile final : public InputFile {
 public:
  PosixInputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  Result<std::size_t> Read(void* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return {static_cast<std::size_t>(n), {}};
      if (errno != EINTR) return {0, SystemError("read", path_, errno)};
    }
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

Result<bool> PathExists(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) return {true, {}};
  if (errno == ENOENT || errno == ENOTDIR) return {false, {}};
  return {false, SystemError("stat", path, errno)};
}

Error MakeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  return SystemError("mkdir", path, errno);
}

Result<std::unique_ptr<FileReplacement>> BeginReplacing(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) return {std::make_unique<AnonymousReplacement>(fd, path), {}};
  // EOPNOTSUPP: a file system without such files; EISDIR: a kernel that
  // knows no O_TMPFILE and took the folder for the file to open.
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return BeginNamed(path);
  return {nullptr, SystemError("open", path, errno)};
}

Result<std::unique_ptr<InputFile>> OpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {nullptr, SystemError("open", path, errno)};
  return {std::make_unique<PosixInputFile>(fd, path), {}};
}

}  // namespace panofetch
