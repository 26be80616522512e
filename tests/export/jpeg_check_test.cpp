#include "export/jpeg_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "testing/jpeg_encode.h"
#include "testing/memory_file.h"
#include "testing/system_words.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::JpegEncoding;

// A small 4:2:0 colour image with enough detail to give every block AC data.
std::string Encode(const JpegEncoding& encoding, int width = 48, int height = 32) {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<unsigned char>(x * 5 + ((x ^ y) & 7) * 20);
      p[1] = static_cast<unsigned char>(y * 7 + (x * y) % 50);
      p[2] = static_cast<unsigned char>((x + y) % 2 == 0 ? 230 : 20);
    }
  }
  return testing::EncodeRgbJpeg(rgb, width, height, encoding);
}

// A full decode to pixels with the same rule as the check: an error, or a
// warning other than the two harmless ones, fails. The yardstick the
// coefficient-level check is held to. It hands the decoder 256 bytes at a
// time, which keeps libjpeg-turbo's Huffman decoder off its fast path: that
// path passes over bad codes without a warning.
struct Yardstick {
  jpeg_error_mgr errors;
  jpeg_source_mgr source;
  std::string_view rest;
  std::jmp_buf failed;
};

void YardstickStart(j_decompress_ptr) {}
void YardstickEnd(j_decompress_ptr) {}

boolean YardstickFill(j_decompress_ptr cinfo) {
  auto* yardstick = static_cast<Yardstick*>(cinfo->client_data);
  static const JOCTET kEndOfImage[] = {0xFF, 0xD9};
  if (yardstick->rest.empty()) {
    WARNMS(cinfo, JWRN_JPEG_EOF);  // fails, like the check
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
  }
  const std::size_t n = std::min<std::size_t>(256, yardstick->rest.size());
  cinfo->src->next_input_byte = reinterpret_cast<const JOCTET*>(yardstick->rest.data());
  cinfo->src->bytes_in_buffer = n;
  yardstick->rest.remove_prefix(n);
  return TRUE;
}

