// The real program on Windows with a batch file named "start" on PATH, as a
// tool's shim may be: the folder opener is refused without a word, and the
// export goes on as it would without one.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "export_program.h"
#include "testing/files.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::CompletionLine;
using testing::kBanner;
using testing::kClosing;
using testing::ProgressLine;

TEST_F(ExportProgramTest, ABatchFileNamedStartIsNeverRun) {
  // The shim takes start.exe's place among the stand-ins and, were it run,
  // would write to the opener's log as start.exe does.
  fs::remove(dir_.path() / "bin" / "start.exe");
  testing::WriteFile(dir_.path() / "bin" / "start.cmd", "@echo shim ran>> \"%OPENED_LOG%\"\r\n");
  const testing::ProgramRun run = Run(kAddress + "0\n\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, kBanner + kList + ProgressLine("大厅") + CompletionLine("大厅") +
                         ProgressLine("花园") + CompletionLine("花园") +
                         ProgressLine("Roof terrace") + CompletionLine("Roof terrace") + kClosing);
  EXPECT_EQ(run.out,
            "花园:/l1_r_1_1.jpg，文件验证失败，将尝试备用地址下载， JPEG文件损坏或格式不正确: "
            "Not a JPEG file: starts with 0x3c 0x68\n"
            "花园:/l1_r_1_1.jpg下载成功，备用地址下载成功。\n");
  const std::vector<testing::ConverterCall> calls = ConverterCalls();
  ASSERT_EQ(calls.size(), 3u);
  ExpectCall(calls[0], "大厅");
  ExpectCall(calls[1], "花园");
  ExpectCall(calls[2], "Roof terrace");
  EXPECT_FALSE(fs::exists(OpenedLog())) << testing::ReadFile(OpenedLog());
  EXPECT_EQ(testing::Entries(dir_.path() / "work"),
            (std::set<std::string>{"calls.txt", "module", "output"}));
}

}  // namespace
}  // namespace panofetch
