// Face files made to exhaust the JPEG check: a few hundred bytes that claim a
// gigantic image, and a valid image of very many scans. Both fail the check
// at once instead of taking gigabytes or hours.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/jpeg_check.h"
#include "testing/files.h"
#include "testing/jpeg_encode.h"
#include "testing/memory_file.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

std::vector<unsigned char> Pattern(int width, int height) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 37);
  return rgb;
}

// A valid progressive JPEG of 190 scans.
std::string ManyScans(int size) {
  return testing::EncodeRgbJpeg(Pattern(size, size), size, size, {.scanPerCoefficient = true});
}

// A small image whose frame header claims `width` x `height` pixels.
std::string ClaimingSize(bool progressive, int width, int height) {
  std::string jpeg = testing::EncodeRgbJpeg(Pattern(8, 8), 8, 8, {90, progressive, 0});
  const std::size_t frame = jpeg.find(progressive ? "\xFF\xC2" : "\xFF\xC0");
  jpeg[frame + 5] = static_cast<char>(height >> 8);
  jpeg[frame + 6] = static_cast<char>(height & 0xFF);
  jpeg[frame + 7] = static_cast<char>(width >> 8);
  jpeg[frame + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

TEST(HostileImageTest, ImagesThatWouldExhaustTheCheckFailIt) {
  const struct {
    const char* name;
    std::string jpeg;
    const char* reason;
  } cases[] = {
      {"baseline claiming 60000 x 60000", ClaimingSize(false, 60000, 60000), "Backing store"},
      {"progressive claiming 65500 x 65500", ClaimingSize(true, 65500, 65500), "Backing store"},
      {"190 scans", ManyScans(64), "more than 100 scans"},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir.path() / "face.jpg").string();
    testing::WriteFile(path, c.jpeg);
    const Result<bool> valid = isValidJPEG(path);
    EXPECT_FALSE(valid.value);
    EXPECT_NE(valid.error.message().find(c.reason), std::string::npos) << valid.error.message();
  }
}

TEST(HostileImageTest, TheBoundsLeaveRoomForRealFaces) {
  // The same many-scan image passes where more scans are allowed, and a
  // real progressive face, of about ten scans, passes the defaults.
  const std::string manyScans = ManyScans(64);
  testing::MemoryFile many(manyScans);
  EXPECT_TRUE(CheckJpegStream(many, {std::size_t{1} << 30, 200}).value);
  const std::string face = testing::EncodeRgbJpeg(Pattern(256, 256), 256, 256, {90, true, 0});
  testing::MemoryFile progressive(face);
  const Result<bool> valid = CheckJpegStream(progressive);
  EXPECT_TRUE(valid.value) << valid.error.message();
}

}  // namespace
}  // namespace panofetch
