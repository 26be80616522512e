#include "cube.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "huge_memory.h"
#include "sampler.h"

namespace cube2sphere {

std::array<double, 3> DirectionOfFacePoint(Face face, double u, double v) {
  switch (face) {
    case Face::kFront:
      return {u, -v, 1.0};
    case Face::kRight:
      return {1.0, -v, -u};
    case Face::kBack:
      return {-u, -v, -1.0};
    case Face::kLeft:
      return {-1.0, -v, u};
    case Face::kUp:
      return {u, 1.0, v};
    case Face::kDown:
      return {u, -1.0, -v};
  }
  return {0.0, 0.0, 1.0};
}

namespace {

// A plane's rows are padded to a multiple of 16 samples and their count to a
// multiple of 8, so that the prefilter can work in whole vectors.
int PlaneStride(int size) { return (size + 2 * kBorder + 15) / 16 * 16; }
int PlaneRows(int size) { return (size + 2 * kBorder + 7) / 8 * 8; }
std::size_t PlaneSamples(int size) {
  return static_cast<std::size_t>(PlaneStride(size)) * PlaneRows(size);
}

}  // namespace

Cube::Cube(int faceSize) : faceSize_(faceSize) {
  const int chromaSize = (faceSize + 1) / 2;
  const std::size_t faceSamples = PlaneSamples(faceSize) + 2 * PlaneSamples(chromaSize);
  bytes_ = faceSamples * kFaceCount * sizeof(Sample);
  memory_ = static_cast<Sample*>(AllocateHuge(bytes_));
  if (memory_ == nullptr) throw std::bad_alloc();
  Sample* next = memory_;
  for (auto& face : planes_) {
    for (int c = 0; c < 3; ++c) {
      Plane& p = face[c];
      p.size = c == kLuma ? faceSize : chromaSize;
      p.extent = c == kLuma ? static_cast<float>(faceSize) : faceSize * 0.5f;
      p.stride = PlaneStride(p.size);
      p.origin = next + kBorder * p.stride + kBorder;
      // The padding is never read as samples; zero it once, so that it holds
      // numbers when the prefilter passes over it.
      const int n = p.size + 2 * kBorder;
      for (int y = 0; y < PlaneRows(p.size); ++y) {
        Sample* row = next + y * p.stride;
        if (y < n)
          std::fill(row + n, row + p.stride, Sample{0});
        else
          std::fill(row, row + p.stride, Sample{0});
      }
      next += PlaneSamples(p.size);
    }
  }
}

Cube::~Cube() { FreeHuge(memory_, bytes_); }

void Cube::FillGrey(Face face) {
  for (const Plane& p : planes_[static_cast<int>(face)]) {
    for (int y = 0; y < p.size; ++y) std::fill_n(p.row(y), p.size, Sample{128 * kSampleScale});
  }
}

namespace {

// The four-point cubic of a plane's own samples at (px, py), in stored
// units; its edges are clamped, no border is read.
inline float ReadOwnSamples(const Plane& p, float px, float py) {
  const float limit = static_cast<float>(p.size - 1);
  px = std::clamp(px, 0.0f, limit);
  py = std::clamp(py, 0.0f, limit);
  const int ix = static_cast<int>(px), iy = static_cast<int>(py);
  float wx[4], wy[4];
  LagrangeWeights(px - static_cast<float>(ix), wx);
  LagrangeWeights(py - static_cast<float>(iy), wy);
  const int x0 = ix - 1, y0 = iy - 1;
  float sum = 0.0f;
  if (x0 >= 0 && y0 >= 0 && x0 + 3 < p.size && y0 + 3 < p.size) {
    const Sample* s = p.row(y0) + x0;
    for (int j = 0; j < 4; ++j, s += p.stride)
      sum += wy[j] * (wx[0] * s[0] + wx[1] * s[1] + wx[2] * s[2] + wx[3] * s[3]);
    return sum;
  }
  for (int j = 0; j < 4; ++j) {
    const Sample* row = p.row(std::clamp(y0 + j, 0, p.size - 1));
    float acc = 0.0f;
    for (int i = 0; i < 4; ++i) acc += wx[i] * row[std::clamp(x0 + i, 0, p.size - 1)];
    sum += wy[j] * acc;
  }
  return sum;
}

}  // namespace

namespace {

// Where the direction through sample (i, j) of a face plane hits the cube:
// the direction is linear in the face's u and v, so it is kept as a matrix.
class BorderGeometry {
 public:
  BorderGeometry(Face face, float extent) : step_(2.0f / extent) {
    const auto origin = DirectionOfFacePoint(face, 0, 0);
    const auto alongU = DirectionOfFacePoint(face, 1, 0);
    const auto alongV = DirectionOfFacePoint(face, 0, 1);
    for (int k = 0; k < 3; ++k) {
      m_[k][0] = static_cast<float>(alongU[k] - origin[k]);
      m_[k][1] = static_cast<float>(alongV[k] - origin[k]);
      m_[k][2] = static_cast<float>(origin[k]);
    }
  }
  FacePoint Hit(int i, int j) const {
    const float u = (static_cast<float>(i) + 0.5f) * step_ - 1.0f;
    const float v = (static_cast<float>(j) + 0.5f) * step_ - 1.0f;
    return FaceOfDirection(m_[0][0] * u + m_[0][1] * v + m_[0][2],
                           m_[1][0] * u + m_[1][1] * v + m_[1][2],
                           m_[2][0] * u + m_[2][1] * v + m_[2][2]);
  }

