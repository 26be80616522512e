// The Windows process runner with real processes: cmd.exe found along PATH
// running module\cube2sphere.bat, the lookup that never runs a program from
// the current directory, and "start".
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "convert/batch_command.h"
#include "convert/cube_to_sphere.h"
#include "platform/process.h"
#include "testing/environment.h"
#include "testing/face_paths.h"
#include "testing/files.h"
#include "testing/hostile_names.h"
#include "testing/temp_dir.h"
#include "win32_test_support.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::FacePathsIn;
using testing::HelperProgram;
using testing::ReadRecord;
using testing::Record;
using testing::ScopedCurrentDir;
using testing::ScopedEnv;
using testing::TempDir;
using testing::Utf8Text;

// A batch script that keeps %~1..%~6 and %7 in a1..a7 (inside quotes, where
// cmd.exe gives the characters of a name no meaning) and has arg_recorder
// write them down.
constexpr const char* kRecordingScript =
    "@echo off\r\n"
    "set \"a1=%~1\"\r\n"
    "set \"a2=%~2\"\r\n"
    "set \"a3=%~3\"\r\n"
    "set \"a4=%~4\"\r\n"
    "set \"a5=%~5\"\r\n"
    "set \"a6=%~6\"\r\n"
    "set \"a7=%7\"\r\n"
    "\"%PANOFETCH_RECORDER%\"\r\n";

class ProcessWin32Test : public ::testing::Test {
 protected:
  ProcessWin32Test()
      : cwd_(temp_.path()),
        recorder_(L"PANOFETCH_RECORDER", HelperProgram(L"arg_recorder.exe").wstring()),
        record_(L"PANOFETCH_RECORD", (temp_.path() / "record.txt").wstring()) {
    fs::create_directory("module");
  }

  void WriteScript(const std::string& body) { testing::WriteFile("module/cube2sphere.bat", body); }

  fs::path RecordPath() const { return temp_.path() / "record.txt"; }

  TempDir temp_;
  ScopedCurrentDir cwd_;
  ScopedEnv recorder_;
  ScopedEnv record_;
  std::unique_ptr<ProcessRunner> runner_ = NewSystemProcessRunner();
};

// Each name in its scene folder's path, as it is where cmd.exe can take it
// and else as the program's folder under Windows rules has it. Names with %
// are left to the test below: Wine's cmd.exe expands % again inside
// substituted batch arguments, which Windows does not.
TEST_F(ProcessWin32Test, HostileNamesReachTheScriptLiterally) {
  WriteScript(kRecordingScript);
  for (const testing::HostileName& row : testing::kHostileNames) {
    if (row.Has(testing::kPercent)) continue;
    SCOPED_TRACE(::testing::PrintToString(row.name));
    fs::remove(RecordPath());
    const std::string folder = row.Has(testing::kUnpassableToBatch) ? row.windowsFolder : row.name;
    const std::vector<std::string> faces = FacePathsIn(".\\output\\" + folder + "20261214\\");
    const Result<ProcessRun> run = runner_->Run(ConverterCommand(faces, HostKind::kWindows).value);
    ASSERT_TRUE(run.error.ok()) << run.error.message();
    EXPECT_EQ(run.value.exitCode, 0u) << run.value.output;
    const Record record = ReadRecord(RecordPath());
    EXPECT_EQ(record.vars, (std::map<std::string, std::string>{{"a1", faces[0]},
                                                               {"a2", faces[1]},
                                                               {"a3", faces[2]},
                                                               {"a4", faces[3]},
                                                               {"a5", faces[4]},
                                                               {"a6", faces[5]}}))
        << "a7 is unset: %7 was empty";
  }
  EXPECT_FALSE(fs::exists("hit.txt")) << "no second command ran";
}

// Wine's cmd.exe expands % again inside substituted batch arguments, which
// Windows does not, so % is checked where the command line is made: cmd.exe
// runs a program with the same line, and the program must get the text as is.
TEST_F(ProcessWin32Test, PercentSignsReachAProgramRunByCmdLiterally) {
  const std::string recorder = HelperProgram(L"arg_recorder.exe").string();
  const std::vector<std::string> args = {"50%", "%PATH%", "%%", "%cd%",    "a%b%c",
                                         "%~1", "%~dp0",  "%",  "100 % &", "%PANOFETCH_RECORD%"};
  Command command{"cmd.exe", {"/C", recorder}};
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.windowsArgs = BatchCommandArgs(recorder, args).value;
  const Result<ProcessRun> run = runner_->Run(command);
  ASSERT_TRUE(run.error.ok()) << run.error.message();
  EXPECT_EQ(run.value.exitCode, 0u) << run.value.output;
  const Record record = ReadRecord(RecordPath());
  EXPECT_EQ(record.args, args);
  std::string line = "\"" + recorder + "\"";
  for (const std::string& arg : args) line += " \"" + arg + "\"";
  EXPECT_EQ(record.commandLine, line);
}

