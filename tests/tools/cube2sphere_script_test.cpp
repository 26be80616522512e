// module/cube2sphere.sh as the program runs it: six face paths, whatever
// characters the sub-scene name puts in them, reach the converter literally.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cube_fixtures.h"
#include "testing/face_paths.h"
#include "testing/files.h"
#include "testing/hostile_names.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace cube2sphere {
namespace {

namespace fs = std::filesystem;

const fs::path kScript = fs::path(CUBE2SPHERE_MODULE_DIR) / "cube2sphere.sh";

panofetch::testing::ProgramRun RunScript(const fs::path& cwd,
                                         const std::vector<std::string>& args) {
  panofetch::testing::ProgramSpec program;
  program.program = kScript;
  program.args = args;
  program.cwd = cwd;
  return panofetch::testing::RunProgram(program);
}

// Each scene folder as the program names it on this host.
TEST(Cube2SphereScript, PassesHostileFacePathsLiterally) {
  for (const panofetch::testing::HostileName& row : panofetch::testing::kHostileNames) {
    if (row.Has(panofetch::testing::kTooLongForAFileName)) continue;
    SCOPED_TRACE(::testing::PrintToString(row.name));
    const std::string folder = row.posixFolder + "20261214";
    panofetch::testing::TempDir dir;
    const fs::path scene = dir.path() / folder;
    fs::create_directory(scene);
    testing::WriteFaces(testing::Waves, scene, 16);
    const auto run = RunScript(dir.path(), panofetch::testing::FacePathsIn(folder + "/"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, folder + "/l1_sphere.jpg\n");
    EXPECT_TRUE(fs::exists(scene / "l1_sphere.jpg"));
    // Nothing but the scene folder appeared: no command ran, no redirection wrote.
    EXPECT_EQ(panofetch::testing::Entries(dir.path()), std::set<std::string>{folder});
  }
}

TEST(Cube2SphereScript, EndsWithTheConverterExitCode) {
  panofetch::testing::TempDir dir;
  const auto faces = testing::WriteFaces(testing::Waves, dir.path(), 16);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {{"b", "d", "f", "l", "r"}, 2},
      {{"1", "2", "3", "4", "5", "6"}, 0},  // no face readable: nothing made, not a failure
  };
  for (const Case& c : cases) {
    const auto run = RunScript(dir.path(), c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ((run.out + run.err).find("l1_sphere.jpg"), std::string::npos);
  }
}

}  // namespace
}  // namespace cube2sphere
