// Test scenes for the converter: panoramas given as functions of the view
// direction, faces drawn from them the way a panorama service cuts its cube,
// and JPEG files written and read back with plain libjpeg.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cube2sphere::testing {

// Y'CbCr in 0..255 (floating point, unrounded).
struct Ycc {
  double y, cb, cr;
};

// A scene: the colour seen in unit direction (x right, y up, z front).
using Scene = std::function<Ycc(double x, double y, double z)>;

// A smooth scene with enough detail that a misplaced sample shows.
Ycc Waves(double x, double y, double z);

// The face letters in argument order, and the face file name of each.
inline constexpr std::array<char, 6> kLetters = {'b', 'd', 'f', 'l', 'r', 'u'};
std::string FaceFileName(char letter);  // "l1_" + letter + "_1_1.jpg"

// The direction through (u, v) of a face, as panorama viewers' cube tiles
// lay them out (x right, y up, z front; v grows downwards in the image).
std::array<double, 3> FaceDirection(char letter, double u, double v);

// A face image of size S x S in full-resolution Y'CbCr, interleaved.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> ycc;  // 3 samples per pixel
  Ycc at(int x, int y) const;
};

// How a face file is coded: chroma subsampling (2x2 for 4:2:0, 1x1 for
// 4:4:4, 2x1 for 4:2:2), greyscale (luma only), progressive.
struct JpegLayout {
  int chromaH = 2, chromaV = 2;
  bool grey = false;
  bool progressive = false;
};

// Samples `scene` at the centre of each pixel of face `letter`, averaging
// `supersample`^2 points per pixel.
Image DrawFace(const Scene& scene, char letter, int size, int supersample = 2);

// Writes the six faces of `scene` as l1_X_1_1.jpg into `dir`; returns the
// six paths in argument order.
std::vector<std::filesystem::path> WriteFaces(const Scene& scene, const std::filesystem::path& dir,
                                              int size, int quality = 95,
                                              const JpegLayout& layout = {});

void WriteJpeg(const std::filesystem::path& path, const Image& image, int quality,
               const JpegLayout& layout = {});
Image ReadJpeg(const std::filesystem::path& path);

// Yaw and pitch in degrees of an output pixel of a W x H sphere.
double YawOfColumn(double column, int width);
double PitchOfRow(double row, int height);

// Peak signal-to-noise ratio of squared-error sum over n samples.
double Psnr(double squaredErrorSum, double n);

}  // namespace cube2sphere::testing
