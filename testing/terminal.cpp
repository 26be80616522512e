/*
 * Runs a program on a pseudo-terminal and plays its user, collecting what the terminal shows and
 * typing each answer, in order, once its prompt has appeared. Output, errors and the echo of typed
 * text all arrive in `out`, so `err` stays empty. A second function turns such raw bytes into the
 * lines a screen would show.
 */
#include "testing/terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace panofetch::testing {

ProgramRun RunInTerminal(const ProgramSpec& spec, const std::vector<TypedAnswer>& answers) {
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 80;
  termios mode{};
  ::cfmakeraw(&mode);
  // Line editing, echo and signals from control characters are on, as at a real terminal. ONLCR
  // makes the program's "\n" arrive as "\r\n".
  mode.c_iflag = ICRNL;
  mode.c_oflag = OPOST | ONLCR;
  mode.c_lflag = ICANON | ISIG | ECHO | ECHOE | ECHOK;
  mode.c_cflag = CS8 | CREAD;
  mode.c_cc[VEOF] = 4;
  mode.c_cc[VINTR] = 3;
  mode.c_cc[VMIN] = 1;
  std::string program = spec.program.string();
  std::vector<std::string> args = spec.args;
  std::vector<char*> argv{program.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, &mode, &size);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    for (const auto& [name, value] : spec.env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    if (!spec.cwd.empty() && ::chdir(spec.cwd.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }

  ProgramRun run;
  std::size_t next = 0;        // the answer to type next
  std::size_t searchFrom = 0;  // where its prompt may show
  const auto deadline = std::chrono::steady_clock::now() + spec.timeout;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (next < answers.size()) {
      // All output since the last prompt is searched, so a prompt split over two reads is still
      // found. Moving searchFrom past a match keeps it from answering twice: "Name: " found at 0
      // moves it to 6.
      const std::size_t shown = run.out.find(answers[next].prompt, searchFrom);
      if (shown != std::string::npos) {
        // Without Enter, ICANON holds plain text back from the program, while a control character
        // such as "\x03" (VINTR) acts at once.
        const std::string line = answers[next].line + (answers[next].enter ? "\n" : "");
        if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
        searchFrom = shown + answers[next].prompt.size();
        ++next;
      }
    }
    pollfd fd{master, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 100))) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // EIO: the program and all it started have let go
      run.out.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

// Replays the bytes, one column per byte. "abc\rX" gives "Xbc", since the return moves to column 0
// without erasing; a following "\x1b[K" cuts the line at column 1 and leaves "X".
std::vector<std::string> ScreenLines(std::string_view bytes) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    std::string& line = lines.back();
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (bytes.substr(i, 3) == "\x1b[K") {
      line.resize(std::min(line.size(), column));
      // The loop's own ++i passes the third byte of the sequence.
      i += 2;
    } else {
      if (column < line.size()) {
        line[column] = c;
      } else {
        line.resize(column, ' ');
        line += c;
      }
      ++column;
    }
  }
  // Output ending in a line break has opened one more, empty line, which is dropped.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace panofetch::testing
