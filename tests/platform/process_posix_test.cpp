// The runner on POSIX hosts, with real processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "testing/files.h"
#include "testing/hostile_names.h"
#include "testing/process_helpers.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::AwaitFile;
using testing::ScopedCurrentDir;
using testing::ScopedPath;
using testing::TempDir;
using testing::WriteFile;

// Members are built in declaration order, so temp_ must stay above cwd_, which takes its path.
// Destruction runs the other way, so the scoped directory change ends before the directory object
// it points into.
class ProcessRunnerTest : public ::testing::Test {
 protected:
  TempDir temp_;
  ScopedCurrentDir cwd_{temp_.path()};
  std::unique_ptr<ProcessRunner> runner_ = NewSystemProcessRunner();

  // The second "sh" becomes $0 of the script, so args start at $1 and "$@" expands to exactly
  // args. Without it the first argument would be swallowed as $0.
  Result<ProcessRun> Shell(const std::string& script, std::vector<std::string> args = {}) {
    Command command{"sh", {"-c", script, "sh"}};
    command.args.insert(command.args.end(), args.begin(), args.end());
    return runner_->Run(command);
  }
};

// The script switches stream between writes, so two buffers joined afterwards would give "out1
// out2err1 " and fail.
TEST_F(ProcessRunnerTest, CapturesBothStreamsInOneBufferInOrder) {
  Result<ProcessRun> run = Shell("printf 'out1 '; printf 'err1 ' >&2; printf out2");
  ASSERT_TRUE(run.error.ok()) << run.error.message();
  EXPECT_EQ(run.value.output, "out1 err1 out2");
  EXPECT_EQ(run.value.exitCode, 0u);
}

// A nonzero code is a normal result, not an error. That includes 127, which shells also use for a
// command they cannot find.
TEST_F(ProcessRunnerTest, ReportsTheExitCode) {
  for (int code : {0, 1, 2, 127, 255}) {
    Result<ProcessRun> run = Shell("exit " + std::to_string(code));
    ASSERT_TRUE(run.error.ok()) << run.error.message();
    EXPECT_EQ(run.value.exitCode, static_cast<std::uint32_t>(code));
  }
}

// Every hostile name that an argument can hold (argv ends each at a NUL).
TEST_F(ProcessRunnerTest, PassesArgumentsUntouched) {
  std::vector<std::string> args;
  for (const testing::HostileName& row : testing::kHostileNames) {
    if (!row.Has(testing::kNulByte)) args.push_back(row.name);
  }
  // printf reuses its format for each argument and ends each with a NUL. As no argument can
  // contain one, the boundaries are unambiguous even for names with spaces or newlines: "a" and "b
  // c" give a, NUL, b c, NUL.
  Result<ProcessRun> run = Shell("printf '%s\\0' \"$@\"", args);
  ASSERT_TRUE(run.error.ok()) << run.error.message();
  std::string expected;
  for (const std::string& a : args) expected += a + '\0';
  EXPECT_EQ(run.value.output, expected);
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ProcessRunnerTest, StandardInputIsTheNullDevice) {
  // Give this process a standard input with data in it; the program must not
  // see it.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Seven bytes fit in the pipe, so this does not block with no reader yet. Closing the write end
  // next means a program that did inherit the pipe would print the data and stop rather than hang.
  ASSERT_EQ(::write(fds[1], "secret\n", 7), 7);
  ::close(fds[1]);
  const int savedStdin = ::dup(0);
  ::dup2(fds[0], 0);
  ::close(fds[0]);
  // Nothing is asserted until standard input is restored, because a failing ASSERT returns at once
  // and would leave the pipe in place for later tests.
  Result<ProcessRun> run = Shell("cat; echo end");
  ::dup2(savedStdin, 0);
  ::close(savedStdin);
  ASSERT_TRUE(run.error.ok()) << run.error.message();
  EXPECT_EQ(run.value.output, "end\n");
}

TEST_F(ProcessRunnerTest, ReadsMoreThanAPipeHoldsFromBothStreams) {
  const int size = 3 << 20;  // 3 MiB per stream, far beyond any pipe buffer
  const std::string s = std::to_string(size);
  // head blocks once a pipe is full, so a runner that waited for the exit before reading would
  // never return.
  Result<ProcessRun> run =
      Shell("head -c " + s + " /dev/zero; head -c " + s + " /dev/zero >&2; echo done >&2");
  ASSERT_TRUE(run.error.ok()) << run.error.message();
  // The 5 is the length of "done\n", so the total is 2 * 3145728 + 5 = 6291461 bytes.
  EXPECT_EQ(run.value.output.size(), 2u * size + 5);
  EXPECT_EQ(run.value.output.substr(2 * size), "done\n");
}

