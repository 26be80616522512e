#include "convert/batch_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/output_layout.h"
#include "platform/command_line.h"
#include "testing/cmd_model.h"
#include "testing/hostile_names.h"

namespace panofetch {
namespace {

using std::string_literals::operator""s;
using testing::CmdRunsBatch;
using testing::kHostileNames;

const char kCmd[] = "\"C:\\Windows\\System32\\cmd.exe\" ";
const char kScript[] = "module\\cube2sphere.bat";

// The six face paths of `name`'s scene folder, as Windows names it.
std::vector<std::string> FacePathsOf(const std::string& name) {
  const std::string dir =
      ".\\output\\" + SafeNameComponent(name, HostKind::kWindows) + "20240102\\";
  std::vector<std::string> faces;
  for (const char* letter : {"b", "d", "f", "l", "r", "u"}) {
    faces.push_back(dir + "l1_" + letter + "_1_1.jpg");
  }
  return faces;
}

TEST(BatchCommandArgsTest, IsTheQuotedFormWithPercentNeutralised) {
  Result<std::string> line =
      BatchCommandArgs(kScript, {".\\output\\50% off20240102\\l1_b_1_1.jpg", "x"});
  ASSERT_TRUE(line.error.ok()) << line.error.message();
  EXPECT_EQ(line.value,
            "/E:ON /V:OFF /D /C "
            "\"\"module\\cube2sphere.bat\" \".\\output\\50%%cd:~,% off20240102\\l1_b_1_1.jpg\" "
            "\"x\"\"");
}

TEST(BatchCommandArgsTest, HostileNamesReachTheScriptLiterallyAsSixArguments) {
  for (const std::string& name : kHostileNames) {
    SCOPED_TRACE(MsvcrtQuote(name));
    const std::vector<std::string> faces = FacePathsOf(name);
    Result<std::string> line = BatchCommandArgs(kScript, faces);
    ASSERT_TRUE(line.error.ok()) << line.error.message();
    const testing::BatchCall call = CmdRunsBatch(kCmd + line.value);
    EXPECT_EQ(call.trouble, "");
    EXPECT_EQ(call.script, kScript);
    EXPECT_EQ(call.args, faces) << line.value;
  }
}

TEST(BatchCommandArgsTest, RefusesWhatCmdCannotPassThrough) {
  // A name made safe for a Windows file name never holds these.
  for (const std::string& bad : {"a\"b"s, "a\rb"s, "a\nb"s, "a\0b"s}) {
    SCOPED_TRACE(MsvcrtQuote(bad));
    EXPECT_TRUE(BatchCommandArgs(kScript, {"ok", bad}).error.failed());
    EXPECT_TRUE(BatchCommandArgs(bad, {"ok"}).error.failed());
    EXPECT_TRUE(BatchCommandArgs(kScript, FacePathsOf(bad)).error.ok());
  }
}

}  // namespace
}  // namespace panofetch