 private:
  float step_;
  float m_[3][3];
};

// Taps and weights of the four-point cubic at position p of a line of
// `size` samples, the position and the taps clamped to the line.
struct LineTaps {
  LineTaps(float p, int size) {
    p = std::clamp(p, 0.0f, static_cast<float>(size - 1));
    const int i = static_cast<int>(p);
    LagrangeWeights(p - static_cast<float>(i), w);
    for (int k = 0; k < 4; ++k) at[k] = std::clamp(i - 1 + k, 0, size - 1);
  }
  int at[4];
  float w[4];
};

// A line of border samples: `count` samples from (i, j) on in steps of
// (di, dj), all of them hitting one neighbouring face, along one of its axes
// (the direction's component along the neighbour's normal is the same for
// the whole line, so one of the neighbour's positions stays fixed and the
// other moves evenly). The neighbour's samples are first summed across the
// line's fixed position into one line, which is then read at each sample.
// Returns false, writing nothing, for a line that does not lie so.
bool FillBorderLine(const Plane& own, const std::array<Plane, 3>* planes, int component,
                    const BorderGeometry& geometry, int i, int j, int di, int dj, int count,
                    std::vector<float>& line) {
  const FacePoint first = geometry.Hit(i, j);
  const FacePoint last = geometry.Hit(i + di * (count - 1), j + dj * (count - 1));
  if (first.face != last.face) return false;
  const Plane& other = planes[static_cast<int>(first.face)][component];
  const float x0 = other.Position(first.u), x1 = other.Position(last.u);
  const float y0 = other.Position(first.v), y1 = other.Position(last.v);
  constexpr float kFixed = 1e-3f;
  const bool alongY = std::abs(x1 - x0) < kFixed;
  if (!alongY && std::abs(y1 - y0) >= kFixed) return false;
  // The neighbour's samples across the fixed position, summed: a column
  // (alongY) or a row of it.
  const LineTaps across(alongY ? x0 : y0, other.size);
  line.resize(other.size);
  for (int k = 0; k < other.size; ++k) {
    float sum = 0.0f;
    for (int t = 0; t < 4; ++t) {
      sum += across.w[t] * (alongY ? other.row(k)[across.at[t]] : other.row(across.at[t])[k]);
    }
    line[k] = sum;
  }
  const float start = alongY ? y0 : x0, end = alongY ? y1 : x1;
  const float slope = count > 1 ? (end - start) / static_cast<float>(count - 1) : 0.0f;
  for (int a = 0; a < count; ++a) {
    const LineTaps along(start + slope * static_cast<float>(a), other.size);
    float sum = 0.0f;
    for (int t = 0; t < 4; ++t) sum += along.w[t] * line[along.at[t]];
    own.row(j + dj * a)[i + di * a] = ToStored(sum);
  }
  return true;
}

}  // namespace

// Each border sample is the direction through that sample's centre,
// extended past the face edge, read from the face that it hits (four-point
// cubic of that face's own samples). Along the four edges that is done a
// line at a time; the corners, where the lines bend onto two faces, sample
// by sample.
void Cube::FillBorders(Face face) {
  std::vector<float> line;
  for (int c = 0; c < 3; ++c) {
    const Plane& p = planes_[static_cast<int>(face)][c];
    const BorderGeometry geometry(face, p.extent);
    auto fillSample = [&](int i, int j) {
      const FacePoint hit = geometry.Hit(i, j);
      const Plane& other = planes_[static_cast<int>(hit.face)][c];
      p.row(j)[i] = ToStored(ReadOwnSamples(other, other.Position(hit.u), other.Position(hit.v)));
    };
    const int n = p.size;
    for (int d = 0; d < kBorder; ++d) {
      // Left, right, top and bottom: a column or a row at depth d.
      const int lines[4][4] = {
          {-1 - d, 0, 0, 1}, {n + d, 0, 0, 1}, {0, -1 - d, 1, 0}, {0, n + d, 1, 0}};
      for (const auto& l : lines) {
        if (!FillBorderLine(p, planes_.data(), c, geometry, l[0], l[1], l[2], l[3], n, line)) {
          for (int a = 0; a < n; ++a) fillSample(l[0] + l[2] * a, l[1] + l[3] * a);
        }
      }
    }
    for (int j = -kBorder; j < n + kBorder; ++j) {
      if (j == 0) j = n;  // the corners only
      for (int i = -kBorder; i < 0; ++i) fillSample(i, j);
      for (int i = n; i < n + kBorder; ++i) fillSample(i, j);
    }
  }
}

void Cube::FillBorders() {
  for (int f = 0; f < kFaceCount; ++f) FillBorders(static_cast<Face>(f));
}

namespace {

// The pole of the cubic B-spline's prefilter, sqrt(3) - 2, its gain, and the
// factor that starts the backward recursion at the end of a line (mirror
// ends, as the recursive B-spline prefilter wants them).
constexpr float kPole = -0.26794919f;
constexpr float kGain = 6.0f;
constexpr float kEnd = kPole / (kPole * kPole - 1.0f);
// Terms of the forward recursion's start, summed over the line's first
// samples: |kPole|^12 is 1.4e-7.
constexpr int kHorizon = 12;

// The start of the forward recursion of one line of n samples `step` apart.
float ForwardStart(const Sample* line, int n, std::ptrdiff_t step) {
  float sum = 0.0f, zk = kGain;
  for (int i = 0; i < std::min(n, kHorizon); ++i, zk *= kPole) sum += zk * line[i * step];
  return sum;
}

#if defined(CUBE2SPHERE_SSE2)

// 8 samples as two vectors of 4 floats times the gain.
inline void Widen(__m128i v, __m128& lo, __m128& hi) {
  const __m128 gain = _mm_set1_ps(kGain);
  lo = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)), gain);
  hi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)), gain);
}