TEST_F(ProcessRunnerTest, NamesAProgramThatIsNotFound) {
  Result<ProcessRun> run = runner_->Run({"panofetch-no-such-program", {}});
  ASSERT_TRUE(run.error.failed());
  EXPECT_NE(run.error.message().find("\"panofetch-no-such-program\""), std::string::npos)
      << run.error.message();
}

// The file itself is found, so the lookup succeeds and the failure comes from starting it: a
// missing interpreter gives ENOENT. The message therefore holds the full path, not the bare name.
TEST_F(ProcessRunnerTest, NamesAProgramThatCannotStartAndWhy) {
  const fs::path bin = temp_.path() / "bin";
  WriteFile(bin / "broken", "#!/panofetch/no/such/interpreter\n", true);
  ScopedPath path(ScopedPath::Prefixed(bin));
  Result<ProcessRun> run = runner_->Run({"broken", {}});
  ASSERT_TRUE(run.error.failed());
  EXPECT_EQ(run.error.message(),
            "cannot start \"" + (bin / "broken").string() + "\": " + std::strerror(ENOENT));
}

// The planted sh sits in the current directory, and the folder put on PATH is never created here.
// The run must fail outright, without falling back to a real sh further along PATH.
TEST_F(ProcessRunnerTest, NeverRunsAProgramFromTheCurrentDirectory) {
  WriteFile(temp_.path() / "sh", "#!/bin/sh\ntouch planted-ran\n", true);
  ScopedPath path(ScopedPath::Prefixed(temp_.path() / "empty"));
  Result<ProcessRun> run = Shell("true");
  ASSERT_TRUE(run.error.failed());
  EXPECT_NE(run.error.message().find("current directory"), std::string::npos)
      << run.error.message();
  EXPECT_FALSE(fs::exists(temp_.path() / "planted-ran"));
}

// $$ is the shell's own process id, so the process being waited for is the one killed. This must
// arrive as an error, not as an exit code such as 137.
TEST_F(ProcessRunnerTest, ReportsAnEndBySignal) {
  Result<ProcessRun> run = Shell("kill -9 $$");
  ASSERT_TRUE(run.error.failed());
  EXPECT_NE(run.error.message().find("signal 9"), std::string::npos) << run.error.message();
}

// The script writes to a temporary name and then moves it, so the awaited file appears only once
// its content is complete.
TEST_F(ProcessRunnerTest, StartsDetachedWithNullStreamsAndLeavesNoZombie) {
  const fs::path bin = temp_.path() / "bin";
  const fs::path record = temp_.path() / "record";
  // Records its arguments, then what each standard stream is.
  WriteFile(bin / "recorder",
            "#!/bin/sh\n"
            "streams=''\n"
            "for fd in 0 1 2; do\n"
            "  if [ -e /proc/$$/fd/$fd ]; then link=$(readlink /proc/$$/fd/$fd); else "
            "link=/dev/null; fi\n"
            "  streams=\"$streams$link \"\n"
            "done\n"
            "printf '%s\\n' \"$@\" \"$streams\" > \"$0.tmp\"\n"
            "mv \"$0.tmp\" '" +
                record.string() + "'\n",
            true);
  ScopedPath path(ScopedPath::Prefixed(bin));

  Error started = runner_->Start({"recorder", {"./output/my scene20240102/", "x y"}});
  ASSERT_TRUE(started.ok()) << started.message();
  // Every child of this process has been reaped already.
  errno = 0;
  // A result of 0 would mean a child still running, and a process id one that had ended unreaped.
  // Only -1 with ECHILD shows there are no children, even if the recorder is still at work.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(AwaitFile(record), "./output/my scene20240102/\nx y\n/dev/null /dev/null /dev/null \n");
}

// Both failures must come back from Start itself, since a detached program has no later result to
// carry them.
TEST_F(ProcessRunnerTest, StartReportsWhatCannotBeStarted) {
  const fs::path bin = temp_.path() / "bin";
  WriteFile(bin / "broken", "#!/panofetch/no/such/interpreter\n", true);
  ScopedPath path(ScopedPath::Prefixed(bin));
  EXPECT_EQ(runner_->Start({"broken", {}}).message(),
            "cannot start \"" + (bin / "broken").string() + "\": " + std::strerror(ENOENT));
  EXPECT_TRUE(runner_->Start({"panofetch-no-such-program", {}}).failed());
}

}  // namespace
}  // namespace panofetch
