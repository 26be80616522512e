/*
 * Checks the converter step without starting a process. The first tests compare the commands built
 * for each host; the later ones run CubeToSphere against a fake runner that records what it is
 * given and answers with preset results. The host is passed as an argument, so the Windows and
 * POSIX forms are both checked wherever the tests run. Each run gets a new fake, so its recorded
 * lists hold the commands of that run alone.
 */
#include "convert/cube_to_sphere.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/fake_process_runner.h"

namespace panofetch {
namespace {

using std::string_literals::operator""s;
using testing::FakeProcessRunner;

// The space and the ampersand would split the path or end the command in cmd.exe if left unquoted.
// The closing backslash matters too, as the face names follow it directly.
const std::string kDir = ".\\output\\hall 1 &co20240102\\";

// The face letters run b, d, f, l, r, u. The script receives them by position, so a change of
// order fails the comparisons below.
const std::vector<std::string> kFaces = {
    ".\\output\\hall 1 &co20240102\\l1_b_1_1.jpg", ".\\output\\hall 1 &co20240102\\l1_d_1_1.jpg",
    ".\\output\\hall 1 &co20240102\\l1_f_1_1.jpg", ".\\output\\hall 1 &co20240102\\l1_l_1_1.jpg",
    ".\\output\\hall 1 &co20240102\\l1_r_1_1.jpg", ".\\output\\hall 1 &co20240102\\l1_u_1_1.jpg",
};

TEST(ConverterCommandTest, RunsTheScriptOfTheHostOnTheSixFacesInFaceOrder) {
  EXPECT_EQ(ConverterFacePaths(kDir), kFaces);

  const Result<Command> windows = ConverterCommand(kFaces, HostKind::kWindows);
  ASSERT_TRUE(windows.error.ok()) << windows.error.message();
  EXPECT_EQ(windows.value.program, "cmd.exe");
  EXPECT_EQ(windows.value.args,
            (std::vector<std::string>{"/C", "module\\cube2sphere.bat", kFaces[0], kFaces[1],
                                      kFaces[2], kFaces[3], kFaces[4], kFaces[5]}));
  // Each argument has its own quotes, which keep the space and the ampersand literal, and one more
  // pair encloses everything after /C: cmd.exe strips that outer pair and runs what is left.
  EXPECT_EQ(windows.value.windowsArgs,
            "/E:ON /V:OFF /D /C \"\"module\\cube2sphere.bat\" "
            "\".\\output\\hall 1 &co20240102\\l1_b_1_1.jpg\" "
            "\".\\output\\hall 1 &co20240102\\l1_d_1_1.jpg\" "
            "\".\\output\\hall 1 &co20240102\\l1_f_1_1.jpg\" "
            "\".\\output\\hall 1 &co20240102\\l1_l_1_1.jpg\" "
            "\".\\output\\hall 1 &co20240102\\l1_r_1_1.jpg\" "
            "\".\\output\\hall 1 &co20240102\\l1_u_1_1.jpg\"\"");

  const Result<Command> posix = ConverterCommand({"./output/a/l1_b_1_1.jpg"}, HostKind::kPosix);
  ASSERT_TRUE(posix.error.ok());
  EXPECT_EQ(posix.value.program, "sh");
  EXPECT_EQ(posix.value.args,
            (std::vector<std::string>{"module/cube2sphere.sh", "./output/a/l1_b_1_1.jpg"}));
  // No ready-made command line exists for POSIX, where the arguments travel as a list and need no
  // quoting.
  EXPECT_EQ(posix.value.windowsArgs, std::nullopt);

  // A double quote in the path would end its quoted part early, so the command is refused while
  // being built, before a runner is involved.
  const Result<Command> refused = ConverterCommand({".\\output\\a\"b\\"}, HostKind::kWindows);
  EXPECT_EQ(refused.error.message(),
            "cannot start \"cmd.exe\": cannot pass an argument holding a double quote, CR, LF or "
            "NUL to a batch script");
}

TEST(ConverterCommandTest, TheFolderOpenerOfTheHostGetsTheFolder) {
  const Command windows = FolderOpenerCommand(kDir, HostKind::kWindows);
  EXPECT_EQ(windows.program, "start");
  // The folder stays one argument despite its space.
  EXPECT_EQ(windows.args, std::vector<std::string>{kDir});
  const Command posix = FolderOpenerCommand("./output/a/", HostKind::kPosix);
  EXPECT_EQ(posix.program, "xdg-open");
  EXPECT_EQ(posix.args, std::vector<std::string>{"./output/a/"});
}

TEST(CubeToSphereTest, HandsTheSixFacePathsToTheHostsConverter) {
  for (const HostKind host : {HostKind::kPosix, HostKind::kWindows}) {
    FakeProcessRunner runner;
    ASSERT_TRUE(CubeToSphere(runner, kDir, host).ok());
    ASSERT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(runner.runs[0].program, host == HostKind::kWindows ? "cmd.exe" : "sh");
    const std::vector<std::string>& args = runner.runs[0].args;
    // Guards the step back by six below, which would be undefined on a shorter list. Only the tail
    // is compared because what precedes the faces differs: "/C" and the script on Windows, the
    // script alone on POSIX.
    ASSERT_GE(args.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(args.end() - 6, args.end()), kFaces);
  }
}

struct OutcomeCase {
  const char* label;
  // Unsigned, since a Windows status such as 0xC0000005 does not fit a signed 32-bit value.
  std::uint32_t exitCode;
  std::string output;
  bool openerFails;
  const char* error;  // empty for a normal return
  bool opensFolder;
};

// The exit code is judged first: a nonzero one is an error even with the marker present. With 0,
// the marker is a case-sensitive substring match, and a failing opener is not reported. Codes up
// to 65535 are printed in decimal, larger ones in hex, so 65536 becomes 0x10000. The row with
// binary bytes needs the s suffix, as a plain literal would end at its leading NUL.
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
    Error error = CubeToSphere(runner, kDir, HostKind::kWindows);
    EXPECT_EQ(error.message(), c.error);
    // An empty expected message must go with a normal return, so an error without words would not
    // slip through.
    EXPECT_EQ(error.failed(), *c.error != '\0');
    if (c.opensFolder) {
      ASSERT_EQ(runner.starts.size(), 1u);
      EXPECT_EQ(runner.starts[0].program, "start");
      EXPECT_EQ(runner.starts[0].args, std::vector<std::string>{kDir});
    } else {
      EXPECT_TRUE(runner.starts.empty());
    }
  }
}

TEST(CubeToSphereTest, AStartFailureComesBackInTheRunnersWords) {
  FakeProcessRunner runner;
  // No exit code exists when the program never started, so the runner's message is returned
  // without an "exit status" in front.
  runner.runResult.error = Error::Fail("cannot find \"cmd.exe\" along PATH");
  Error error = CubeToSphere(runner, kDir, HostKind::kWindows);
  EXPECT_EQ(error.message(), "cannot find \"cmd.exe\" along PATH");
  EXPECT_TRUE(runner.starts.empty());
}

}  // namespace
}  // namespace panofetch