// Two vectors of 4 floats as 8 samples, rounded and saturated.
inline __m128i Narrow(__m128 lo, __m128 hi) {
  return _mm_packs_epi32(_mm_cvtps_epi32(lo), _mm_cvtps_epi32(hi));
}

// Transposes 8 x 8 samples: v[j] lane k becomes v[k] lane j.
inline void Transpose8(__m128i v[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
  const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
  const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
  const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  v[0] = _mm_unpacklo_epi64(b0, b4);
  v[1] = _mm_unpackhi_epi64(b0, b4);
  v[2] = _mm_unpacklo_epi64(b1, b5);
  v[3] = _mm_unpackhi_epi64(b1, b5);
  v[4] = _mm_unpacklo_epi64(b2, b6);
  v[5] = _mm_unpackhi_epi64(b2, b6);
  v[6] = _mm_unpacklo_epi64(b3, b7);
  v[7] = _mm_unpackhi_epi64(b3, b7);
}

// Along the rows of an n x n block, 8 rows at a time, each row one lane of a
// pair of float vectors: 8 x 8 samples are loaded and transposed, so that
// every step of the recursion is one vector operation and memory is read
// and written in whole rows. `buffer` holds n x 8 floats. Rows and columns
// up to the next multiple of 8 are read and written (padding).
void FilterRows(Sample* corner, int n, std::ptrdiff_t stride, float* buffer) {
  const __m128 z = _mm_set1_ps(kPole);
  const int groups = (n + 7) / 8;
  for (int y = 0; y < n; y += 8) {
    Sample* const top = corner + y * stride;
    float start[8];
    for (int k = 0; k < 8; ++k) start[k] = ForwardStart(top + k * stride, n, 1);
    __m128 lo = _mm_loadu_ps(start), hi = _mm_loadu_ps(start + 4);
    for (int g = 0; g < groups; ++g) {
      __m128i v[8];
      for (int k = 0; k < 8; ++k)
        v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k * stride + 8 * g));
      Transpose8(v);
      for (int j = 0; j < 8 && 8 * g + j < n; ++j) {
        __m128 l, h;
        Widen(v[j], l, h);
        if (g + j > 0) {
          lo = _mm_add_ps(l, _mm_mul_ps(z, lo));
          hi = _mm_add_ps(h, _mm_mul_ps(z, hi));
        }
        float* b = buffer + (8 * g + j) * 8;
        _mm_storeu_ps(b, lo);
        _mm_storeu_ps(b + 4, hi);
      }
    }
    const __m128 end = _mm_set1_ps(kEnd);
    const float* last = buffer + (n - 1) * 8;
    lo = _mm_mul_ps(end, _mm_add_ps(_mm_loadu_ps(last), _mm_mul_ps(z, _mm_loadu_ps(last - 8))));
    hi = _mm_mul_ps(end, _mm_add_ps(_mm_loadu_ps(last + 4), _mm_mul_ps(z, _mm_loadu_ps(last - 4))));
    for (int g = groups - 1; g >= 0; --g) {
      __m128i v[8];
      for (int j = 7; j >= 0; --j) {
        const int x = 8 * g + j;
        if (x >= n) {
          v[j] = _mm_setzero_si128();
          continue;
        }
        if (x < n - 1) {
          const float* b = buffer + x * 8;
          lo = _mm_mul_ps(z, _mm_sub_ps(lo, _mm_loadu_ps(b)));
          hi = _mm_mul_ps(z, _mm_sub_ps(hi, _mm_loadu_ps(b + 4)));
        }
        v[j] = Narrow(lo, hi);
      }
      Transpose8(v);
      for (int k = 0; k < 8; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(top + k * stride + 8 * g), v[k]);
    }
  }
}

