// The converter script of this host, module/cube2sphere.sh or
// module\cube2sphere.bat, run as the program runs it: six face paths,
// whatever characters the sub-scene name puts in them, reach the converter
// literally, and the converter's exit code comes back.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "convert/cube_to_sphere.h"
#include "cube_fixtures.h"
#include "platform/process.h"
#include "testing/face_paths.h"
#include "testing/files.h"
#include "testing/hostile_names.h"
#include "testing/temp_dir.h"

namespace cube2sphere {
namespace {

namespace fs = std::filesystem;
using panofetch::HostKind;
using panofetch::ThisHost;

// A working folder with the converter and its scripts in module/, where the
// program finds them.
class Cube2SphereScript : public ::testing::Test {
 protected:
  Cube2SphereScript() {
    fs::create_directory(dir_.path() / "module");
    for (const auto& entry : fs::directory_iterator(CUBE2SPHERE_MODULE_DIR)) {
      fs::copy_file(entry.path(), dir_.path() / "module" / entry.path().filename());
    }
  }

  // The script on `args` through its interpreter, in the working folder.
  panofetch::Result<panofetch::ProcessRun> RunScript(const std::vector<std::string>& args) {
    const panofetch::testing::ScopedCurrentDir cwd(dir_.path());
    const panofetch::Result<panofetch::Command> command =
        panofetch::ConverterCommand(args, ThisHost());
    if (command.error.failed()) return {{}, command.error};
    return panofetch::NewSystemProcessRunner()->Run(command.value);
  }

  panofetch::testing::TempDir dir_;
};

// Each scene folder as the program names it on this host. Wine's cmd.exe
// expands % again inside substituted batch arguments, which Windows does not,
// so there names with % are left to the command-line checks of
// tests/convert and tests/win32.
TEST_F(Cube2SphereScript, PassesHostileFacePathsLiterally) {
  const bool windows = ThisHost() == HostKind::kWindows;
  for (const panofetch::testing::HostileName& row : panofetch::testing::kHostileNames) {
    if (row.Has(panofetch::testing::kTooLongForAFileName)) continue;
    if (windows && row.Has(panofetch::testing::kPercent)) continue;
    SCOPED_TRACE(::testing::PrintToString(row.name));
    const std::string folder = row.FolderOn(ThisHost()) + "20261214";
    const fs::path scene = dir_.path() / panofetch::testing::Utf8Path(folder);
    fs::create_directory(scene);
    testing::WriteFaces(testing::Waves, scene, 16);
    const auto run = RunScript(panofetch::testing::FacePathsIn(folder + (windows ? "\\" : "/")));
    ASSERT_TRUE(run.error.ok()) << run.error.message();
    EXPECT_EQ(run.value.exitCode, 0u) << run.value.output;
    EXPECT_EQ(run.value.output,
              windows ? folder + "\\l1_sphere.jpg\r\n" : folder + "/l1_sphere.jpg\n");
    EXPECT_TRUE(fs::exists(scene / "l1_sphere.jpg"));
    // Nothing but the scene folder appeared: no command ran, no redirection wrote.
    EXPECT_EQ(panofetch::testing::Entries(dir_.path()), (std::set<std::string>{"module", folder}));
    fs::remove_all(scene);
  }
}

TEST_F(Cube2SphereScript, EndsWithTheConverterExitCode) {
  testing::WriteFaces(testing::Waves, dir_.path(), 16);
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::uint32_t exitCode;
    bool sphereIsAFolder = false;  // a folder stands where the sphere image goes
    // The batch script always hands on six arguments, so only the POSIX
    // script lets the converter see five.
    bool posixOnly = false;
  };
  const Case cases[] = {
      {.what = "five faces: a usage error",
       .args = {"b", "d", "f", "l", "r"},
       .exitCode = 2,
       .posixOnly = true},
      {.what = "no face readable: nothing made, not a failure",
       .args = {"1", "2", "3", "4", "5", "6"},
       .exitCode = 0},
      {.what = "the sphere image cannot be written",
       .args = {"l1_b_1_1.jpg", "l1_d_1_1.jpg", "l1_f_1_1.jpg", "l1_l_1_1.jpg", "l1_r_1_1.jpg",
                "l1_u_1_1.jpg"},
       .exitCode = 1,
       .sphereIsAFolder = true},
  };
  for (const Case& c : cases) {
    if (c.posixOnly && ThisHost() == HostKind::kWindows) continue;
    SCOPED_TRACE(c.what);
    if (c.sphereIsAFolder) fs::create_directory(dir_.path() / "l1_sphere.jpg");
    const auto run = RunScript(c.args);
    ASSERT_TRUE(run.error.ok()) << run.error.message();
    EXPECT_EQ(run.value.exitCode, c.exitCode) << run.value.output;
    if (!c.sphereIsAFolder) {
      EXPECT_EQ(run.value.output.find("l1_sphere.jpg"), std::string::npos) << run.value.output;
    }
    EXPECT_FALSE(fs::is_regular_file(dir_.path() / "l1_sphere.jpg"));
  }
}

}  // namespace
}  // namespace cube2sphere
