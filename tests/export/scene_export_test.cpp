/*
 * Drives ParserData through whole exports in a temporary folder, with the network, clock, console
 * and process runner replaced by fakes. An export makes the dated scene folder, then takes the six
 * faces in turn: download from the primary host, check the stored file, and ask the backup host if
 * the check fails. After that it runs the converter and starts the folder opener. Tests set up
 * answers or a run result first, call Export, then read what the fakes recorded; those records add
 * up over several exports in one test.
 */
#include "export/scene_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sample_service.h"
#include "testing/fake_clock.h"
#include "testing/fake_console.h"
#include "testing/fake_http_client.h"
#include "testing/fake_process_runner.h"
#include "testing/files.h"
#include "testing/hostile_names.h"
#include "testing/system_words.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

TEST(FaceAddressTest, ReplacesEveryPreviewFileNameByTheFacePath) {
  const struct {
    std::string panoUrl;
    std::string letter;
    std::string address;
  } cases[] = {
      {"panos/1/thumb.jpg", "b", "https://img/panos/1/b/l1_b_1_1.jpg"},
      {"panos/1/thumb.jpg", "r", "https://img/panos/1/r/l1_r_1_1.jpg"},
      {"/panos/1/thumb.jpg", "u", "https://img//panos/1/u/l1_u_1_1.jpg"},  // nothing joined away
      {"a/thumb.jpg/thumb.jpg", "d", "https://img/a/d/l1_d_1_1.jpg/d/l1_d_1_1.jpg"},
      {"thumb.jpgthumb.jpg", "f", "https://img/f/l1_f_1_1.jpgf/l1_f_1_1.jpg"},
      {"panos/1/preview.jpg", "l", "https://img/panos/1/preview.jpg"},
      {"panos/1/THUMB.JPG", "l", "https://img/panos/1/THUMB.JPG"},  // exact case only
      {"", "b", "https://img/"},
  };
  // The host is put in front unchanged, which is why a leading slash in the path gives two. Each
  // occurrence is replaced where it stands: for "f", "thumb.jpgthumb.jpg" becomes "f/l1_f_1_1.jpg"
  // twice with nothing between. A path without the preview name stays as it is, so all letters
  // then share one address.
  for (const auto& c : cases) {
    EXPECT_EQ(FaceAddress("https://img/", c.panoUrl, c.letter), c.address) << c.panoUrl;
  }
}

// What the export runs on this host for the scene folder `folder`: the
// converter's interpreter and its arguments, and the folder opener and its
// one argument.
struct HostCalls {
  std::string interpreter;
  std::vector<std::string> args;
  std::string opener;
  std::string openedFolder;
};

// The converter receives the faces by position, in the order b, d, f, l, r, u. The folder ends
// with a separator, so file names are simply appended and the opener gets that same text.
HostCalls CallsOnThisHost(const std::string& folder) {
  // A batch file has to be run through the command interpreter; the other hosts run the shell
  // script with sh.
  if (ThisHost() == HostKind::kWindows) {
    const std::string dir = ".\\output\\" + folder + "\\";
    return {
        "cmd.exe",
        {"/C", "module\\cube2sphere.bat", dir + "l1_b_1_1.jpg", dir + "l1_d_1_1.jpg",
         dir + "l1_f_1_1.jpg", dir + "l1_l_1_1.jpg", dir + "l1_r_1_1.jpg", dir + "l1_u_1_1.jpg"},
        "start",
        dir};
  }
  const std::string dir = "./output/" + folder + "/";
  return {"sh",
          {"module/cube2sphere.sh", dir + "l1_b_1_1.jpg", dir + "l1_d_1_1.jpg",
           dir + "l1_f_1_1.jpg", dir + "l1_l_1_1.jpg", dir + "l1_r_1_1.jpg", dir + "l1_u_1_1.jpg"},
          "xdg-open",
          dir};
}

// Both hosts end in a slash because the face path is appended without one.
const std::string kPrimary = "https://img.pano.example/";
const std::string kBackup = "https://img-backup.pano.example/";

