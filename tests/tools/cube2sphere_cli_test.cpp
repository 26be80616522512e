// The converter as the scripts run it: face files in a folder, a command
// line, an exit code, the output path printed, the sphere image on disk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <utility>

#include <jpeglib.h>

#include "converter.h"
#include "cube_fixtures.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace cube2sphere {
namespace {

namespace fs = std::filesystem;
using testing::Image;
using testing::kLetters;

// Calls the converter's command-line function inside the test process and checks what it leaves
// behind. A typical test writes six face JPEGs to a temporary folder, passes their paths after any
// options, and captures the exit code and both text streams. It then decodes the sphere image and
// compares its pixels with the Waves scene evaluated at each pixel's direction, or with values
// painted into the faces. Face lists follow the order back, down, front, left, right, up, which
// index-based picks such as faces[2] for front and faces[5] for up rely on.
struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

Outcome RunConverter(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = RunCommandLine(args, out, err);
  return {code, out.str(), err.str()};
}

// The options are taken by value and the faces appended to them, so options precede the six
// positional paths on the command line. The order of the faces is kept.
std::vector<std::string> Args(const std::vector<fs::path>& faces,
                              std::vector<std::string> options = {}) {
  for (const fs::path& f : faces) options.push_back(f.string());
  return options;
}

// Only builds the names, in kLetters order, and creates no files. Tests that need missing faces or
// faces of their own drawing start from here instead of WriteFaces.
std::vector<fs::path> FacePaths(const fs::path& dir) {
  std::vector<fs::path> paths;
  for (char letter : kLetters) paths.push_back(dir / testing::FaceFileName(letter));
  return paths;
}

double Rad(double degrees) { return degrees * std::numbers::pi / 180; }

// The luma sampling factors of a JPEG: 2 x 2 for 4:2:0, 1 x 1 for 4:4:4
// (chroma is 1 x 1 in both).
std::pair<int, int> LumaSamplingOf(const fs::path& path) {
  // The decompressor reads straight from this buffer without copying it, so the string has to
  // outlive cinfo.
  const std::string bytes = panofetch::testing::ReadFile(path);
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  // The error handler must be in place before jpeg_create_decompress, which may already report
  // through it. The standard handler ends the process on a fatal error, so a file that is no JPEG
  // stops the whole test run rather than failing one check.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The sampling factors are known once the header is read, so no pixels are decoded. They are
  // copied out before the destroy call, which frees comp_info.
  jpeg_read_header(&cinfo, TRUE);
  const std::pair<int, int> factors = {cinfo.comp_info[0].h_samp_factor,
                                       cinfo.comp_info[0].v_samp_factor};
  jpeg_destroy_decompress(&cinfo);
  return factors;
}

// Luma, Cb and Cr PSNR of a sphere image against the scene, and its mean luma error.
struct RoundTrip {
  double psnr[3];
  double bias;
};

// Turns each pixel centre into yaw and pitch, then into a unit direction with x to the right, y up
// and z forward, so yaw 0 and pitch 0 give (0, 0, 1). The scene's value there is what the pixel
// should hold, which makes the whole path from faces to sphere count in the error.
RoundTrip CompareWithWaves(const Image& image) {
  double squared[3] = {0, 0, 0}, lumaSum = 0;
  for (int r = 0; r < image.height; ++r) {
    const double pitch = Rad(testing::PitchOfRow(r, image.height));
    for (int c = 0; c < image.width; ++c) {
      const double yaw = Rad(testing::YawOfColumn(c, image.width));
      const auto want = testing::Waves(std::cos(pitch) * std::sin(yaw), std::sin(pitch),
                                       std::cos(pitch) * std::cos(yaw));
      const auto got = image.at(c, r);
      const double d[3] = {got.y - want.y, got.cb - want.cb, got.cr - want.cr};
      for (int k = 0; k < 3; ++k) squared[k] += d[k] * d[k];
      // The sign is kept here, unlike in the squares, so random errors cancel and a constant shift
      // stays. Cutting fractions off instead of rounding, for example, would lower luma by about
      // 0.5 on average, well outside the 0.1 the round trip allows.
      lumaSum += d[0];
    }
  }
  const double n = double(image.width) * image.height;
  return {
      {testing::Psnr(squared[0], n), testing::Psnr(squared[1], n), testing::Psnr(squared[2], n)},
      lumaSum / n};
}

// Round trip with either chroma sampling: 4:2:0 by default, 4:4:4 on request,
// whose chroma, no longer halved on the way out, follows the scene closer.
TEST(Cube2Sphere, RoundTripOfAPanoramaThroughItsFaces) {
  panofetch::testing::TempDir dir;
  // The faces are written at quality 95 with full-resolution chroma, so the input loses little and
  // the chroma difference between the cases comes from the output's sampling.
  const auto faces = testing::WriteFaces(testing::Waves, dir.path(), 128, 95, {1, 1, false, false});
  struct Case {
    std::vector<std::string> options;
    std::pair<int, int> lumaSampling;
  };
  const Case cases[] = {
      {{}, {2, 2}}, {{"--sampling", "420"}, {2, 2}}, {{"--sampling=444"}, {1, 1}}};
  // Carries the chroma score from the 4:2:0 cases to the 4:4:4 case, so the latter must stay last
  // in the table. Run first, it would be compared with 0 and pass without proving anything.
  double chroma420 = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "default" : c.options.back());
    const Outcome run = RunConverter(Args(faces, c.options));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // With no -o option the sphere goes beside the faces under this fixed name. Each case
    // overwrites the previous one's file, and the sampling check tells whether the new options
    // took effect.
    const fs::path sphere = dir.path() / "l1_sphere.jpg";
    EXPECT_EQ(run.out, sphere.string() + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(LumaSamplingOf(sphere), c.lumaSampling);

    const Image image = testing::ReadJpeg(sphere);
    // The default width is four times the face size and the height half of that: 4 x 128 = 512 and
    // 512 / 2 = 256.
    ASSERT_EQ(image.width, 512);
    ASSERT_EQ(image.height, 256);
    const RoundTrip e = CompareWithWaves(image);
    EXPECT_GT(e.psnr[0], 45.0);
    EXPECT_GT(e.psnr[1], 45.0);
    EXPECT_GT(e.psnr[2], 45.0);
    EXPECT_NEAR(e.bias, 0.0, 0.1) << "the output is biased";
    if (c.lumaSampling.first == 2) {
      chroma420 = e.psnr[1] + e.psnr[2];
    } else {
      EXPECT_GT(e.psnr[1] + e.psnr[2], chroma420 + 0.2) << "4:2:0 Cb + Cr " << chroma420;
    }
  }
}

