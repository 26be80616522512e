// Interpolation kernels over one plane. The fast samplers read neighbours
// without bounds tests and rely on the plane's border; SampleClamped is for
// reading a face on its own, before its border exists.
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

enum class Interp { kNearest, kBilinear, kBicubic };

std::optional<Interp> ParseInterp(std::string_view name);
std::string_view InterpName(Interp interp);

inline std::uint8_t ToSample(float value) {
  const float rounded = value + 0.5f;
  if (rounded <= 0.0f) return 0;
  if (rounded >= 255.0f) return 255;
  return static_cast<std::uint8_t>(rounded);
}

// Weights of the four-point cubic (Lagrange) interpolation for the taps at
// -1, 0, 1, 2 of a fractional position t in [0, 1). Against the scene in
// bench/, it keeps more detail than Catmull-Rom where the output samples a
// face more coarsely than its pixels, near the face edges, and no less
// elsewhere.
inline void CubicWeights(float t, float w[4]) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  w[0] = (-2.0f * t + 3.0f * t2 - t3) * (1.0f / 6.0f);
  w[1] = (2.0f - t - 2.0f * t2 + t3) * 0.5f;
  w[2] = (2.0f * t + t2 - t3) * 0.5f;
  w[3] = (t3 - t) * (1.0f / 6.0f);
}

// Bicubic weights and the top-left tap of one sample position, shared by all
// planes read at that position.
struct CubicTaps {
  const std::uint8_t* offset(const Plane& p) const { return p.row(y0) + x0; }
  int x0, y0;
  float wx[4], wy[4];
};

inline CubicTaps MakeCubicTaps(float px, float py) {
  const float fx = std::floor(px);
  const float fy = std::floor(py);
  CubicTaps taps;
  taps.x0 = static_cast<int>(fx) - 1;
  taps.y0 = static_cast<int>(fy) - 1;
  CubicWeights(px - fx, taps.wx);
  CubicWeights(py - fy, taps.wy);
  return taps;
}

#if defined(CUBE2SPHERE_SSE2)
// The 4 x 4 taps weighted by rows and columns, left as one product per
// column: their sum is the sample. Keeping the sum for later lets four
// samples be added up at once.
inline __m128 CubicProducts(const std::uint8_t* s, std::ptrdiff_t stride, const CubicTaps& t) {
  const __m128i zero = _mm_setzero_si128();
  __m128 columns = _mm_setzero_ps();
  for (int j = 0; j < 4; ++j, s += stride) {
    std::int32_t four;
    std::memcpy(&four, s, sizeof four);
    __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);
    v = _mm_unpacklo_epi16(v, zero);
    columns = _mm_add_ps(columns, _mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(t.wy[j])));
  }
  return _mm_mul_ps(columns, _mm_loadu_ps(t.wx));
}

// Four samples from their CubicProducts, rounded and clamped as ToSample does.
inline void StoreFourSamples(__m128 a, __m128 b, __m128 c, __m128 d, std::uint8_t* out) {
  _MM_TRANSPOSE4_PS(a, b, c, d);
  const __m128 sums = _mm_add_ps(_mm_add_ps(a, b), _mm_add_ps(c, d));
  const __m128i rounded = _mm_cvttps_epi32(_mm_add_ps(sums, _mm_set1_ps(0.5f)));
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(rounded, rounded), rounded);
  const std::int32_t four = _mm_cvtsi128_si32(bytes);
  std::memcpy(out, &four, sizeof four);
}
#endif

inline float ApplyCubic(const std::uint8_t* s, std::ptrdiff_t stride, const CubicTaps& t) {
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

// Bicubic sample of a face's own samples, edges clamped; no border is read.
inline float SampleClamped(const Plane& p, float px, float py) {
  px = std::clamp(px, 0.0f, static_cast<float>(p.size - 1));
  py = std::clamp(py, 0.0f, static_cast<float>(p.size - 1));
  const CubicTaps t = MakeCubicTaps(px, py);
  float sum = 0.0f;
  for (int j = 0; j < 4; ++j) {
    const std::uint8_t* row = p.row(std::clamp(t.y0 + j, 0, p.size - 1));
    float acc = 0.0f;
    for (int i = 0; i < 4; ++i) acc += t.wx[i] * row[std::clamp(t.x0 + i, 0, p.size - 1)];
    sum += t.wy[j] * acc;
  }
  return sum;
}

}  // namespace cube2sphere