// Down the columns of an n x n block, 16 columns at a time: each step of the
// recursion is a row of 16 samples, four float vectors. `buffer` holds
// n x 16 floats. Columns up to the next multiple of 16 are read and written.
void FilterColumns(Sample* corner, int n, std::ptrdiff_t stride, float* buffer) {
  const __m128 z = _mm_set1_ps(kPole);
  for (int x = 0; x < n; x += 16) {
    Sample* const left = corner + x;
    __m128 c[4];
    for (int q = 0; q < 4; ++q) c[q] = _mm_setzero_ps();
    float zk = 1.0f;
    for (int i = 0; i < std::min(n, kHorizon); ++i, zk *= kPole) {
      const __m128 w = _mm_set1_ps(zk);
      const Sample* row = left + i * stride;
      __m128 v[4];
      Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), v[0], v[1]);
      Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8)), v[2], v[3]);
      for (int q = 0; q < 4; ++q) c[q] = _mm_add_ps(c[q], _mm_mul_ps(w, v[q]));
    }
    for (int q = 0; q < 4; ++q) _mm_storeu_ps(buffer + 4 * q, c[q]);
    for (int i = 1; i < n; ++i) {
      const Sample* row = left + i * stride;
      __m128 v[4];
      Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), v[0], v[1]);
      Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8)), v[2], v[3]);
      float* b = buffer + i * 16;
      for (int q = 0; q < 4; ++q) {
        c[q] = _mm_add_ps(v[q], _mm_mul_ps(z, c[q]));
        _mm_storeu_ps(b + 4 * q, c[q]);
      }
    }
    const __m128 end = _mm_set1_ps(kEnd);
    const float* last = buffer + (n - 1) * 16;
    for (int q = 0; q < 4; ++q) {
      c[q] = _mm_mul_ps(end, _mm_add_ps(_mm_loadu_ps(last + 4 * q),
                                        _mm_mul_ps(z, _mm_loadu_ps(last - 16 + 4 * q))));
    }
    for (int i = n - 1; i >= 0; --i) {
      if (i < n - 1) {
        const float* b = buffer + i * 16;
        for (int q = 0; q < 4; ++q) c[q] = _mm_mul_ps(z, _mm_sub_ps(c[q], _mm_loadu_ps(b + 4 * q)));
      }
      Sample* row = left + i * stride;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row), Narrow(c[0], c[1]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 8), Narrow(c[2], c[3]));
    }
  }
}