TEST_F(ProcessWin32Test, ExitCodesAndTheCombinedOutputComeBack) {
  struct Case {
    std::string script;
    std::uint32_t exitCode;
    std::string output;
  };
  for (const Case& c : std::vector<Case>{
           {"@echo off\r\necho out one\r\necho err 1>&2\r\necho out two\r\nexit /b 0\r\n", 0,
            "out one\r\nerr \r\nout two\r\n"},
           {"@echo off\r\necho failed\r\nexit /b 3\r\n", 3, "failed\r\n"},
           {"@exit /b 255\r\n", 255, ""},
       }) {
    SCOPED_TRACE(c.script);
    WriteScript(c.script);
    const Result<ProcessRun> run =
        runner_->Run(ConverterCommand(FacePathsIn(".\\x\\"), HostKind::kWindows).value);
    ASSERT_TRUE(run.error.ok()) << run.error.message();
    EXPECT_EQ(run.value.exitCode, c.exitCode);
    EXPECT_EQ(run.value.output, c.output);
  }
}

// Far more output than a pipe holds: the runner reads while the script runs.
TEST_F(ProcessWin32Test, OutputLargerThanAPipeBufferDoesNotBlock) {
  WriteScript("@echo off\r\nfor /L %%i in (1,1,4000) do echo line %%i of the converter output\r\n");
  const Result<ProcessRun> run =
      runner_->Run(ConverterCommand(FacePathsIn(".\\x\\"), HostKind::kWindows).value);
  ASSERT_TRUE(run.error.ok()) << run.error.message();
  EXPECT_EQ(run.value.exitCode, 0u);
  EXPECT_GT(run.value.output.size(), 100000u);
  EXPECT_EQ(run.value.output.rfind("line 4000 of the converter output\r\n"),
            run.value.output.size() - 35);
}

// A file planted in the current directory under a name that the lookup would
// match is never run; with the name "cmd.exe", "cmd.bat" is no match at all.
TEST_F(ProcessWin32Test, LookupRefusesProgramsPlantedInTheCurrentDirectory) {
  WriteScript("@echo script ran\r\n");
  const std::string planted = "@echo planted> planted-ran.txt\r\n";
  struct Case {
    std::string file;
    bool refused;
  };
  for (const Case& c : std::vector<Case>{
           {"cmd.exe", true}, {"cmd.exe.bat", true}, {"CMD.EXE", true}, {"cmd.bat", false}}) {
    SCOPED_TRACE(c.file);
    testing::WriteFile(c.file, planted);
    const Result<ProcessRun> run =
        runner_->Run(ConverterCommand(FacePathsIn(".\\x\\"), HostKind::kWindows).value);
    if (c.refused) {
      EXPECT_NE(run.error.message().find("refusing to run \"cmd.exe\""), std::string::npos)
          << run.error.message();
    } else {
      ASSERT_TRUE(run.error.ok()) << run.error.message();
      EXPECT_EQ(run.value.output, "script ran\r\n");
    }
    EXPECT_FALSE(fs::exists("planted-ran.txt"));
    fs::remove(c.file);
  }
}

