// Running other programs: the converter script, and the program that shows a
// folder to the user.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"

namespace panofetch {

// A program, looked up along PATH, and its arguments.
struct Command {
  std::string program;
  std::vector<std::string> args;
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
  // found along PATH (and PATHEXT), never in the current directory. The error
  // names the program and the reason when it cannot be found or started, or
  // when it did not end with an exit code.
  virtual Result<ProcessRun> Run(const Command& command) = 0;

  // Starts `command` and returns without waiting for it; all three standard
  // streams are the null device, and the program lives on by itself. The
  // error says that it could not be found or started.
  virtual Error Start(const Command& command) = 0;
};

std::unique_ptr<ProcessRunner> NewSystemProcessRunner();

// How this host runs the converter script on the six face paths: the
// interpreter, then its arguments, ending with the face paths.
Command ConverterCommand(const std::vector<std::string>& facePaths);

// How this host opens `folder` for the user.
Command FolderOpenerCommand(const std::string& folder);

}  // namespace panofetch
