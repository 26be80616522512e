// The cube: six faces in the converter's argument order, each kept as the
// JPEG's own Y'CbCr planes (luma at full size, chroma at half size) inside a
// border that holds the neighbouring faces' pixels, so that every sampler can
// read past a face edge without a test and without a seam. Samples are held
// as 16-bit numbers in 1/16 steps, so that a plane can also hold the
// coefficients of a cubic spline through its samples, which overshoot 0..255
// and fall between whole steps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace cube2sphere {

// Argument order of the six faces: b d f l r u.
enum class Face : int { kBack = 0, kDown, kFront, kLeft, kRight, kUp };
inline constexpr int kFaceCount = 6;
inline constexpr std::array<std::string_view, kFaceCount> kFaceNames = {"back", "down",  "front",
                                                                        "left", "right", "up"};

// Plane components: luma, blue-difference, red-difference chroma.
inline constexpr int kLuma = 0;
inline constexpr int kCb = 1;
inline constexpr int kCr = 2;

// Border width around each face plane. Bicubic taps reach 2 samples past an
// edge; the spline prefilter runs across the border, and its start at the
// border's outer end has faded to 0.27^8 (3e-5) of itself by the face edge.
inline constexpr int kBorder = 8;

// A stored sample is the 8-bit value times kSampleScale.
using Sample = std::int16_t;
inline constexpr int kSampleScale = 16;

// A point on a face: u, v in [-1, 1], v growing downwards in the image.
struct FacePoint {
  Face face;
  float u;
  float v;
};

// The face that the direction (x right, y up, z front) hits, and where.
inline FacePoint FaceOfDirection(float x, float y, float z) {
  const float ax = x < 0 ? -x : x;
  const float ay = y < 0 ? -y : y;
  const float az = z < 0 ? -z : z;
  if (az >= ax && az >= ay) {
    const float r = 1.0f / az;
    return z > 0 ? FacePoint{Face::kFront, x * r, -y * r} : FacePoint{Face::kBack, -x * r, -y * r};
  }
  if (ax >= ay) {
    const float r = 1.0f / ax;
    return x > 0 ? FacePoint{Face::kRight, -z * r, -y * r} : FacePoint{Face::kLeft, z * r, -y * r};
  }
  const float r = 1.0f / ay;
  return y > 0 ? FacePoint{Face::kUp, x * r, z * r} : FacePoint{Face::kDown, x * r, -z * r};
}

// The direction through (u, v) of a face; the inverse of FaceOfDirection.
std::array<double, 3> DirectionOfFacePoint(Face face, double u, double v);

// One plane of one face. Reading at (x, y) is valid for x, y in
// [-kBorder, size + kBorder).
struct Plane {
  Sample* origin = nullptr;   // sample (0, 0)
  std::ptrdiff_t stride = 0;  // in samples
  int size = 0;               // samples per side
  float extent = 0.0f;        // side length in its own sample units: S for luma, S/2 for chroma

  Sample* row(int y) const { return origin + y * stride; }
  void Set(int x, int y, std::uint8_t value) const {
    row(y)[x] = static_cast<Sample>(value * kSampleScale);
  }
  // The sample position of u in [-1, 1]: sample i covers u = 2(i + 0.5)/extent - 1.
  float Position(float u) const { return (u + 1.0f) * 0.5f * extent - 0.5f; }
};

// Six faces of one size, all planes in one allocation.
class Cube {
 public:
  explicit Cube(int faceSize);
  ~Cube();
  Cube(const Cube&) = delete;
  Cube& operator=(const Cube&) = delete;

  int faceSize() const { return faceSize_; }
  const Plane& plane(Face face, int component) const {
    return planes_[static_cast<int>(face)][component];
  }

  // Sets every sample of a face to neutral grey.
  void FillGrey(Face face);
  // Fills the borders of every plane from the neighbouring faces. Call once
  // all faces hold their pixels. Only the border of `face` is written and
  // only the other faces' own samples are read, so faces may be done at once
  // on several threads.
  void FillBorders(Face face);
  void FillBorders();

  // Replaces the samples of every plane of `face`, border included, by the
  // coefficients of the cubic B-spline that passes through them (the
  // bicubic sampler reads those). Call after FillBorders of all faces; faces
  // may be done at once on several threads.
  void Prefilter(Face face);
  void Prefilter();
  // Whether all six faces hold spline coefficients.
  bool prefiltered() const;

 private:
  int faceSize_;
  Sample* memory_ = nullptr;
  std::size_t bytes_ = 0;
  std::array<std::array<Plane, 3>, kFaceCount> planes_;
  std::array<bool, kFaceCount> prefiltered_{};
};

}  // namespace cube2sphere
