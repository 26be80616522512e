/*
 * Turns a scene function into cube-face JPEGs and decodes JPEGs back into pixels. WriteFaces
 * drives the writing half: for each letter DrawFace samples the scene along FaceDirection, and
 * WriteJpeg codes the result. Samples stay Y'CbCr from the scene to the file and back, so no RGB
 * conversion adds error of its own. File failures throw, while libjpeg's standard error handler
 * ends the process on a coding error.
 */
#include "cube_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

namespace cube2sphere::testing {

// The amplitudes keep luma within 48..208 and chroma within 88..168, so DrawFace never has to clip
// this scene.
Ycc Waves(double x, double y, double z) {
  return {
      128 + 50 * std::sin(7 * x + 2 * y) * std::cos(6 * z - 3 * y) + 30 * std::sin(11 * y + 4 * x),
      128 + 40 * std::sin(4 * x - 3 * z + y), 128 + 40 * std::cos(5 * y + 2 * x - z)};
}

std::string FaceFileName(char letter) { return std::string("l1_") + letter + "_1_1.jpg"; }

// One component is fixed at 1 or -1 and the result is not normalized. Neighbouring faces meet: 'f'
// at u = 1 and 'r' at u = -1 both give {1, -v, 1}.
std::array<double, 3> FaceDirection(char letter, double u, double v) {
  switch (letter) {
    case 'f':
      return {u, -v, 1};
    case 'r':
      return {1, -v, -u};
    case 'b':
      return {-u, -v, -1};
    case 'l':
      return {-1, -v, u};
    case 'u':
      return {u, 1, v};
    case 'd':
      return {u, -1, -v};
  }
  throw std::invalid_argument("no such face");
}

Ycc Image::at(int x, int y) const {
  const std::uint8_t* p = &ycc[(static_cast<std::size_t>(y) * width + x) * 3];
  return {double(p[0]), double(p[1]), double(p[2])};
}

Image DrawFace(const Scene& scene, char letter, int size, int supersample) {
  Image image{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 3)};
  const int n = supersample;
  for (int j = 0; j < size; ++j) {
    for (int i = 0; i < size; ++i) {
      Ycc sum{0, 0, 0};
      for (int sj = 0; sj < n; ++sj) {
        for (int si = 0; si < n; ++si) {
          // Subsample centres, for size 2 and n 2: pixel 0 takes u = -0.75 and -0.25, pixel 1
          // takes 0.25 and 0.75. The face's very edge is never sampled.
          const double u = 2.0 * (i + (si + 0.5) / n) / size - 1;
          const double v = 2.0 * (j + (sj + 0.5) / n) / size - 1;
          auto d = FaceDirection(letter, u, v);
          const double len = std::hypot(d[0], d[1], d[2]);
          const Ycc c = scene(d[0] / len, d[1] / len, d[2] / len);
          sum = {sum.y + c.y, sum.cb + c.cb, sum.cr + c.cr};
        }
      }
      std::uint8_t* p = &image.ycc[(static_cast<std::size_t>(j) * size + i) * 3];
      const double k = 1.0 / (n * n);
      for (int c = 0; c < 3; ++c) {
        const double value = (c == 0 ? sum.y : c == 1 ? sum.cb : sum.cr) * k;
        // Clamped before the cast, which would wrap an out-of-range value.
        p[c] = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
      }
    }
  }
  return image;
}

// `dir` must exist already, since opening the stream creates no folders.
std::vector<std::filesystem::path> WriteFaces(const Scene& scene, const std::filesystem::path& dir,
                                              int size, int quality, const JpegLayout& layout) {
  std::vector<std::filesystem::path> paths;
  for (char letter : kLetters) {
    paths.push_back(dir / FaceFileName(letter));
    WriteJpeg(paths.back(), DrawFace(scene, letter, size), quality, layout);
  }
  return paths;
}

void WriteJpeg(const std::filesystem::path& path, const Image& image, int quality,
               const JpegLayout& layout) {
  // Coded in memory and written through the file stream, which takes any
  // path (on Windows a narrow name for fopen would lose what the ANSI code
  // page lacks).
  unsigned char* coded = nullptr;
  // With a null buffer and size 0, libjpeg allocates the output itself and leaves freeing it to
  // the caller.
  unsigned long codedSize = 0;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &coded, &codedSize);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = layout.grey ? 1 : 3;
  // Set before jpeg_set_defaults, which derives the file's own colour space from it.
  cinfo.in_color_space = layout.grey ? JCS_GRAYSCALE : JCS_YCbCr;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (!layout.grey) {
    // Only luma's factors change: chroma stays at 1x1 from the defaults, so 2x2 here halves chroma
    // both ways.
    cinfo.comp_info[0].h_samp_factor = layout.chromaH;
    cinfo.comp_info[0].v_samp_factor = layout.chromaV;
  }
  if (layout.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> luma(static_cast<std::size_t>(image.width));
  while (cinfo.next_scanline < cinfo.image_height) {
    const std::uint8_t* ycc =
        &image.ycc[static_cast<std::size_t>(cinfo.next_scanline) * image.width * 3];
    for (int x = 0; x < image.width; ++x) luma[x] = ycc[x * 3];
    JSAMPROW row = layout.grey ? luma.data() : const_cast<JSAMPROW>(ycc);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Flushes the last bytes and settles `coded` and `codedSize`, so both are read only after this.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(coded), static_cast<std::streamsize>(codedSize));
  std::free(coded);
  // Checked after the free, so throwing leaks nothing; a failed open or write also shows here.
  if (!file.flush()) throw std::runtime_error("cannot create " + path.string());
}

Image ReadJpeg(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path.string());
  // Must outlive the decoding, because libjpeg reads from this memory without copying it.
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Goes between the header, which resets this to a default, and the start of decoding, which
  // fixes it.
  cinfo.out_color_space = JCS_YCbCr;
  jpeg_start_decompress(&cinfo);
  Image image{static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), {}};
  image.ycc.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &image.ycc[static_cast<std::size_t>(cinfo.output_scanline) * image.width * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return image;
}

// Measured at pixel centres: with width 4, columns 0 and 3 give -135 and 135 degrees.
double YawOfColumn(double column, int width) { return (column + 0.5) / width * 360.0 - 180.0; }
double PitchOfRow(double row, int height) { return 90.0 - (row + 0.5) / height * 180.0; }

// A sum of 650.25 over 10 samples gives 30 dB; a zero sum gives infinity, which passes any lower
// bound.
double Psnr(double squaredErrorSum, double n) {
  return 10 * std::log10(255.0 * 255.0 / (squaredErrorSum / n));
}

}  // namespace cube2sphere::testing