void YardstickSkip(j_decompress_ptr cinfo, long count) {
  while (count > static_cast<long>(cinfo->src->bytes_in_buffer)) {
    count -= static_cast<long>(cinfo->src->bytes_in_buffer);
    YardstickFill(cinfo);
  }
  cinfo->src->next_input_byte += count;
  cinfo->src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

[[noreturn]] void YardstickExit(j_common_ptr cinfo) {
  std::longjmp(static_cast<Yardstick*>(cinfo->client_data)->failed, 1);
}

void YardstickMessage(j_common_ptr cinfo, int level) {
  const int code = cinfo->err->msg_code;
  if (level < 0 && code != JWRN_JFIF_MAJOR && code != JWRN_ADOBE_XFORM) YardstickExit(cinfo);
}

bool PixelDecodeSucceeds(const std::string& bytes) {
  static Yardstick yardstick;
  static jpeg_decompress_struct cinfo;
  static std::vector<unsigned char> row;
  cinfo.err = jpeg_std_error(&yardstick.errors);
  yardstick.errors.error_exit = YardstickExit;
  yardstick.errors.emit_message = YardstickMessage;
  cinfo.client_data = &yardstick;
  if (setjmp(yardstick.failed) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  yardstick.rest = bytes;
  yardstick.source = {
      nullptr,     0, YardstickStart, YardstickFill, YardstickSkip, jpeg_resync_to_restart,
      YardstickEnd};
  cinfo.src = &yardstick.source;
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  row.resize(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

Result<bool> CheckInMemory(std::string_view bytes, std::size_t readSize = 397) {
  testing::MemoryFile file(bytes, readSize);
  return CheckJpegStream(file);
}

std::string Fixture(const std::string& name) {
  std::ifstream in(fs::path(PANOFETCH_TEST_FIXTURES) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class JpegCheckTest : public ::testing::Test {
 protected:
  // Stores `bytes` as a file and checks it.
  Result<bool> Check(const std::string& bytes) {
    const std::string path = (temp_.path() / "face.jpg").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return isValidJPEG(path);
  }

  TempDir temp_;
};

const std::string kDamaged = "JPEG文件损坏或格式不正确: ";

// Offset of the first byte after the start-of-scan segment, where the
// entropy-coded data of the first scan begins.
std::size_t FirstScanData(const std::string& jpeg) {
  const std::size_t sos = jpeg.find("\xff\xda");
  const std::size_t length =
      static_cast<unsigned char>(jpeg[sos + 2]) * 256u + static_cast<unsigned char>(jpeg[sos + 3]);
  return sos + 2 + length;
}

TEST_F(JpegCheckTest, Verdicts) {
  const std::string baseline = Encode({});
  const std::string progressive = Encode({.progressive = true});
  const std::size_t data = FirstScanData(baseline);
  std::string badHuffman = baseline;
  for (std::size_t i = 0; i < 16; i += 2) badHuffman.replace(data + 8 + i, 2, "\xff\x00", 2);
  std::string earlyMarker = baseline;
  earlyMarker.replace(data + 8, 2, "\xff\xd9");
  std::string extraneous = baseline;
  extraneous.insert(baseline.find("\xff\xc0"), "junk");
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 29);
  struct Case {
    std::string what;
    std::string bytes;
    std::string error;  // "" when the file is to pass
  };
  const std::vector<Case> cases = {
      {"baseline", baseline, ""},
      {"progressive", progressive, ""},
      {"restart markers", Encode({.restartInterval = 1}), ""},
      {"large odd size", Encode({}, 1021, 67), ""},
      {"data after the end-of-image marker", baseline + "<html>\xff\xd8\xff garbage", ""},
      {"empty", "", "Not a JPEG file: the file is empty"},
      {"one byte", "\xff", "Not a JPEG file: the file holds one byte"},
      {"html", "<!DOCTYPE html><title>404</title>", "Not a JPEG file: starts with 0x3c 0x21"},
      {"png", png, "Not a JPEG file: starts with 0x89 0x50"},
      {"gif", "GIF89a\x01\x00\x01\x00", "Not a JPEG file: starts with 0x47 0x49"},
      {"only the start marker", baseline.substr(0, 2), "Premature end of JPEG file"},
      {"cut in the header", baseline.substr(0, 40), "Premature end of JPEG file"},
      {"cut in the scan", baseline.substr(0, data + 20), "Premature end of JPEG file"},
      {"cut before the end marker", baseline.substr(0, baseline.size() - 2),
       "Premature end of JPEG file"},
      {"cut in a progressive scan", progressive.substr(0, progressive.size() / 2),
       "Premature end of JPEG file"},
      {"bad Huffman code", badHuffman, "Corrupt JPEG data: bad Huffman code"},
      {"end marker inside the scan", earlyMarker,
       "Corrupt JPEG data: premature end of data segment"},
      {"bytes before a marker", extraneous,
       "Corrupt JPEG data: 4 extraneous bytes before marker 0xc0"},
  };
  for (const Case& c : cases) {
    const Result<bool> result = Check(c.bytes);
    EXPECT_EQ(result.value, c.error.empty()) << c.what;
    EXPECT_EQ(result.error.message(), c.error.empty() ? "" : kDamaged + c.error) << c.what;
    EXPECT_EQ(result.value, PixelDecodeSucceeds(c.bytes)) << c.what << ": a full decode disagrees";
  }
}

// Every cut before the end-of-image marker fails, and every single damaged
// byte gets the verdict that a full decode to pixels gives.
TEST(JpegStreamTest, AgreesWithAFullDecodeOnEveryCutAndFlip) {
  for (const JpegEncoding& encoding :
       {JpegEncoding{}, JpegEncoding{.progressive = true}, JpegEncoding{.restartInterval = 2}}) {
    const std::string jpeg = Encode(encoding);
    SCOPED_TRACE(encoding.progressive       ? "progressive"
                 : encoding.restartInterval ? "restarts"
                                            : "baseline");
    for (std::size_t cut = 0; cut < jpeg.size(); ++cut) {
      const Result<bool> result = CheckInMemory(std::string_view(jpeg).substr(0, cut));
      ASSERT_FALSE(result.value) << "cut at " << cut;
      ASSERT_EQ(result.error.message().rfind(kDamaged, 0), 0u) << result.error.message();
    }
    for (std::size_t at = 0; at < jpeg.size(); ++at) {
      for (unsigned char mask : {0x01, 0x80, 0xff}) {
        std::string damaged = jpeg;
        damaged[at] = static_cast<char>(damaged[at] ^ mask);
        ASSERT_EQ(CheckInMemory(damaged).value, PixelDecodeSucceeds(damaged))
            << "byte " << at << " of " << jpeg.size() << " xor " << int{mask};
      }
    }
  }
}

// A photograph (227 x 149, baseline) with one bit flipped in two places. The
// verdict must not depend on how the file comes in: the check reads 64 KiB at
// a time, so this whole file arrives in one read, and with that much data in
// hand libjpeg-turbo decodes Huffman codes on a fast path that silently turns
// a bad code into zeros. The flipped bit in the first file makes such a code;
// a decoder fed piece by piece reports it. In the second, the flipped bit
// throws the decoder out of step so that it ends the scan early; the bytes it
// then finds before the next marker are the only sign of the damage.
TEST(JpegStreamTest, DamagedPhotosFailHoweverTheyAreRead) {
  const struct {
    std::string file;
    std::string error;  // "" when the file is to pass
  } cases[] = {
      {"photo.jpg", ""},
      {"photo_bad_huffman_code.jpg", "Corrupt JPEG data: bad Huffman code"},
      {"photo_extraneous_bytes.jpg", "Corrupt JPEG data: 8 extraneous bytes before marker 0xd9"},
  };
  for (const auto& c : cases) {
    const std::string bytes = Fixture(c.file);
    ASSERT_EQ(bytes.size(), 5770u) << c.file;
    for (const std::size_t readSize : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{256}}) {
      const Result<bool> result = CheckInMemory(bytes, readSize);
      EXPECT_EQ(result.value, c.error.empty()) << c.file << " read " << readSize;
      EXPECT_EQ(result.error.message(), c.error.empty() ? "" : kDamaged + c.error)
          << c.file << " read " << readSize;
    }
    EXPECT_EQ(isValidJPEG((fs::path(PANOFETCH_TEST_FIXTURES) / c.file).string()).error.message(),
              c.error.empty() ? "" : kDamaged + c.error);
    EXPECT_EQ(PixelDecodeSucceeds(bytes), c.error.empty()) << c.file;
  }
}

TEST_F(JpegCheckTest, MissingFileCannotBeOpened) {
  const std::string path = (temp_.path() / "absent.jpg").string();
  const Result<bool> result = isValidJPEG(path);
  EXPECT_FALSE(result.value);
  EXPECT_EQ(result.error.message(), "无法打开文件: open " + path + ": " +
                                        testing::SystemWords(testing::FileFailure::kNoSuchFile));
}

}  // namespace
}  // namespace panofetch
