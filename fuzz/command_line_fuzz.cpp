// Sub-scene names through the output layout's Windows rules and the Windows
// command lines: whatever the name, cmd.exe runs the converter script with
// exactly the six face paths as its arguments, taken literally, and the C
// runtime gives the folder opener exactly its one folder argument.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/cube_to_sphere.h"
#include "fuzz_check.h"
#include "layout/output_layout.h"
#include "platform/command_line.h"
#include "testing/cmd_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string folder =
      panofetch::SceneFolderName(name, "20261231", panofetch::HostKind::kWindows);
  FUZZ_CHECK(!folder.empty() && folder != "." && folder != "..");
  FUZZ_CHECK(folder.find_first_of("/\\") == std::string::npos);

  const std::string dirUrl = ".\\output\\" + folder + "\\";
  const std::vector<std::string> faces = panofetch::ConverterFacePaths(dirUrl);
  const panofetch::Result<panofetch::Command> command =
      panofetch::ConverterCommand(faces, panofetch::HostKind::kWindows);
  FUZZ_CHECK(command.error.ok());
  const panofetch::Result<std::string> line = panofetch::WindowsCommandLine(
      "C:\\Windows\\System32\\cmd.exe", command.value.args, command.value.windowsArgs);
  FUZZ_CHECK(line.error.ok());
  const panofetch::testing::BatchCall call = panofetch::testing::CmdRunsBatch(line.value);
  if (!call.trouble.empty()) std::fprintf(stderr, "cmd.exe %s\n", call.trouble.c_str());
  FUZZ_CHECK(call.trouble.empty());
  FUZZ_CHECK(call.script == "module\\cube2sphere.bat");
  FUZZ_CHECK(call.args == faces);

  const panofetch::Result<std::string> opener =
      panofetch::WindowsCommandLine("C:\\Windows\\start.exe", {dirUrl});
  FUZZ_CHECK(opener.error.ok());
  FUZZ_CHECK(panofetch::testing::RuntimeSplit(opener.value) ==
             (std::vector<std::string>{"C:\\Windows\\start.exe", dirUrl}));
  return 0;
}