// One sub-scene "N" whose faces lie under p/ on the two image hosts, served
// by a fake HTTP client: the sample faces, unless a test sets another answer
// for an address.
class ParserDataTest : public ::testing::Test {
 protected:
  ParserDataTest() : cwd_(dir_.path()) {
    // The root has to exist beforehand, since an export creates only the scene folder below it.
    fs::create_directory(dir_.path() / "output");
    // The converter's own output is not passed on: tests expecting an empty console would fail if
    // this line appeared there.
    runner_.runResult.value.output = "wrote ./output/N20261231/l1_sphere.jpg\n";
  }

  Result<HttpResponse> Answer(const std::string& url) {
    // A prepared answer wins. Any other address, on either host, gets the sample face.
    const auto set = answers_.find(url);
    if (set != answers_.end()) return set->second;
    // "X_1_1.jpg" is nine characters long, so this index picks the face letter. It works only for
    // addresses that end in this form.
    return testing::Response(200, sample_.Face(0, url[url.size() - 9]));  // ".../l1_X_1_1.jpg"
  }

  // Exports `name` with a clock that gives New Year's Eve at its first
  // reading and New Year's Day at every later one: an export that read the
  // clock twice would notice.
  Error Export(const std::string& name = "N") {
    // The clock is new for each call, so a second export in the same test gets the same date again
    // and reuses the first one's folder.
    testing::FakeClock clock{{2026, 12, 31}, {2027, 1, 1}};
    Runtime runtime{console_, http_, clock, runner_};
    const Error error = ParserData(runtime, hosts_, name, "p/thumb.jpg");
    EXPECT_EQ(clock.readings, 1u);
    return error;
  }

  // Static, so the sample images are built once and shared by the tests; const, so no test can
  // change them for another.
  static inline const sample::SampleService sample_{64};
  std::map<std::string, Result<HttpResponse>> answers_;
  // The lambda looks up answers_ at each request, so entries added after construction still count.
  testing::FakeHttpClient http_{[this](const std::string& url) { return Answer(url); }};
  const ImageHosts hosts_{kPrimary, kBackup};
  // Has to stay declared before cwd_: members are built in this order and destroyed in reverse, so
  // the old current directory is restored before the folder goes away.
  testing::TempDir dir_;
  testing::ScopedCurrentDir cwd_;
  testing::FakeConsole console_;
  testing::FakeProcessRunner runner_;
};

TEST_F(ParserDataTest, GoodFacesPrintNothingAndReachTheConverter) {
  ASSERT_TRUE(Export().ok());
  EXPECT_EQ(console_.out, "");
  EXPECT_EQ(console_.err, "");
  const fs::path folder = dir_.path() / "output" / "N20261231";
  EXPECT_EQ(testing::Entries(dir_.path() / "output"), std::set<std::string>{"N20261231"});
  for (char letter : {'b', 'd', 'f', 'l', 'r', 'u'}) {
    EXPECT_EQ(ReadFile(folder / (std::string("l1_") + letter + "_1_1.jpg")),
              sample_.Face(0, letter));
  }
  // Six requests, none to the backup: a face that passes its check is not fetched again.
  EXPECT_EQ(http_.urls, (std::vector<std::string>{"https://img.pano.example/p/b/l1_b_1_1.jpg",
                                                  "https://img.pano.example/p/d/l1_d_1_1.jpg",
                                                  "https://img.pano.example/p/f/l1_f_1_1.jpg",
                                                  "https://img.pano.example/p/l/l1_l_1_1.jpg",
                                                  "https://img.pano.example/p/r/l1_r_1_1.jpg",
                                                  "https://img.pano.example/p/u/l1_u_1_1.jpg"}));
  // The converter's folder carries the stamp taken when the export began.
  const HostCalls expected = CallsOnThisHost("N20261231");
  // Stops the test here if nothing ran, as the next lines index the first run.
  ASSERT_EQ(runner_.runs.size(), 1u);
  EXPECT_EQ(runner_.runs[0].program, expected.interpreter);
  EXPECT_EQ(runner_.runs[0].args, expected.args);
  ASSERT_EQ(runner_.starts.size(), 1u);
  EXPECT_EQ(runner_.starts[0].program, expected.opener);
  EXPECT_EQ(runner_.starts[0].args, std::vector<std::string>{expected.openedFolder});
}

