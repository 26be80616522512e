// Face files made to exhaust the JPEG check: a few hundred bytes that claim a
// gigantic image, and a valid image of very many scans. Both fail the check
// at once instead of taking gigabytes or hours.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "export/jpeg_check.h"
#include "testing/jpeg_encode.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

std::vector<unsigned char> Pattern(int width, int height) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 37);
  return rgb;
}

// A progressive JPEG with one scan for the DC coefficients of all components
// and then one scan for each AC coefficient of each component: 190 scans, a
// valid progression that no encoder writes by itself.
std::string ManyScans(int size) {
  std::vector<jpeg_scan_info> scans{{3, {0, 1, 2, 0}, 0, 0, 0, 0}};
  for (int component = 0; component < 3; ++component) {
    for (int k = 1; k < 64; ++k) scans.push_back({1, {component, 0, 0, 0}, k, k, 0, 0});
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size_out = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size_out);
  cinfo.image_width = cinfo.image_height = static_cast<JDIMENSION>(size);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  cinfo.scan_info = scans.data();
  cinfo.num_scans = static_cast<int>(scans.size());
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> rgb = Pattern(size, size);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = rgb.data() + static_cast<std::size_t>(cinfo.next_scanline) * size * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string jpeg(reinterpret_cast<char*>(buffer), size_out);
  std::free(buffer);
  return jpeg;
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
    std::ofstream(path, std::ios::binary) << c.jpeg;
    const Result<bool> valid = isValidJPEG(path);
    EXPECT_FALSE(valid.value);
    EXPECT_NE(valid.error.message().find(c.reason), std::string::npos) << valid.error.message();
  }
}

TEST(HostileImageTest, TheBoundsLeaveRoomForRealFaces) {
  // The same many-scan image passes where more scans are allowed, and a
  // real progressive face, of about ten scans, passes the defaults.
  testing::TempDir dir;
  const std::string manyScans = ManyScans(64);
  struct MemoryFile final : InputFile {
    explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {}
    Result<std::size_t> Read(void* buffer, std::size_t size) override {
      const std::size_t n = std::min(size, bytes_.size() - at_);
      std::copy_n(bytes_.data() + at_, n, static_cast<char*>(buffer));
      at_ += n;
      return {n, {}};
    }
    const std::string& bytes_;
    std::size_t at_ = 0;
  };
  MemoryFile many(manyScans);
  EXPECT_TRUE(CheckJpegStream(many, {std::size_t{1} << 30, 200}).value);
  const std::string face = testing::EncodeRgbJpeg(Pattern(256, 256), 256, 256, {90, true, 0});
  MemoryFile progressive(face);
  const Result<bool> valid = CheckJpegStream(progressive);
  EXPECT_TRUE(valid.value) << valid.error.message();
}

}  // namespace
}  // namespace panofetch
