// Runs a built program as a user would: given bytes on standard input, its
// standard output and standard error captured apart, its exit status. The
// pipes of its standard streams pass to no other program the test starts.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace panofetch::testing {

struct ProgramRun {
  int exitCode = -1;  // -1 when it did not exit normally
  bool timedOut = false;
  std::string out;
  std::string err;
};

struct ProgramSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Windows: what follows the program's name on its command line, exactly,
  // for a program that does not split it as the C runtime does (cmd.exe);
  // `args` is then not used. Unused elsewhere.
  std::optional<std::string> windowsArgs;
  std::string input;  // written to standard input, which is then closed
  std::filesystem::path cwd;
  // Environment changes on top of this process's: a value sets the variable,
  // nullopt removes it.
  std::map<std::string, std::optional<std::string>> env;
  std::chrono::milliseconds timeout{60000};
  // Nobody reads what the program writes: the read ends of its output pipes
  // are closed as soon as it has started, as when the reader of a pipeline
  // has gone. `out` and `err` then stay empty.
  bool outputUnread = false;
};

// Reads both output channels until they end, which is when the program and
// anything that inherited them have ended; at the timeout the program is
// killed and `timedOut` set.
ProgramRun RunProgram(const ProgramSpec& spec);

}  // namespace panofetch::testing
