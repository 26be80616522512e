#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

Error WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError("write", path, errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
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

Error WriteFileReplacing(const std::string& path, std::string_view bytes) {
  std::string temporary;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    temporary = TemporaryName(path, attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) return SystemError("open", path, errno);
  }
  Error error = WriteAll(fd, bytes, path);
  if (::close(fd) != 0 && error.ok()) error = SystemError("close", path, errno);
  if (error.ok() && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = SystemError("rename", path, errno);
  }
  if (error.failed()) ::unlink(temporary.c_str());
  return error;
}

Result<std::unique_ptr<InputFile>> OpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {nullptr, SystemError("open", path, errno)};
  return {std::make_unique<PosixInputFile>(fd, path), {}};
}

}  // namespace panofetch