TEST_F(ParserDataTest, BadFacesAreReportedAndFetchedFromTheBackup) {
  // A 404 answer does not count as a failed download. Its body is stored like a face and caught by
  // the check, which reports the bytes of "<h" as 0x3c 0x68.
  answers_["https://img.pano.example/p/d/l1_d_1_1.jpg"] =
      testing::Response(404, "<html>404</html>");
  // The first 300 bytes keep the start of the JPEG but not its end marker, so the check reports a
  // premature end.
  answers_["https://img.pano.example/p/f/l1_f_1_1.jpg"] =
      testing::Response(200, sample_.Face(0, 'f').substr(0, 300));
  answers_["https://img.pano.example/p/r/l1_r_1_1.jpg"] = testing::Response(200, "");
  // The backup's file is not checked again.
  answers_["https://img-backup.pano.example/p/r/l1_r_1_1.jpg"] =
      testing::Response(404, "<html>404</html>");

  ASSERT_TRUE(Export().ok());
  EXPECT_EQ(console_.out,
            "N:/l1_d_1_1.jpg，文件验证失败，将尝试备用地址下载， JPEG文件损坏或格式不正确: "
            "Not a JPEG file: starts with 0x3c 0x68\n"
            "N:/l1_d_1_1.jpg下载成功，备用地址下载成功。\n"
            "N:/l1_f_1_1.jpg，文件验证失败，将尝试备用地址下载， JPEG文件损坏或格式不正确: "
            "Premature end of JPEG file\n"
            "N:/l1_f_1_1.jpg下载成功，备用地址下载成功。\n"
            "N:/l1_r_1_1.jpg，文件验证失败，将尝试备用地址下载， JPEG文件损坏或格式不正确: "
            "Not a JPEG file: the file is empty\n"
            "N:/l1_r_1_1.jpg下载成功，备用地址下载成功。\n");
  // A backup request follows directly after its own primary request, before the next face is
  // started.
  EXPECT_EQ(
      http_.urls,
      (std::vector<std::string>{
          "https://img.pano.example/p/b/l1_b_1_1.jpg", "https://img.pano.example/p/d/l1_d_1_1.jpg",
          "https://img-backup.pano.example/p/d/l1_d_1_1.jpg",
          "https://img.pano.example/p/f/l1_f_1_1.jpg",
          "https://img-backup.pano.example/p/f/l1_f_1_1.jpg",
          "https://img.pano.example/p/l/l1_l_1_1.jpg", "https://img.pano.example/p/r/l1_r_1_1.jpg",
          "https://img-backup.pano.example/p/r/l1_r_1_1.jpg",
          "https://img.pano.example/p/u/l1_u_1_1.jpg"}));
  const fs::path folder = dir_.path() / "output" / "N20261231";
  EXPECT_EQ(ReadFile(folder / "l1_d_1_1.jpg"), sample_.Face(0, 'd'));
  EXPECT_EQ(ReadFile(folder / "l1_f_1_1.jpg"), sample_.Face(0, 'f'));
  // The backup's answer replaced the empty file, whatever it held, and the converter ran all the
  // same.
  EXPECT_EQ(ReadFile(folder / "l1_r_1_1.jpg"), "<html>404</html>");
  EXPECT_EQ(runner_.runs.size(), 1u);
}

TEST_F(ParserDataTest, FailedDownloadKeepsAGoodFaceFromEarlierThatDay) {
  // Fills the folder with good faces and prints nothing, so the console text compared below comes
  // from the second export alone.
  ASSERT_TRUE(Export().ok());
  // The primary host goes away: every download fails, yet the faces stored by
  // the first export pass their check, so no backup request is made.
  for (const char* letter : {"b", "d", "f", "l", "r", "u"}) {
    // Has to equal the address the export builds, or Answer would fall back to the sample face.
    const std::string url = kPrimary + "p/" + letter + "/l1_" + letter + "_1_1.jpg";
    answers_[url] = testing::FailedGet(url, "Could not connect to server");
  }
  // Leaves only the second export's requests to count. The runs are not cleared, hence two at the
  // end.
  http_.urls.clear();
  ASSERT_TRUE(Export().ok());
  EXPECT_EQ(console_.out,
            "N:/l1_b_1_1.jpg下载失败： Get \"https://img.pano.example/p/b/l1_b_1_1.jpg\": "
            "Could not connect to server\n"
            "N:/l1_d_1_1.jpg下载失败： Get \"https://img.pano.example/p/d/l1_d_1_1.jpg\": "
            "Could not connect to server\n"
            "N:/l1_f_1_1.jpg下载失败： Get \"https://img.pano.example/p/f/l1_f_1_1.jpg\": "
            "Could not connect to server\n"
            "N:/l1_l_1_1.jpg下载失败： Get \"https://img.pano.example/p/l/l1_l_1_1.jpg\": "
            "Could not connect to server\n"
            "N:/l1_r_1_1.jpg下载失败： Get \"https://img.pano.example/p/r/l1_r_1_1.jpg\": "
            "Could not connect to server\n"
            "N:/l1_u_1_1.jpg下载失败： Get \"https://img.pano.example/p/u/l1_u_1_1.jpg\": "
            "Could not connect to server\n");
  EXPECT_EQ(http_.urls.size(), 6u);
  const fs::path folder = dir_.path() / "output" / "N20261231";
  // A failed download leaves the stored file untouched, so the first export's bytes are still
  // there.
  for (char letter : {'b', 'd', 'f', 'l', 'r', 'u'}) {
    EXPECT_EQ(ReadFile(folder / (std::string("l1_") + letter + "_1_1.jpg")),
              sample_.Face(0, letter));
  }
  EXPECT_EQ(runner_.runs.size(), 2u);
}

