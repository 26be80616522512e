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
};

// Whether `line`, read from a Windows console, is the end of input: a line
// that begins with Ctrl+Z (0x1A) is, as the C runtime and console programs
// there take it.
bool EndsConsoleInput(std::string_view line);

// The console of this process.
std::unique_ptr<Console> NewSystemConsole();

}  // namespace panofetch
