// Small models of how Windows programs read a command line, for checking the
// lines that the program builds: cmd.exe running a batch script, and the C
// runtime's argument splitting. Written from the documented rules; only what
// the program's lines can meet is modelled, and anything else is trouble.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace panofetch::testing {

struct BatchCall {
  std::string script;             // the command cmd.exe runs
  std::vector<std::string> args;  // what the script sees as %~1, %~2, ...
  std::string trouble;            // why the line does more than that; empty if it does not
};

// What `cmd.exe /C` does with the command `line`. Every variable counts as
// defined, the worst case, so any expansion is trouble, as is any character
// outside quotes that ends a command, pipes, redirects, groups or escapes.
BatchCall CmdRunsBatch(std::string_view line);

// The arguments that the C runtime (CommandLineToArgvW) finds in `line`,
// the program's own name first.
std::vector<std::string> RuntimeSplit(std::string_view line);

}  // namespace panofetch::testing
