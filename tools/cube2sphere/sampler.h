// Interpolation over one plane. The samplers read neighbours without bounds
// tests and rely on the plane's border.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "cube.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#include <xmmintrin.h>
#define CUBE2SPHERE_SSE2 1
#endif

namespace cube2sphere {

// kBicubic reads a cubic B-spline through the samples (the planes hold its
// coefficients: Cube::Prefilter), widened where an output sample covers
// more than one face sample; the others read the samples themselves.
enum class Interp { kNearest, kBilinear, kBicubic };

std::optional<Interp> ParseInterp(std::string_view name);
std::string_view InterpName(Interp interp);
inline bool NeedsPrefilter(Interp interp) { return interp == Interp::kBicubic; }

// An 8-bit output sample of a value in 8-bit units, rounded.
inline std::uint8_t ToSample(float value) {
  const float rounded = value + 0.5f;
  if (rounded <= 0.0f) return 0;
  if (rounded >= 255.0f) return 255;
  return static_cast<std::uint8_t>(rounded);
}

// A stored sample of a value in stored units (8-bit units times kSampleScale).
inline Sample ToStored(float value) {
  const float v = std::clamp(value, -32768.0f, 32767.0f);
  return static_cast<Sample>(v < 0.0f ? v - 0.5f : v + 0.5f);
}

// Weights of the four-point cubic (Lagrange) interpolation for the taps at
// -1, 0, 1, 2 of a fractional position t in [0, 1): the cubic through the
// four samples. Used where samples are read directly (face borders, faces
// of another size), where no spline coefficients exist yet.
inline void LagrangeWeights(float t, float w[4]) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  w[0] = (-2.0f * t + 3.0f * t2 - t3) * (1.0f / 6.0f);
  w[1] = (2.0f - t - 2.0f * t2 + t3) * 0.5f;
  w[2] = (2.0f * t + t2 - t3) * 0.5f;
  w[3] = (t3 - t) * (1.0f / 6.0f);
}

// Weights of the cubic B-spline for the taps at -1, 0, 1, 2 of a fractional
// position t in [0, 1), smoothed by a box `box` samples wide (0: none), the
// footprint that an output sample covers beyond one face sample. Read from
// a table of 512 positions per sample, the nearest one (so the centre lies
// within 1/1024 of a sample of t; every entry sums to 1, so constants come
// out exact), to the nearest 1/16 in box width, up to 2.5. The table also
// holds each entry as 16-bit integers in 1/32768 that sum to 32768 (a
// weight is at most 2/3), for weighting a row of 16-bit samples at once.
struct SplineTable {
  static constexpr int kSteps = 512;
  static constexpr int kBoxSteps = 16;
  static constexpr int kBoxes = 41;
  static constexpr int kFixedOne = 32768;
  float w[kBoxes][kSteps + 1][4];
  std::int16_t fixed[kBoxes][kSteps + 1][4];
};
const SplineTable& Splines();

inline int BoxIndex(float box) {
  const float b = box * SplineTable::kBoxSteps + 0.5f;
  return b >= SplineTable::kBoxes - 1 ? SplineTable::kBoxes - 1 : static_cast<int>(b);
}

// The table position nearest to t.
inline int SplineStep(float t) { return static_cast<int>(t * SplineTable::kSteps + 0.5f); }

inline void SplineWeights(const SplineTable& table, float t, int box, float scale, float w[4]) {
  const float* e = table.w[box][SplineStep(t)];
  for (int i = 0; i < 4; ++i) w[i] = e[i] * scale;
}

// Squared width of an output sample's footprint along one face axis, in face
// samples, to the box that widens the spline: what lies beyond the face
// sample's own width.
inline int BoxOfSquaredWidth(float width2) {
  return width2 <= 1.0f ? 0 : BoxIndex(std::sqrt(width2 - 1.0f));
}

// Weights and the top-left tap of one sample position, shared by all planes
// read at that position.
struct CubicTaps {
  const Sample* offset(const Plane& p) const { return p.row(y0) + x0; }
  int x0, y0;
  float wx[4], wy[4];
};

#if defined(CUBE2SPHERE_SSE2)
// The 4 x 4 taps weighted by rows and columns, left as one product per
// column: their sum is the sample. Keeping the sum for later lets four
// samples be added up at once.
inline __m128 CubicProducts(const Sample* s, std::ptrdiff_t stride, const CubicTaps& t) {
  __m128 columns = _mm_setzero_ps();
  for (int j = 0; j < 4; ++j, s += stride) {
    const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
    const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(four, four), 16);
    columns = _mm_add_ps(columns, _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(t.wy[j])));
  }
  return _mm_mul_ps(columns, _mm_loadu_ps(t.wx));
}

#endif

inline float ApplyCubic(const Sample* s, std::ptrdiff_t stride, const CubicTaps& t) {
#if defined(CUBE2SPHERE_SSE2)
  __m128 products = CubicProducts(s, stride, t);
  products = _mm_add_ps(products, _mm_movehl_ps(products, products));
  products = _mm_add_ss(products, _mm_shuffle_ps(products, products, 1));
  return _mm_cvtss_f32(products);
#else
  float sum = 0.0f;
  for (int j = 0; j < 4; ++j, s += stride) {
    const float row = t.wx[0] * s[0] + t.wx[1] * s[1] + t.wx[2] * s[2] + t.wx[3] * s[3];
    sum += t.wy[j] * row;
  }
  return sum;
#endif
}

}  // namespace cube2sphere
