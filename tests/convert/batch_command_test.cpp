#include "convert/batch_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/cmd_model.h"
#include "testing/face_paths.h"
#include "testing/hostile_names.h"

namespace panofetch {
namespace {

using testing::CmdRunsBatch;
using testing::FacePathsIn;
using testing::HostileName;
using testing::kHostileNames;

const char kCmd[] = "\"C:\\Windows\\System32\\cmd.exe\" ";
const char kScript[] = "module\\cube2sphere.bat";

TEST(BatchCommandArgsTest, IsTheQuotedFormWithPercentNeutralised) {
  Result<std::string> line =
      BatchCommandArgs(kScript, {".\\output\\50% off20240102\\l1_b_1_1.jpg", "x"});
  ASSERT_TRUE(line.error.ok()) << line.error.message();
  EXPECT_EQ(line.value,
            "/E:ON /V:OFF /D /C "
            "\"\"module\\cube2sphere.bat\" \".\\output\\50%%cd:~,% off20240102\\l1_b_1_1.jpg\" "
            "\"x\"\"");
}

// The faces of a name's scene folder as the program names it under Windows
// rules, and, where cmd.exe can take it, with the name itself in the path.
TEST(BatchCommandArgsTest, HostileNamesReachTheScriptLiterallyAsSixArguments) {
  for (const HostileName& row : kHostileNames) {
    SCOPED_TRACE(::testing::PrintToString(row.name));
    std::vector<std::string> folders = {".\\output\\" + row.windowsFolder + "20240102\\"};
    if (!row.Has(testing::kUnpassableToBatch)) {
      folders.push_back(".\\output\\" + row.name + "20240102\\");
    }
    for (const std::string& folder : folders) {
      const std::vector<std::string> faces = FacePathsIn(folder);
      Result<std::string> line = BatchCommandArgs(kScript, faces);
      ASSERT_TRUE(line.error.ok()) << line.error.message();
      const testing::BatchCall call = CmdRunsBatch(kCmd + line.value);
      EXPECT_EQ(call.trouble, "");
      EXPECT_EQ(call.script, kScript);
      EXPECT_EQ(call.args, faces) << line.value;
    }
  }
}

// The names themselves, that is: the folder the program makes of such a name
// never holds these characters, and passes (above).
TEST(BatchCommandArgsTest, RefusesWhatCmdCannotPassThrough) {
  for (const HostileName& row : kHostileNames) {
    if (!row.Has(testing::kUnpassableToBatch)) continue;
    SCOPED_TRACE(::testing::PrintToString(row.name));
    EXPECT_TRUE(BatchCommandArgs(kScript, {"ok", row.name}).error.failed());
    EXPECT_TRUE(BatchCommandArgs(row.name, {"ok"}).error.failed());
  }
}

}  // namespace
}  // namespace panofetch