// Faces come coded in any layout a camera or service may use; each is read
// into the same planes.
TEST(Cube2Sphere, ReadsEveryFaceLayout) {
  struct Case {
    const char* name;
    testing::JpegLayout layout;
  };
  const Case cases[] = {
      {"4:4:4", {1, 1, false, false}},
      {"4:2:2", {2, 1, false, false}},
      {"progressive 4:2:0", {2, 2, false, true}},
      {"greyscale", {2, 2, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panofetch::testing::TempDir dir;
    // An odd size: chroma planes and DCT blocks do not divide it.
    const auto faces = testing::WriteFaces(testing::Waves, dir.path(), 45, 95, c.layout);
    const Outcome run = RunConverter(Args(faces));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Image image = testing::ReadJpeg(dir.path() / "l1_sphere.jpg");
    ASSERT_EQ(image.width, 180);
    double squared[3] = {0, 0, 0};
    for (int r = 0; r < image.height; ++r) {
      const double pitch = Rad(testing::PitchOfRow(r, image.height));
      for (int col = 0; col < image.width; ++col) {
        const double yaw = Rad(testing::YawOfColumn(col, image.width));
        auto want = testing::Waves(std::cos(pitch) * std::sin(yaw), std::sin(pitch),
                                   std::cos(pitch) * std::cos(yaw));
        // A greyscale JPEG has no chroma, so its planes should come out neutral at 128, while luma
        // is still held to the scene.
        if (c.layout.grey) want.cb = want.cr = 128;
        const auto got = image.at(col, r);
        const double d[3] = {got.y - want.y, got.cb - want.cb, got.cr - want.cr};
        for (int k = 0; k < 3; ++k) squared[k] += d[k] * d[k];
      }
    }
    const double n = double(image.width) * image.height;
    for (int k = 0; k < 3; ++k) EXPECT_GT(testing::Psnr(squared[k], n), 38.0) << "plane " << k;
  }
}

// A disc at (u, v) = (0.6, -0.3) of each face, each face's its own brightness,
// must land where the tile layout puts that point.
TEST(Cube2Sphere, EachFaceLandsWhereTheTileLayoutPutsIt) {
  struct Case {
    char letter;
    double yaw, pitch;
  };
  // The angles follow from the disc's centre. On the front face it points along (0.6, 0.3, 1), as
  // v grows downwards: yaw = atan(0.6) = 30.96° and pitch = atan(0.3 / sqrt(1.36)) = 14.43°. The
  // other side faces turn the yaw by multiples of 90°. On the up face the direction is (0.6, 1,
  // -0.3), giving yaw 116.57° and pitch 56.15°. The rows must keep the order of the face paths,
  // since one index serves both.
  const Case cases[] = {{'b', -149.04, 14.43}, {'d', 63.43, -56.15}, {'f', 30.96, 14.43},
                        {'l', -59.04, 14.43},  {'r', 120.96, 14.43}, {'u', 116.57, 56.15}};
  panofetch::testing::TempDir dir;
  const int size = 64;
  const auto faces = FacePaths(dir.path());
  for (int f = 0; f < 6; ++f) {
    Image face{size, size, std::vector<std::uint8_t>(size * size * 3, 128)};
    for (int j = 0; j < size; ++j) {
      for (int i = 0; i < size; ++i) {
        const double u = 2.0 * (i + 0.5) / size - 1, v = 2.0 * (j + 0.5) / size - 1;
        // Only luma is set, so chroma stays at 128. The discs are 70, 100, 130, 160, 190 and 220,
        // far enough apart that the tolerance of 12 cannot confuse two faces. The off-centre place
        // matters too: a mirrored or turned face would show the background of 20 at the tested
        // point.
        face.ycc[(j * size + i) * 3] = std::hypot(u - 0.6, v + 0.3) < 0.15 ? 70 + 30 * f : 20;
      }
    }
    testing::WriteJpeg(faces[f], face, 95);
  }
  const Outcome run = RunConverter(Args(faces));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Image image = testing::ReadJpeg(dir.path() / "l1_sphere.jpg");
  for (int f = 0; f < 6; ++f) {
    const Case& c = cases[f];
    // Inverts the pixel-centre rule, in which column c looks at yaw (c + 0.5) / width * 360 - 180.
    // For the front face at width 256 this is 210.96 / 360 * 256 - 0.5 = 149.5, rounded to column
    // 150.
    const int column = static_cast<int>(std::lround((c.yaw + 180) / 360 * image.width - 0.5));
    const int row = static_cast<int>(std::lround((90 - c.pitch) / 180 * image.height - 0.5));
    EXPECT_NEAR(image.at(column, row).y, 70 + 30 * f, 12) << "face " << c.letter;
  }
}

TEST(Cube2Sphere, OutputSizeFollowsTheLargestFaceOrTheWidthOption) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int frontSize;
    int width, height;
  };
  // The other five faces stay at 32 pixels, so a front face of 20 still gives 4 x 32 = 128, while
  // one of 40 raises the width to 160. An explicit width wins over the faces, and an odd one
  // rounds the height down: 301 / 2 = 150. The extra options also exercise both ways of giving a
  // value, "--width 301" and "--width=64".
  const Case cases[] = {
      {"default", {}, 32, 128, 64},
      {"odd width", {"--width", "301"}, 32, 301, 150},
      {"width=", {"--width=64", "--interp", "nearest", "--quality", "50"}, 32, 64, 32},
      {"smaller front face", {}, 20, 128, 64},
      {"larger front face", {"--threads", "1"}, 40, 160, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panofetch::testing::TempDir dir;
    const auto faces = testing::WriteFaces(testing::Waves, dir.path(), 32);
    // Replaces the front face written just before, so a single face can differ in size from the
    // rest.
    testing::WriteJpeg(faces[2], testing::DrawFace(testing::Waves, 'f', c.frontSize), 90);
    const Outcome run = RunConverter(Args(faces, c.options));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Image image = testing::ReadJpeg(dir.path() / "l1_sphere.jpg");
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
  }
}

// Missing or broken faces are reported and painted neutral grey; the sphere
// is made all the same.
TEST(Cube2Sphere, UnreadableFaceIsFilledWithGrey) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each receives the
    // path of a valid face and damages it in place.
    void (*spoil)(const fs::path&);
  };
  const Case cases[] = {
      {"missing", [](const fs::path& p) { fs::remove(p); }},
      {"not a JPEG",
       [](const fs::path& p) { panofetch::testing::WriteFile(p, "<html>not found</html>"); }},
      {"truncated header", [](const fs::path& p) { fs::resize_file(p, 40); }},
      {"a folder",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panofetch::testing::TempDir dir;
    const auto faces = testing::WriteFaces(testing::Waves, dir.path(), 32);
    c.spoil(faces[5]);  // up
    const Outcome run = RunConverter(Args(faces));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("l1_sphere.jpg"), std::string::npos);
    EXPECT_NE(run.err.find("up face l1_u_1_1.jpg"), std::string::npos) << run.err;
    // The up face reaches down to 45° at the middle of its edges and lower at its corners.
    // Stopping at 60° keeps the checked rows clear of the neighbouring faces, whose colours could
    // otherwise mix in through interpolation or JPEG blocks.
    const Image image = testing::ReadJpeg(dir.path() / "l1_sphere.jpg");
    // Rows above 60° of pitch see nothing but the up face.
    for (int r = 0; testing::PitchOfRow(r, image.height) > 60; ++r) {
      for (int x = 0; x < image.width; ++x) {
        const auto p = image.at(x, r);
        ASSERT_NEAR(p.y, 128, 2);
        ASSERT_NEAR(p.cb, 128, 2);
        ASSERT_NEAR(p.cr, 128, 2);
      }
    }
  }
}

