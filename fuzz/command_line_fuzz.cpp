// Sub-scene names through the output layout's Windows rules and the Windows
// command lines: whatever the name, cmd.exe runs the converter script with
// exactly the six face paths as its arguments, taken literally, and the C
// runtime gives the folder opener exactly its one folder argument.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cmd_model.h"
#include "convert/cube_to_sphere.h"
#include "export/layout.h"
#include "fuzz_check.h"
#include "platform/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string folder = panofetch::SceneFolderName(name, "20261231", /*windowsRules=*/true);
  FUZZ_CHECK(!folder.empty() && folder != "." && folder != "..");
  FUZZ_CHECK(folder.find_first_of("/\\") == std::string::npos);

  const std::string dirUrl = ".\\output\\" + folder + "\\";
  const std::vector<std::string> faces = panofetch::ConverterFacePaths(dirUrl);
  std::vector<std::string> args = {"/C", "module\\cube2sphere.bat"};
  args.insert(args.end(), faces.begin(), faces.end());
  const panofetch::Result<std::string> line =
      panofetch::WindowsCommandLine("C:\\Windows\\System32\\cmd.exe", args);
  FUZZ_CHECK(line.error.ok());
  const panofetch::fuzz::BatchCall call = panofetch::fuzz::CmdRunsBatch(line.value);
  if (!call.trouble.empty()) std::fprintf(stderr, "cmd.exe %s\n", call.trouble.c_str());
  FUZZ_CHECK(call.trouble.empty());
  FUZZ_CHECK(call.script == "module\\cube2sphere.bat");
  FUZZ_CHECK(call.args == faces);

  const panofetch::Result<std::string> opener =
      panofetch::WindowsCommandLine("C:\\Windows\\start.exe", {dirUrl});
  FUZZ_CHECK(opener.error.ok());
  FUZZ_CHECK(panofetch::fuzz::RuntimeSplit(opener.value) ==
             (std::vector<std::string>{"C:\\Windows\\start.exe", dirUrl}));
  return 0;
}
