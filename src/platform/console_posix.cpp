#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/console.h"

namespace panofetch {
namespace {

// Whether the status line stands on the terminal. It lives outside the
// console object because the handler of an interrupt must read it, and a
// signal handler reaches nothing else; there is one system console.
std::atomic<bool> statusOnScreen{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr char kEraseLine[] = "\r\x1b[K";

// Ctrl+C, SIGTERM or SIGHUP: the status line goes, then the process ends as
// the signal's default would end it (the signal is raised again, and comes
// in once this handler returns).
void OnInterrupt(int signal) {
  if (statusOnScreen.exchange(false)) {
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, kEraseLine, sizeof kEraseLine - 1);
    // A terminal that sends Ctrl+C's signal throws away the output still
    // waiting for it, and that may be this very write: once more, after it.
    const timespec pause{0, 50'000'000};
    ::nanosleep(&pause, nullptr);
    ignored = ::write(STDERR_FILENO, kEraseLine, sizeof kEraseLine - 1);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void InstallInterruptHandling() {
  // A reader that has gone makes a write fail with EPIPE, which WriteAll
  // drops, instead of ending the process. Programs started later get the
  // default back (process_posix.cpp).
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;  // ignored by whoever started us: stays so
    struct sigaction handler {};
    handler.sa_handler = OnInterrupt;
    sigfillset(&handler.sa_mask);
    ::sigaction(signal, &handler, nullptr);
  }
}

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
    if (outTerminal_) NoteWritten(text);
  }
  void Err(std::string_view text) override {
    ClearStatus();
    WriteAll(STDERR_FILENO, text);
    NoteWritten(text);
  }

  bool ShowsStatus() const override { return statusTerminal_; }

  // Drawn from the start of the line, with the rest of the line erased; one
  // column is left free so that the terminal never wraps it.
  // Never over a line left open, such as a prompt answered from a pipe.
  void Status(std::string_view line) override {
    if (!statusTerminal_ || !atLineStart_) return;
    line = line.substr(0, TerminalWidth() - 1);
    std::string draw = "\r";
    draw += line;
    draw += "\x1b[K";
    statusOnScreen = true;  // before the write, so that an interrupt amid it still erases
    WriteAll(STDERR_FILENO, draw);
  }

  void ClearStatus() override {
    if (statusOnScreen.exchange(false)) WriteAll(STDERR_FILENO, kEraseLine);
  }

  std::optional<std::string> ReadLine() override {
    std::string line;
    bool any = false;
    for (;;) {
      if (next_ == end_ && !Fill()) return any ? std::optional<std::string>(line) : std::nullopt;
      any = true;
      char c = buffer_[next_++];
      if (c == '\n') {
        if (inTerminal_) atLineStart_ = true;  // the terminal showed the line end typed
        return line;
      }
      line += c;
    }
  }

 private:
  // Where the terminal's cursor stands after `text`, as far as this program
  // can tell: at the start of a line after a line end.
  void NoteWritten(std::string_view text) {
    if (!text.empty()) atLineStart_ = text.back() == '\n';
  }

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
  const bool outTerminal_ = ::isatty(STDOUT_FILENO) == 1;
  const bool inTerminal_ = ::isatty(STDIN_FILENO) == 1;
  bool atLineStart_ = true;
};

}  // namespace

std::unique_ptr<Console> NewSystemConsole() {
  InstallInterruptHandling();
  return std::make_unique<PosixConsole>();
}

}  // namespace panofetch
