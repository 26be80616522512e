// Running other programs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace panofetch {

// A program, looked up along PATH, and its arguments.
struct Command {
  std::string program;
  std::vector<std::string> args;
  // Windows hands a program one command line, which the program splits by
  // rules of its own. For a program that does not follow the C runtime's rules
  // (cmd.exe is one), this is what follows the program's name on that line,
  // exactly; `args` then only describes the call. Unused elsewhere.
  std::optional<std::string> windowsArgs = std::nullopt;
};

struct ProcessRun {
  std::uint32_t exitCode = 0;
  // Standard output and standard error together, in the order written, as
  // raw bytes.
  std::string output;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // Runs `command` in the current directory and environment and waits for its
  // end. Standard input is the null device; standard output and standard
  // error go into one capture, read while the program runs. The program is
  // found along PATH (and PATHEXT), never in the current directory; on
  // Windows a batch file found for it is refused, since Windows would run it
  // through cmd.exe on a line not written for cmd.exe. The error names the
  // program and the reason when it cannot be found or started, or when it did
  // not end with an exit code.
  virtual Result<ProcessRun> Run(const Command& command) = 0;

  // Starts `command` and returns without waiting for it; all three standard
  // streams are the null device, and the program lives on by itself. It is
  // found as for Run. The error says that it could not be found or started.
  virtual Error Start(const Command& command) = 0;
};

std::unique_ptr<ProcessRunner> NewSystemProcessRunner();

}  // namespace panofetch
