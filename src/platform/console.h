// The process's console: standard input, standard output, standard error.
#pragma once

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
};

// Whether `line`, read from a Windows console, is the end of input: a line
// that begins with Ctrl+Z (0x1A) is, as the C runtime and console programs
// there take it.
bool EndsConsoleInput(std::string_view line);

// The console of this process.
std::unique_ptr<Console> NewSystemConsole();

}  // namespace panofetch
