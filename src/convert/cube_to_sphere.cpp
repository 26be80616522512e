#include "convert/cube_to_sphere.h"

#include <cstdio>

#include "export/layout.h"

namespace panofetch {

std::vector<std::string> ConverterFacePaths(const std::string& dirUrl) {
  std::vector<std::string> facePaths;
  for (std::string_view letter : locations) {
    // FaceFileName starts with a separator; dirUrl already ends in one.
    facePaths.push_back(dirUrl + FaceFileName(letter).substr(1));
  }
  return facePaths;
}

bool NamesSphereImage(std::string_view commandResult) {
  return commandResult.find(kSphereImageName) != std::string_view::npos;
}

std::string ExitStatusText(std::uint32_t exitCode) {
  char text[32];
  std::snprintf(text, sizeof text, exitCode < 65536 ? "exit status %lu" : "exit status 0x%lx",
                static_cast<unsigned long>(exitCode));
  return text;
}

Error CubeToSphere(ProcessRunner& runner, const std::string& dirUrl) {
  Result<ProcessRun> run = runner.Run(ConverterCommand(ConverterFacePaths(dirUrl)));
  if (run.error.failed()) return run.error;
  if (run.value.exitCode != 0) return Error::Fail(ExitStatusText(run.value.exitCode));
  if (NamesSphereImage(run.value.output)) {
    // Opening the folder is a courtesy; a missing opener is no failure.
    runner.Start(FolderOpenerCommand(dirUrl));
  }
  return {};
}

}  // namespace panofetch
