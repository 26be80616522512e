/*
 * Checks how a bare program name is resolved along PATH under POSIX and Windows rules, without
 * touching the real file system, so both sets of rules can run on one host. Each table row
 * describes a small imaginary machine: its search path, its current directory and the files that
 * can be run. FakeSearch turns a row into the settings and callbacks that FindProgram takes, and a
 * single loop compares the outcome with the row. A row expects either an exact path or a fragment
 * of an error message.
 */
#include "platform/program_search.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace panofetch {
namespace {

// Rows use designated initializers, which must follow the order of these fields, so moving a field
// means reordering the rows. Members without a default are set by every row.
struct LookupCase {
  const char* label;
  bool windowsRules = false;
  const char* name;
  const char* path;
  const char* pathExt = "";
  const char* currentDir;
  // Names are matched character for character, even under Windows rules. A row therefore also pins
  // how folder and name are joined: "C:/t/" must give "C:/t/start.EXE", with no doubled or changed
  // separator.
  std::set<std::string> programs;  // the files that exist and can be run
  // Pairs of different spellings of one file.
  std::set<std::pair<std::string, std::string>> sameFiles = {};
  const char* found = nullptr;          // nullptr when the lookup must fail
  // Must be set whenever found is null, because the loop passes it straight to a string search.
  const char* errorContains = nullptr;  // for failures
};

// Both callbacks keep a reference to the row, so the row must outlive the returned search. The
// table has static storage, which satisfies this.
ProgramSearch FakeSearch(const LookupCase& c) {
  ProgramSearch search;
  search.path = c.path;
  search.pathExt = c.pathExt;
  search.currentDir = c.currentDir;
  search.windowsRules = c.windowsRules;
  search.isProgram = [&c](const std::string& file) { return c.programs.count(file) > 0; };
  // A pair counts in either order, so a row lists it once. Equal spellings are the same file
  // without being listed.
  search.sameFile = [&c](const std::string& a, const std::string& b) {
    return a == b || c.sameFiles.count({a, b}) > 0 || c.sameFiles.count({b, a}) > 0;
  };
  return search;
}

// A match in the current directory causes a refusal unless it is the same file as the first match
// along PATH. With PATH "/a:/w" and current directory "/w", "/a/sh" comes first and differs from
// "/w/sh", so the lookup fails; with "/link" paired to "/w/sh" it succeeds. Folders that are not
// absolute are skipped, which on Windows includes "\tools" (no drive) and "C:tools" (relative to
// that drive). Each folder is tried with every extension before the next one, so "C:\a\start.BAT"
// beats "C:\b\start.COM" although .COM is listed earlier.
const LookupCase kLookupCases[] = {
    // POSIX rules.
    {.label = "first folder of PATH wins",
     .name = "sh",
     .path = "/a:/b",
     .currentDir = "/w",
     .programs = {"/a/sh", "/b/sh"},
     .found = "/a/sh"},
    {.label = "later folder when earlier lacks it",
     .name = "sh",
     .path = "/a:/b",
     .currentDir = "/w",
     .programs = {"/b/sh"},
     .found = "/b/sh"},
    {.label = "trailing slash in a folder",
     .name = "sh",
     .path = "/a/",
     .currentDir = "/w",
     .programs = {"/a/sh"},
     .found = "/a/sh"},
    {.label = "no PATHEXT on POSIX",
     .name = "sh",
     .path = "/a",
     .currentDir = "/w",
     .programs = {"/a/sh.exe"},
     .errorContains = "cannot find \"sh\" along PATH"},
    {.label = "empty PATH",
     .name = "sh",
     .path = "",
     .currentDir = "/w",
     .programs = {"/bin/sh"},
     .errorContains = "cannot find \"sh\" along PATH"},
    {.label = "relative folders are passed over",
     .name = "sh",
     .path = ":.:bin:/b",
     .currentDir = "/w",
     .programs = {"sh", "./sh", "bin/sh", "/b/sh"},
     .found = "/b/sh"},
    {.label = "current directory holds another match",
     .name = "sh",
     .path = "/b",
     .currentDir = "/w",
     .programs = {"/w/sh", "/b/sh"},
     .errorContains = "refusing to run \"sh\": \"/w/sh\" in the current directory"},
    {.label = "current directory holds the only match",
     .name = "sh",
     .path = "/b",
     .currentDir = "/w",
     .programs = {"/w/sh"},
     .errorContains = "refusing to run \"sh\""},
    {.label = "current directory is on PATH",
     .name = "sh",
     .path = "/w",
     .currentDir = "/w",
     .programs = {"/w/sh"},
     .found = "/w/sh"},
    {.label = "current directory reached by another spelling",
     .name = "sh",
     .path = "/link",
     .currentDir = "/w",
     .programs = {"/w/sh", "/link/sh"},
     .sameFiles = {{"/w/sh", "/link/sh"}},
     .found = "/link/sh"},
    {.label = "current directory holds a match further down PATH",
     .name = "sh",
     .path = "/a:/w",
     .currentDir = "/w",
     .programs = {"/a/sh", "/w/sh"},
     .errorContains = "refusing"},

    // Windows rules.
    {.label = "bare name before extensions",
     .windowsRules = true,
     .name = "cmd.exe",
     .path = "C:\\Windows\\System32",
     .pathExt = ".COM;.EXE;.BAT",
     .currentDir = "C:\\work",
     .programs = {"C:\\Windows\\System32\\cmd.exe", "C:\\Windows\\System32\\cmd.exe.COM"},
     .found = "C:\\Windows\\System32\\cmd.exe"},
    {.label = "extensions in PATHEXT order",
     .windowsRules = true,
     .name = "start",
     .path = "C:\\t",
     .pathExt = ".COM;.EXE;.BAT",
     .currentDir = "C:\\work",
     .programs = {"C:\\t\\start.BAT", "C:\\t\\start.EXE"},
     .found = "C:\\t\\start.EXE"},
    {.label = "folder order before extension order",
     .windowsRules = true,
     .name = "start",
     .path = "C:\\a;C:\\b",
     .pathExt = ".COM;.EXE;.BAT",
     .currentDir = "C:\\work",
     .programs = {"C:\\b\\start.COM", "C:\\a\\start.BAT"},
     .found = "C:\\a\\start.BAT"},
    {.label = "empty PATHEXT entries are skipped",
     .windowsRules = true,
     .name = "start",
     .path = "C:\\t",
     .pathExt = ";;.EXE;",
     .currentDir = "C:\\work",
     .programs = {"C:\\t\\start.EXE"},
     .found = "C:\\t\\start.EXE"},
    {.label = "quoted folder",
     .windowsRules = true,
     .name = "start",
     .path = "\"C:\\Program Files\\T\"",
     .pathExt = ".EXE",
     .currentDir = "C:\\work",
     .programs = {"C:\\Program Files\\T\\start.EXE"},
     .found = "C:\\Program Files\\T\\start.EXE"},
    {.label = "forward slashes and trailing separator",
     .windowsRules = true,
     .name = "start",
     .path = "C:/t/",
     .pathExt = ".EXE",
     .currentDir = "C:\\work",
     .programs = {"C:/t/start.EXE"},
     .found = "C:/t/start.EXE"},
    {.label = "network share",
     .windowsRules = true,
     .name = "start",
     .path = "\\\\srv\\share\\bin",
     .pathExt = ".EXE",
     .currentDir = "C:\\work",
     .programs = {"\\\\srv\\share\\bin\\start.EXE"},
     .found = "\\\\srv\\share\\bin\\start.EXE"},
    {.label = "relative and drive-relative folders are passed over",
     .windowsRules = true,
     .name = "start",
     .path = ".;tools;\\tools;C:tools;C:\\b",
     .pathExt = ".EXE",
     .currentDir = "C:\\work",
     .programs = {".\\start.EXE", "tools\\start.EXE", "\\tools\\start.EXE", "C:tools\\start.EXE",
                  "C:\\b\\start.EXE"},
     .found = "C:\\b\\start.EXE"},
    {.label = "current directory match with an extension",
     .windowsRules = true,
     .name = "cmd.exe",
     .path = "C:\\Windows\\System32",
     .pathExt = ".COM;.EXE;.BAT",
     .currentDir = "C:\\work",
     .programs = {"C:\\work\\cmd.exe.BAT", "C:\\Windows\\System32\\cmd.exe"},
     .errorContains = "\"C:\\work\\cmd.exe.BAT\" in the current directory"},
    {.label = "current directory is on PATH, other case",
     .windowsRules = true,
     .name = "start",
     .path = "c:\\WORK",
     .pathExt = ".EXE",
     .currentDir = "C:\\work",
     .programs = {"C:\\work\\start.EXE", "c:\\WORK\\start.EXE"},
     .sameFiles = {{"C:\\work\\start.EXE", "c:\\WORK\\start.EXE"}},
     .found = "c:\\WORK\\start.EXE"},
    {.label = "absent everywhere",
     .windowsRules = true,
     .name = "start",
     .path = "C:\\a;C:\\b",
     .pathExt = ".COM;.EXE",
     .currentDir = "C:\\work",
     .programs = {},
     .errorContains = "cannot find \"start\" along PATH"},
};

TEST(FindProgramTest, FollowsPathAndNeverTheCurrentDirectory) {
  for (const LookupCase& c : kLookupCases) {
    // Adds the row's label to any failure below, since every row shares the same assertions.
    SCOPED_TRACE(c.label);
    Result<std::string> result = FindProgram(c.name, FakeSearch(c));
    // The checks here are non-fatal, so a wrong path in one row still lets the remaining rows run.
    if (c.found != nullptr) {
      EXPECT_TRUE(result.error.ok()) << result.error.message();
      EXPECT_EQ(result.value, c.found);
    } else {
      // This one is fatal and ends the whole test, leaving later rows unchecked. An unexpected
      // success has no message worth searching, so the path that was found is printed instead.
      ASSERT_TRUE(result.error.failed()) << "found " << result.value;
      EXPECT_NE(result.error.message().find(c.errorContains), std::string::npos)
          << result.error.message();
      // A failed lookup must leave the value empty, so a refused path cannot reach a caller
      // through it.
      EXPECT_EQ(result.value, "");
    }
  }
}

}  // namespace
}  // namespace panofetch
