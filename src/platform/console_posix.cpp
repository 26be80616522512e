#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace panofetch {
namespace {

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody is listening; nothing useful to do about it
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

class PosixConsole final : public Console {
 public:
  void Out(std::string_view text) override { WriteAll(STDOUT_FILENO, text); }
  void Err(std::string_view text) override { WriteAll(STDERR_FILENO, text); }

  std::optional<std::string> ReadLine() override {
    std::string line;
    bool any = false;
    for (;;) {
      if (next_ == end_ && !Fill()) return any ? std::optional<std::string>(line) : std::nullopt;
      any = true;
      char c = buffer_[next_++];
      if (c == '\n') return line;
      line += c;
    }
  }

 private:
  bool Fill() {
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      next_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
  }

  char buffer_[4096];
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

std::unique_ptr<Console> NewSystemConsole() { return std::make_unique<PosixConsole>(); }

}  // namespace panofetch
