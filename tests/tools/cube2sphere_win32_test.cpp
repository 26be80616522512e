// The converter on Windows, where a viewer or a scanner may hold the sphere
// of an earlier run open for a moment.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "converter.h"
#include "cube_fixtures.h"
#include "testing/files.h"
#include "testing/held_file.h"
#include "testing/temp_dir.h"

namespace cube2sphere {
namespace {

namespace fs = std::filesystem;

TEST(Cube2SphereWin32, ASphereHeldOpenIsWaitedForAMoment) {
  const struct {
    std::chrono::milliseconds held;
    int exitCode;
  } cases[] = {
      {std::chrono::milliseconds(500), 0},   // let go in time: the new sphere is written
      {std::chrono::milliseconds(4000), 1},  // held on: one error, the old sphere kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held.count());
    panofetch::testing::TempDir dir;
    const auto faces = testing::WriteFaces(testing::Waves, dir.path(), 16);
    const fs::path sphere = dir.path() / "l1_sphere.jpg";
    panofetch::testing::WriteFile(sphere, "earlier sphere");
    std::vector<std::string> args = {"-o", sphere.string()};
    for (const fs::path& face : faces) args.push_back(face.string());

    std::ostringstream out, err;
    int exitCode = -1;
    {
      const panofetch::testing::HeldFile viewer(sphere, c.held);
      ASSERT_TRUE(viewer.held());
      exitCode = RunCommandLine(args, out, err);
    }
    EXPECT_EQ(exitCode, c.exitCode) << err.str();
    const std::string written = panofetch::testing::ReadFile(sphere);
    if (c.exitCode == 0) {
      EXPECT_EQ(written.substr(0, 2), "\xFF\xD8");
      EXPECT_NE(out.str().find("l1_sphere.jpg"), std::string::npos) << out.str();
    } else {
      EXPECT_EQ(written, "earlier sphere");
      EXPECT_NE(err.str().find("cannot write"), std::string::npos) << err.str();
    }
  }
}

}  // namespace
}  // namespace cube2sphere
