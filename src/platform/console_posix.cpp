#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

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

// Whether standard error is a terminal that understands "erase to the end of
// the line".
bool StatusTerminal() {
  const char* term = std::getenv("TERM");
  return ::isatty(STDERR_FILENO) == 1 && !(term != nullptr && std::string_view(term) == "dumb");
}

std::size_t TerminalWidth() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

class PosixConsole final : public Console {
 public:
  ~PosixConsole() override { ClearStatus(); }

  void Out(std::string_view text) override {
    ClearStatus();
    WriteAll(STDOUT_FILENO, text);
  }
  void Err(std::string_view text) override {
    ClearStatus();
    WriteAll(STDERR_FILENO, text);
  }

  bool ShowsStatus() const override { return statusTerminal_; }

  // Drawn from the start of the line, with the rest of the line erased; one
  // column is left free so that the terminal never wraps it.
  void Status(std::string_view line) override {
    if (!statusTerminal_) return;
    line = line.substr(0, TerminalWidth() - 1);
    std::string draw = "\r";
    draw += line;
    draw += "\x1b[K";
    WriteAll(STDERR_FILENO, draw);
    statusShown_ = true;
  }

  void ClearStatus() override {
    if (!statusShown_) return;
    statusShown_ = false;
    WriteAll(STDERR_FILENO, "\r\x1b[K");
  }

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
  const bool statusTerminal_ = StatusTerminal();
  bool statusShown_ = false;
};

}  // namespace

std::unique_ptr<Console> NewSystemConsole() { return std::make_unique<PosixConsole>(); }

}  // namespace panofetch
