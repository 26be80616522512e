// The process's console: standard input, standard output, standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace panofetch {

// All text is UTF-8. Every write goes out at once, unbuffered, so that lines on
// the two output channels show in the order in which they were produced. Where
// a channel is a Windows console, text is exchanged with it as UTF-16.
class Console {
 public:
  virtual ~Console() = default;

  virtual void Out(std::string_view text) = 0;  // standard output
  virtual void Err(std::string_view text) = 0;  // standard error

  // One line of standard input without its line feed; nullopt once the input
  // has ended with nothing left. Read failures count as the end of input.
  virtual std::optional<std::string> ReadLine() = 0;

  // A status line, for a person watching: where standard error is a terminal
  // or a Windows console, Status shows `line` (ASCII, cut to the width of the
  // screen) in place of the one before, and Out, Err and ClearStatus erase it
  // before anything else is written, so that the screen ends up holding
  // exactly the lines written without it. Elsewhere (pipes, files, the null
  // device) none of this writes anything, and ShowsStatus is false.
  virtual bool ShowsStatus() const { return false; }
  virtual void Status(std::string_view) {}
  virtual void ClearStatus() {}

  // Whether the program has its console window to itself, as when it was
  // started by a double-click: the window then closes as the program ends,
  // and whatever it said last goes with it. Decided once, when the console
  // was made, before the program started any other. Never so on POSIX.
  virtual bool OwnsWindow() const { return false; }

  // The program's last wait in a window of its own: throws away what was
  // typed ahead, then reads one line (Enter, or the end of input). Ctrl+C,
  // Ctrl+Break or the window closing meanwhile end the process with
  // `exitStatus`, the status that the program ends with anyway.
  virtual void WaitBeforeClosing(int /*exitStatus*/) {}
};

// What a Windows process knows of its console at start.
struct ConsoleAttachment {
  std::uint32_t processCount = 0;  // attached to the console, as GetConsoleProcessList counts
  std::uint32_t firstProcess = 0;  // the id of the first of them
  std::uint32_t self = 0;          // this process's id
  bool inputIsConsole = false;     // standard input is the console
  bool errorIsConsole = false;     // standard error is the console
};

// Whether the process has its console to itself: it is the only process
// attached, and both standard input and standard error are that console. A
// console shared with cmd.exe or PowerShell lists them too.
bool OwnsConsoleAlone(const ConsoleAttachment& attachment);

// Whether `line`, read from a Windows console, is the end of input: a line
// that begins with Ctrl+Z (0x1A) is, as the C runtime and console programs
// there take it.
bool EndsConsoleInput(std::string_view line);

// What one read from a Windows console amounts to. `read` and `count` are
// what ReadConsoleW returned and read; `aborted`, whether the system's error
// was then ERROR_OPERATION_ABORTED, as when Ctrl+C or Ctrl+Break ends a read
// in progress; `interrupt`, whether the process's control handler has heard
// of such a key since.
enum class ConsoleRead {
  kText,         // characters came
  kEndOfInput,   // nothing came, and nothing will
  kInterrupted,  // the user interrupted the program: it is to end as Ctrl+C ends it
  kAgain,        // an aborted read without an interrupt (Ctrl+C is ignored here): read again
};
ConsoleRead ClassifyConsoleRead(bool read, std::size_t count, bool aborted, bool interrupt);

// The console input mode for the time the program works: `mode` with
// QuickEdit off (ENABLE_EXTENDED_FLAGS set, ENABLE_QUICK_EDIT_MODE clear);
// nullopt when QuickEdit is off already.
std::optional<std::uint32_t> WithoutQuickEdit(std::uint32_t mode);

// The console input mode that gives the user's `saved` mode back: with
// QuickEdit on, ENABLE_EXTENDED_FLAGS too, without which the console ignores
// the QuickEdit bit and leaves QuickEdit off.
std::uint32_t RestoredInputMode(std::uint32_t saved);

// The console of this process; main makes it once, first of all. Making it
// also settles how the process meets an interrupt (Ctrl+C or Ctrl+Break,
// SIGTERM or SIGHUP, the console window closing): the process ends as the
// interrupt's default would end it, but first erases the status line and,
// on Windows, gives the console back its input mode. On POSIX a write to a
// pipe whose reader has gone then fails, and is dropped, instead of ending
// the process.
std::unique_ptr<Console> NewSystemConsole();

}  // namespace panofetch