TEST_F(ParserDataTest, MissingOutputRootIsReportedAndTheConverterStillRuns) {
  // Removes only an empty folder, which the root still is before the first export.
  fs::remove(dir_.path() / "output");
  ASSERT_TRUE(Export().ok());
  const std::string missing = testing::SystemWords(testing::FileFailure::kNoSuchFolder);
  // The folder failure is reported once and does not stop the export. The downloads then succeed,
  // but storing them fails, so each face adds three lines: the failed store, the failed check and
  // the failed store from the backup.
  std::string expected = "创建目录异常 -> mkdir ./output/N20261231: " + missing + "\n";
  for (const char* letter : {"b", "d", "f", "l", "r", "u"}) {
    const std::string face = std::string("/l1_") + letter + "_1_1.jpg";
    const std::string failed =
        "N:" + face + "下载失败： open ./output/N20261231" + face + ": " + missing + "\n";
    // The same text serves both attempts because it names the local file and not the host.
    expected += failed + "N:" + face +
                "，文件验证失败，将尝试备用地址下载， 无法打开文件: open ./output/N20261231" +
                face + ": " + missing + "\n" + failed;
  }
  EXPECT_EQ(console_.out, expected);
  EXPECT_EQ(http_.urls.size(), 12u);  // each face from both hosts
  // No later step creates the missing root.
  EXPECT_FALSE(fs::exists(dir_.path() / "output"));
  EXPECT_EQ(runner_.runs.size(), 1u);
}

TEST_F(ParserDataTest, FailedConverterRunIsReturned) {
  // A nonzero exit code becomes the export's error, and the opener is then not started.
  runner_.runResult.value.exitCode = 1;
  Error stop = Export();
  EXPECT_EQ(stop.message(), "exit status 1");
  EXPECT_TRUE(runner_.starts.empty());
}

TEST_F(ParserDataTest, HostileNamesStayInsideTheOutputRoot) {
  std::set<std::string> folders;
  for (const testing::HostileName& row : testing::kHostileNames) {
    if (row.Has(testing::kTooLongForAFileName)) continue;
    SCOPED_TRACE(::testing::PrintToString(row.name));
    // Makes runs[0] belong to this row. The console is not cleared, as it has to stay empty
    // through all rows.
    runner_.runs.clear();
    ASSERT_TRUE(Export(row.name).ok());
    EXPECT_EQ(console_.out, "");  // every face stored and checked
    const std::string folder = row.FolderOn(ThisHost()) + "20261231";
    ASSERT_EQ(runner_.runs.size(), 1u);
    // The converter has to be given the folder made from the cleaned name, not the raw one.
    EXPECT_EQ(runner_.runs[0].args, CallsOnThisHost(folder).args);
    EXPECT_TRUE(fs::is_directory(dir_.path() / "output" / testing::Utf8Path(folder)));
    folders.insert(folder);
  }
  // Exact equality rules out stray folders under the root, and the next line rules them out beside
  // it. Names that share a folder count once in the set.
  EXPECT_EQ(testing::Entries(dir_.path() / "output"), folders);
  EXPECT_EQ(testing::Entries(dir_.path()), std::set<std::string>{"output"});
}

}  // namespace
}  // namespace panofetch
