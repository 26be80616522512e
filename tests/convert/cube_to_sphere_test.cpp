#include "convert/cube_to_sphere.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_process_runner.h"

namespace panofetch {
namespace {

using std::string_literals::operator""s;
using testing::FakeProcessRunner;

const std::string kDir = ".\\output\\hall 1 &co20240102\\";

bool SameCommand(const Command& a, const Command& b) {
  return a.program == b.program && a.args == b.args;
}

TEST(CubeToSphereTest, HandsTheSixFacePathsToTheConverterInFaceOrder) {
  FakeProcessRunner runner;
  ASSERT_TRUE(CubeToSphere(runner, kDir).ok());
  ASSERT_EQ(runner.runs.size(), 1u);
  const std::vector<std::string> faces = {
      kDir + "l1_b_1_1.jpg", kDir + "l1_d_1_1.jpg", kDir + "l1_f_1_1.jpg",
      kDir + "l1_l_1_1.jpg", kDir + "l1_r_1_1.jpg", kDir + "l1_u_1_1.jpg",
  };
  EXPECT_TRUE(SameCommand(runner.runs[0], ConverterCommand(faces)));
  const std::vector<std::string>& args = runner.runs[0].args;
  ASSERT_GE(args.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(args.end() - 6, args.end()), faces);
}

struct OutcomeCase {
  const char* label;
  std::uint32_t exitCode;
  std::string output;
  bool openerFails;
  const char* error;  // empty for a normal return
  bool opensFolder;
};

const OutcomeCase kOutcomes[] = {
    {"marker inside a longer path", 0, "saved C:\\x\\output\\a20240102\\l1_sphere.jpg\r\n", false,
     "", true},
    {"marker as part of a longer name", 0, "l1_sphere.jpg.tmp", false, "", true},
    {"marker after binary bytes", 0, "\0\xff\xfe l1_sphere.jpg"s, false, "", true},
    {"marker with a failing opener", 0, "l1_sphere.jpg", true, "", true},
    {"marker only in capitals", 0, "L1_SPHERE.JPG", false, "", false},
    {"marker cut short", 0, "l1_sphere.jp", false, "", false},
    {"empty output", 0, "", false, "", false},
    {"exit 1 with the marker", 1, "l1_sphere.jpg", false, "exit status 1", false},
    {"exit 255", 255, "", false, "exit status 255", false},
    {"highest decimal code", 65535, "", false, "exit status 65535", false},
    {"first hex code", 65536, "", false, "exit status 0x10000", false},
    {"Windows status code", 0xC0000005u, "l1_sphere.jpg", false, "exit status 0xc0000005", false},
};

TEST(CubeToSphereTest, ExitCodeAndMarkerDecideTheOutcome) {
  for (const OutcomeCase& c : kOutcomes) {
    SCOPED_TRACE(c.label);
    FakeProcessRunner runner;
    runner.runResult.value = {c.exitCode, c.output};
    if (c.openerFails) runner.startResult = Error::Fail("cannot find \"start\" along PATH");
    Error error = CubeToSphere(runner, kDir);
    EXPECT_EQ(error.message(), c.error);
    EXPECT_EQ(error.failed(), *c.error != '\0');
    if (c.opensFolder) {
      ASSERT_EQ(runner.starts.size(), 1u);
      EXPECT_TRUE(SameCommand(runner.starts[0], FolderOpenerCommand(kDir)));
      EXPECT_EQ(runner.starts[0].args, std::vector<std::string>{kDir});
    } else {
      EXPECT_TRUE(runner.starts.empty());
    }
  }
}

TEST(CubeToSphereTest, AStartFailureComesBackInTheRunnersWords) {
  FakeProcessRunner runner;
  runner.runResult.error = Error::Fail("cannot find \"cmd.exe\" along PATH");
  Error error = CubeToSphere(runner, kDir);
  EXPECT_EQ(error.message(), "cannot find \"cmd.exe\" along PATH");
  EXPECT_TRUE(runner.starts.empty());
}

}  // namespace
}  // namespace panofetch
