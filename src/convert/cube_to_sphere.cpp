/*
 * Builds the converter's command line for one scene folder, runs it and judges the outcome.
 * CubeToSphere drives the rest: face paths go into a Command, the runner's exit code decides
 * success, and the captured output decides only whether the folder is opened.
 */
#include "convert/cube_to_sphere.h"

#include <cstdio>

#include "convert/batch_command.h"
#include "layout/output_layout.h"

namespace panofetch {

std::vector<std::string> ConverterFacePaths(const std::string& dirUrl) {
  std::vector<std::string> facePaths;
  for (std::string_view letter : locations) facePaths.push_back(dirUrl + FaceFileName(letter));
  return facePaths;
}

Result<Command> ConverterCommand(const std::vector<std::string>& facePaths, HostKind host) {
  const bool windows = host == HostKind::kWindows;
  Command command{windows ? "cmd.exe" : "sh", {}, {}};
  if (windows) command.args.push_back("/C");
  command.args.push_back(windows ? "module\\cube2sphere.bat" : "module/cube2sphere.sh");
  command.args.insert(command.args.end(), facePaths.begin(), facePaths.end());
  if (windows) {
    // args[1] is the script because "/C" went in first; changing the push order above would quote
    // the wrong string.
    Result<std::string> line = BatchCommandArgs(command.args[1], facePaths);
    if (line.error.failed()) {
      return {{},
              Error::Fail("cannot start " + Quoted(command.program) + ": " + line.error.message())};
    }
    command.windowsArgs = std::move(line.value);
  }
  return {command, {}};
}

Command FolderOpenerCommand(const std::string& dirUrl, HostKind host) {
  return {host == HostKind::kWindows ? "start" : "xdg-open", {dirUrl}, {}};
}

bool NamesSphereImage(std::string_view commandResult) {
  return commandResult.find(kSphereImageName) != std::string_view::npos;
}

std::string ExitStatusText(std::uint32_t exitCode) {
  char text[32];
  // 65535 prints as "exit status 65535", 65536 as "exit status 0x10000". The cast gives the
  // argument the type both formats expect.
  std::snprintf(text, sizeof text, exitCode < 65536 ? "exit status %lu" : "exit status 0x%lx",
                static_cast<unsigned long>(exitCode));
  return text;
}

Error CubeToSphere(ProcessRunner& runner, const std::string& dirUrl, HostKind host) {
  Result<Command> command = ConverterCommand(ConverterFacePaths(dirUrl), host);
  if (command.error.failed()) return command.error;
  Result<ProcessRun> run = runner.Run(command.value);
  if (run.error.failed()) return run.error;
  if (run.value.exitCode != 0) return Error::Fail(ExitStatusText(run.value.exitCode));
  // A run that exits with 0 without naming the image still succeeds; the folder just stays closed.
  if (NamesSphereImage(run.value.output)) {
    // Opening the folder is a courtesy; a missing opener is no failure.
    runner.Start(FolderOpenerCommand(dirUrl, host));
  }
  return {};
}

}  // namespace panofetch
