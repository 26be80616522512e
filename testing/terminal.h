// Running a program on a pseudo-terminal, as a person at a terminal would,
// and what the terminal then shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "testing/run_program.h"

namespace panofetch::testing {

// A line a person types once `prompt` has shown.
struct TypedAnswer {
  std::string prompt;
  std::string line;   // without its line end
  bool enter = true;  // Enter follows; false for a key alone, such as Ctrl+C ("\x03")
};

// Runs `spec` with a pseudo-terminal (80 columns, with echo, as a terminal
// is set up for a person) as its standard input, output and error, and types
// each of `answers` in turn once its prompt has shown after the one before;
// `spec.input` is not used. ProgramRun::out holds every byte the terminal
// showed, the echo of the answers and both channels in the order written;
// ProgramRun::err stays empty.
ProgramRun RunInTerminal(const ProgramSpec& spec, const std::vector<TypedAnswer>& answers);

// The lines a terminal shows after `bytes`, for the little a program's output
// here uses: text, "\n", "\r" and "\x1b[K" (erase to the end of the line).
// Columns count bytes; any other escape sequence is kept as text, so that it
// shows.
std::vector<std::string> ScreenLines(std::string_view bytes);

}  // namespace panofetch::testing