// A batch file that the lookup finds first, as a tool's shim on PATH may be,
// is never run, whatever the sub-scene name: Windows would run it through
// cmd.exe, on start's command line quoted for the C runtime, or on the
// converter's line written for cmd.exe itself, and cmd.exe would act on the
// & | < > ^ and % of the name there. Nothing starts, as when nothing is found,
// and the search does not go on to the program further down PATH.
TEST_F(ProcessWin32Test, BatchFilesFoundAlongPathAreNeverRun) {
  WriteScript(kRecordingScript);
  const fs::path shims = temp_.path() / "shims";
  fs::create_directory(shims);
  const testing::ScopedEnvironment pathExt("PATHEXT", ".COM;.EXE;.BAT;.CMD");
  const testing::ScopedEnvironment path(
      "PATH", Utf8Text(shims) + ";" + Utf8Text(HelperProgram(L"start-on-path")) + ";" +
                  testing::GetEnvironment("PATH").value_or(""));
  struct Case {
    std::string file;     // in the folder first on PATH
    std::string program;  // "cmd.exe" for the converter's, else "start"
    std::string found;    // the name that the lookup finds it by
  };
  for (const Case& c : std::vector<Case>{{"start.cmd", "start", "start.CMD"},
                                         {"Start.Bat", "start", "start.BAT"},
                                         {"cmd.exe.bat", "cmd.exe", "cmd.exe.BAT"}}) {
    SCOPED_TRACE(c.file);
    testing::WriteFile(shims / c.file, "@\"%PANOFETCH_RECORDER%\"\r\n");
    for (const testing::HostileName& row : testing::kHostileNames) {
      SCOPED_TRACE(::testing::PrintToString(row.name));
      const std::string folder = ".\\output\\" + row.windowsFolder + "20261214\\";
      const Error error =
          c.program == "cmd.exe"
              ? runner_->Run(ConverterCommand(FacePathsIn(folder), HostKind::kWindows).value).error
              : runner_->Start(FolderOpenerCommand(folder, HostKind::kWindows));
      EXPECT_EQ(error.message(), "refusing to run \"" + c.program + "\": \"" + Utf8Text(shims) +
                                     "\\" + c.found +
                                     "\" is a batch file, which would run through cmd.exe");
    }
    fs::remove(shims / c.file);
  }
  EXPECT_FALSE(fs::exists(RecordPath())) << "something ran";
}

// A file under a program's name that is no program: the system's message
// names the file where it has a place for a name, rather than showing "%1".
TEST_F(ProcessWin32Test, AFileThatIsNoProgramIsNamedInTheError) {
  const fs::path bogus = temp_.path() / "bogus";
  testing::WriteFile(bogus / "cmd.exe", "not a program\r\n");
  const ScopedEnv path(L"PATH", bogus.wstring());
  const Result<ProcessRun> run =
      runner_->Run(ConverterCommand(FacePathsIn(".\\x\\"), HostKind::kWindows).value);
  const std::string file = "\"" + Utf8Text(bogus / "cmd.exe") + "\"";
  // Wine's words, and those of an English Windows.
  const std::string wine = "cannot start " + file + ": Bad EXE format for " + file;
  const std::string windows =
      "cannot start " + file + ": " + file + " is not a valid Win32 application";
  EXPECT_TRUE(run.error.message() == wine || run.error.message() == windows) << run.error.message();
}

class StartWin32Test : public ProcessWin32Test {
 protected:
  StartWin32Test() { fs::create_directory("empty"); }

  // The folder of the recorder named start.exe, built beside the test.
  static fs::path StartFolder() { return HelperProgram(L"start-on-path"); }
};

TEST_F(StartWin32Test, StartGetsTheFolderAsOneArgument) {
  // PATH with this folder only, so the system's own start program is not found.
  const ScopedEnv path(L"PATH", StartFolder().wstring());
  const std::string folder = ".\\output\\Hall (2) & 全景20261214\\";
  ASSERT_TRUE(runner_->Start(FolderOpenerCommand(folder, HostKind::kWindows)).ok());
  testing::AwaitFile(RecordPath());
  const Record record = ReadRecord(RecordPath());
  EXPECT_EQ(record.args, std::vector<std::string>{folder});
  const std::string start = (StartFolder() / "start.exe").string();
  // The trailing backslash is doubled so that it does not escape the quote.
  EXPECT_EQ(record.commandLine, "\"" + start + "\" \".\\output\\Hall (2) & 全景20261214\\\\\"");
}

TEST_F(StartWin32Test, NoStartOnPathIsAnErrorAndNothingRuns) {
  const ScopedEnv path(L"PATH", (temp_.path() / "empty").wstring());
  const Error error = runner_->Start(FolderOpenerCommand(".\\output\\x\\", HostKind::kWindows));
  EXPECT_NE(error.message().find("cannot find \"start\""), std::string::npos) << error.message();
}

TEST_F(StartWin32Test, StartPlantedInTheCurrentDirectoryIsRefused) {
  const ScopedEnv path(L"PATH", StartFolder().wstring());
  for (const char* file : {"start.exe", "start.bat"}) {
    SCOPED_TRACE(file);
    testing::WriteFile(file, "@echo planted> planted-ran.txt\r\n");
    const Error error = runner_->Start(FolderOpenerCommand(".\\output\\x\\", HostKind::kWindows));
    EXPECT_NE(error.message().find("refusing to run \"start\""), std::string::npos)
        << error.message();
    fs::remove(file);
  }
  EXPECT_FALSE(fs::exists(RecordPath()));
}

}  // namespace
}  // namespace panofetch