TEST(Cube2Sphere, NoReadableFaceWritesNothingAndStillSucceeds) {
  panofetch::testing::TempDir dir;
  const auto faces = FacePaths(dir.path());
  // One face exists but cannot be decoded and the other five are absent, so both kinds of failure
  // count towards having no readable face.
  panofetch::testing::WriteFile(faces[0], "not a picture");
  const Outcome run = RunConverter(Args(faces));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.find("l1_sphere.jpg"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("none of the six faces"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir.path() / "l1_sphere.jpg"));
}

TEST(Cube2Sphere, WrongUsageExitsWithTwoAndAUsageLine) {
  // These names need not exist. If a bad argument were accepted, the run would merely find no
  // readable face and exit with 0, so the expected 2 shows that the arguments themselves were
  // refused.
  const std::vector<std::string> six = {"b", "d", "f", "l", "r", "u"};
  auto with = [&](std::vector<std::string> options) {
    options.insert(options.end(), six.begin(), six.end());
    return options;
  };
  const std::vector<std::string> cases[] = {
      {},
      {"b", "d", "f", "l", "r"},
      with({"x"}),
      with({"--interp", "lanczos"}),
      with({"--sampling", "422"}),
      with({"--width", "0"}),
      with({"--width", "12px"}),
      with({"--quality", "101"}),
      with({"--threads", "0"}),
      with({"--sharpen"}),
      {"b", "d", "f", "l", "r", "u", "-o"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    const Outcome run = RunConverter(args);
    EXPECT_EQ(run.exitCode, 2) << joined;
    EXPECT_NE(run.err.find("usage: cube2sphere"), std::string::npos) << joined;
    EXPECT_EQ(run.out, "") << joined;
  }
}

TEST(Cube2Sphere, HelpPrintsUsageAndSucceeds) {
  const Outcome run = RunConverter({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // help text begins with the usage line.
  EXPECT_EQ(run.out.rfind("usage: cube2sphere", 0), 0u);
}

TEST(Cube2Sphere, WriteFailureExitsWithOneAndTheReason) {
  panofetch::testing::TempDir dir;
  const auto faces = testing::WriteFaces(testing::Waves, dir.path(), 16);
  // The parent folder does not exist, so opening the file fails whatever rights the test runs
  // with, and the system's own reason is expected in the message.
  const fs::path target = dir.path() / "no such folder" / "out.jpg";
  const Outcome run = RunConverter(Args(faces, {"-o", target.string()}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(Cube2Sphere, OutputCarriesPhotoSphereMetadata) {
  panofetch::testing::TempDir dir;
  const auto faces = testing::WriteFaces(testing::Waves, dir.path(), 16);
  const fs::path out = dir.path() / "pano.jpg";
  ASSERT_EQ(RunConverter(Args(faces, {"-o", out.string(), "--width", "100"})).exitCode, 0);
  const std::string bytes = panofetch::testing::ReadFile(out);
  // The terminating NUL belongs to the XMP identifier, and a string built from the literal alone
  // would drop it, so it is added separately.
  const std::string header = std::string("http://ns.adobe.com/xap/1.0/") + '\0';
  const std::size_t app1 = bytes.find(header);
  ASSERT_NE(app1, std::string::npos);
  // An APP1 segment starts with the marker FF E1 and a two-byte length, and the identifier
  // follows, so the marker stands four bytes before it.
  EXPECT_EQ(bytes.compare(app1 - 4, 2, "\xFF\xE1"), 0) << "not in an APP1 segment";
  for (const char* field :
       {"GPano:ProjectionType=\"equirectangular\"", "GPano:FullPanoWidthPixels=\"100\"",
        "GPano:FullPanoHeightPixels=\"50\"", "GPano:CroppedAreaImageWidthPixels=\"100\"",
        "GPano:CroppedAreaImageHeightPixels=\"50\"", "GPano:CroppedAreaLeftPixels=\"0\"",
        "GPano:CroppedAreaTopPixels=\"0\""}) {
    EXPECT_NE(bytes.find(field, app1), std::string::npos) << field;
  }
}

}  // namespace
}  // namespace cube2sphere