#else

// One line of n samples `step` apart, through `buffer` (n floats).
void FilterLine(Sample* line, int n, std::ptrdiff_t step, float* buffer) {
  buffer[0] = ForwardStart(line, n, step);
  for (int i = 1; i < n; ++i) buffer[i] = kGain * line[i * step] + kPole * buffer[i - 1];
  float c = kEnd * (buffer[n - 1] + kPole * buffer[n - 2]);
  for (int i = n - 1; i >= 0; --i) {
    if (i < n - 1) c = kPole * (c - buffer[i]);
    line[i * step] = ToStored(c);
  }
}

void FilterRows(Sample* corner, int n, std::ptrdiff_t stride, float* buffer) {
  for (int y = 0; y < n; ++y) FilterLine(corner + y * stride, n, 1, buffer);
}

void FilterColumns(Sample* corner, int n, std::ptrdiff_t stride, float* buffer) {
  for (int x = 0; x < n; ++x) FilterLine(corner + x, n, stride, buffer);
}

#endif

}  // namespace

void Cube::Prefilter(Face face) {
  for (const Plane& p : planes_[static_cast<int>(face)]) {
    const int n = p.size + 2 * kBorder;
    std::vector<float> buffer(static_cast<std::size_t>(n) * 16);
    Sample* corner = p.origin - kBorder * p.stride - kBorder;
    FilterRows(corner, n, p.stride, buffer.data());
    FilterColumns(corner, n, p.stride, buffer.data());
  }
  prefiltered_[static_cast<int>(face)] = true;
}

void Cube::Prefilter() {
  for (int f = 0; f < kFaceCount; ++f) Prefilter(static_cast<Face>(f));
}

bool Cube::prefiltered() const {
  return std::all_of(prefiltered_.begin(), prefiltered_.end(), [](bool b) { return b; });
}

}  // namespace cube2sphere
