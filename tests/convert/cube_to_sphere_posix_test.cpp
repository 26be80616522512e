// CubeToSphere with real processes: sh runs a stand-in converter script
// written into a scratch working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/cube_to_sphere.h"
#include "testing/face_paths.h"
#include "testing/files.h"
#include "testing/hostile_names.h"
#include "testing/process_helpers.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using namespace panofetch::testing;

// The system runner, with a note of every program it was asked to start.
class StartRecorder : public ProcessRunner {
 public:
  // Only Start adds to this list, so the converter, which goes through Run, leaves no entry: an
  // empty list means that no folder opener was started.
  std::vector<Command> starts;

  Result<ProcessRun> Run(const Command& command) override { return real_->Run(command); }
  Error Start(const Command& command) override {
    starts.push_back(command);
    return real_->Start(command);
  }

 private:
  // Both overrides pass their command on to this runner, so the scripts really execute and their
  // exit codes and output are real.
  std::unique_ptr<ProcessRunner> real_ = NewSystemProcessRunner();
};

const std::string kHall = "./output/hall20240102/";

class CubeToSpherePosixTest : public ::testing::Test {
 protected:
  // Members are built in the order declared and destroyed in reverse: temp_ comes first because
  // cwd_, bin_ and path_ take their paths from it, and it goes last.
  TempDir temp_;
  ScopedCurrentDir cwd_{temp_.path()};
  fs::path bin_ = temp_.path() / "bin";
  ScopedPath path_{ScopedPath::Prefixed(bin_)};
  StartRecorder runner_;

  void SetUp() override {
    // The folder opener of this host, replaced by one that writes down its
    // arguments.
    WriteFile(bin_ / "xdg-open",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > opened.tmp && mv opened.tmp opened\n", true);
  }

  // A converter script that writes down its arguments (NUL after each), then
  // prints `output` (on standard error too when asked) and ends with `code`.
  void Converter(const std::string& output, int code, bool toStderr = false) {
    // The output reaches the script through a file, not as text inside it, so quotes or dollar
    // signs in it need no shell escaping.
    WriteFile("say", output);
    WriteFile("module/cube2sphere.sh",
              "printf '%s\\0' \"$@\" > args\n"
              "cat say" +
                  std::string(toStderr ? " >&2" : "") +
                  "\n"
                  "exit " +
                  std::to_string(code) + "\n");
  }

  std::vector<std::string> RecordedArgs() {
    const std::string bytes = ReadFile("args");
    std::vector<std::string> args;
    // Each NUL closes one argument, so "a\0b c\0" gives {"a", "b c"}. An argument cannot hold a
    // NUL itself, so names with spaces or line ends come back whole. Bytes after the last NUL
    // would be dropped.
    for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
         start = end + 1) {
      args.push_back(bytes.substr(start, end - start));
    }
    return args;
  }
};

TEST_F(CubeToSpherePosixTest, OpensTheFolderWhenTheOutputNamesTheSphereImage) {
  Converter("joining...\nwrote ./output/hall20240102/l1_sphere.jpg\n", 0, /*toStderr=*/true);
  Error error = CubeToSphere(runner_, kHall);
  ASSERT_TRUE(error.ok()) << error.message();
  EXPECT_EQ(RecordedArgs(),
            (std::vector<std::string>{
                "./output/hall20240102/l1_b_1_1.jpg", "./output/hall20240102/l1_d_1_1.jpg",
                "./output/hall20240102/l1_f_1_1.jpg", "./output/hall20240102/l1_l_1_1.jpg",
                "./output/hall20240102/l1_r_1_1.jpg", "./output/hall20240102/l1_u_1_1.jpg"}));
  // The opener script writes opened.tmp and renames it when complete, so waiting for `opened`
  // never yields half a file. The line end comes from its printf.
  EXPECT_EQ(AwaitFile("opened"), "./output/hall20240102/\n");
}

TEST_F(CubeToSpherePosixTest, MarkerInCapitalsOpensNothing) {
  Converter("WROTE L1_SPHERE.JPG\n", 0);
  EXPECT_TRUE(CubeToSphere(runner_, kHall).ok());
  EXPECT_TRUE(runner_.starts.empty());
}

TEST_F(CubeToSpherePosixTest, NonZeroExitStopsEvenWithTheMarker) {
  Converter("l1_sphere.jpg\n", 1);
  EXPECT_EQ(CubeToSphere(runner_, kHall).message(), "exit status 1");
  EXPECT_TRUE(runner_.starts.empty());
}

TEST_F(CubeToSpherePosixTest, AMissingScriptIsLeftToTheExitCode) {
  // Converter is not called here, so sh itself starts but finds no script. Its exit code depends
  // on the shell, hence the check of the prefix alone.
  Error error = CubeToSphere(runner_, kHall);
  ASSERT_TRUE(error.failed());
  EXPECT_EQ(error.message().rfind("exit status ", 0), 0u) << error.message();
}

TEST_F(CubeToSpherePosixTest, AnInterpreterThatCannotBeFoundStops) {
  Converter("l1_sphere.jpg\n", 0);
  // The script is in place and would succeed; the PATH lookup of sh is the one thing left to fail.
  ScopedPath nowhere((temp_.path() / "empty").string());
  Error error = CubeToSphere(runner_, kHall);
  EXPECT_EQ(error.message(), "cannot find \"sh\" along PATH");
}

TEST_F(CubeToSpherePosixTest, ChattyConverterOnBothStreamsDoesNotBlock) {
  // Two million bytes on each stream exceed what a pipe usually buffers, so a runner that drained
  // one stream to its end before the other would hang. The marker comes last, after the NUL bytes,
  // so one opener start also shows that the output was kept to its end.
  WriteFile("module/cube2sphere.sh",
            "head -c 2000000 /dev/zero\nhead -c 2000000 /dev/zero >&2\necho l1_sphere.jpg\n");
  EXPECT_TRUE(CubeToSphere(runner_, kHall).ok());
  EXPECT_EQ(runner_.starts.size(), 1u);
}

TEST_F(CubeToSpherePosixTest, HostileNamesReachTheScriptAsSixLiteralArguments) {
  // A silent converter with exit code 0 makes each row succeed without an opener. Every run
  // truncates `args`, so the list read back belongs to the current row.
  Converter("", 0);
  for (const HostileName& row : kHostileNames) {
    SCOPED_TRACE(::testing::PrintToString(row.name));
    const std::string dirUrl = "./output/" + row.posixFolder + "20240102/";
    ASSERT_TRUE(CubeToSphere(runner_, dirUrl).ok());
    EXPECT_EQ(RecordedArgs(), FacePathsIn(dirUrl));
  }
  EXPECT_FALSE(fs::exists("pwned"));
}

}  // namespace
}  // namespace panofetch
