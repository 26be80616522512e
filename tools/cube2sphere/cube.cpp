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

std::size_t PlaneSamples(int size) {
  const std::size_t side = static_cast<std::size_t>(size) + 2 * kBorder;
  return side * side;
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
      p.stride = p.size + 2 * kBorder;
      p.origin = next + kBorder * p.stride + kBorder;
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

// Border sample (i, j) of `face`: the direction through that sample's centre,
// extended past the face edge, read from the face that it hits.
Sample BorderSample(const Cube& cube, Face face, int component, int i, int j) {
  const Plane& own = cube.plane(face, component);
  const double u = 2.0 * (i + 0.5) / own.extent - 1.0;
  const double v = 2.0 * (j + 0.5) / own.extent - 1.0;
  const auto d = DirectionOfFacePoint(face, u, v);
  const FacePoint hit =
      FaceOfDirection(static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]));
  const Plane& other = cube.plane(hit.face, component);
  return ToStored(SampleClamped(other, other.Position(hit.u), other.Position(hit.v)));
}

}  // namespace

void Cube::FillBorders(Face face) {
  for (int c = 0; c < 3; ++c) {
    const Plane& p = planes_[static_cast<int>(face)][c];
    for (int j = -kBorder; j < p.size + kBorder; ++j) {
      const bool inside = j >= 0 && j < p.size;
      Sample* row = p.row(j);
      for (int i = -kBorder; i < p.size + kBorder; ++i) {
        if (inside && i == 0) i = p.size;  // skip the face's own samples
        row[i] = BorderSample(*this, face, c, i, j);
      }
    }
  }
}

void Cube::FillBorders() {
  for (int f = 0; f < kFaceCount; ++f) FillBorders(static_cast<Face>(f));
}

namespace {

// The pole of the cubic B-spline's prefilter, sqrt(3) - 2, and its gain.
constexpr float kPole = -0.26794919f;
constexpr float kGain = 6.0f;
// Terms of the causal filter's start, summed over the line's first samples:
// |kPole|^12 is 1.4e-7.
constexpr int kHorizon = 12;

// Filters kLines lines at once, each of n samples `step` apart, line k
// starting `next` after line k-1. With next == 1 and step == stride this
// runs down the columns of a band of neighbouring columns, so every pass
// reads memory in order. Mirror ends, as the recursive B-spline prefilter
// wants them. Lines past `lines` are filtered in the buffer but not stored.
constexpr int kLines = 8;

void PrefilterLines(Sample* first, int n, std::ptrdiff_t step, int lines, std::ptrdiff_t next,
                    float* buffer) {
  // buffer: n x kLines floats, sample i of line k at i * kLines + k.
  for (int i = 0; i < n; ++i) {
    const Sample* in = first + i * step;
    float* b = buffer + i * kLines;
    for (int k = 0; k < kLines; ++k) b[k] = k < lines ? in[k * next] * kGain : 0.0f;
  }
  float start[kLines] = {};
  float zk = 1.0f;
  for (int i = 0; i < std::min(n, kHorizon); ++i, zk *= kPole) {
    for (int k = 0; k < kLines; ++k) start[k] += zk * buffer[i * kLines + k];
  }
  for (int k = 0; k < kLines; ++k) buffer[k] = start[k];
#if defined(CUBE2SPHERE_SSE2)
  const __m128 z = _mm_set1_ps(kPole);
  for (float* b = buffer + kLines; b < buffer + n * kLines; b += 4)
    _mm_storeu_ps(b, _mm_add_ps(_mm_loadu_ps(b), _mm_mul_ps(z, _mm_loadu_ps(b - kLines))));
#else
  for (int i = kLines; i < n * kLines; ++i) buffer[i] += kPole * buffer[i - kLines];
#endif
  float* last = buffer + (n - 1) * kLines;
  for (int k = 0; k < kLines; ++k)
    last[k] = kPole / (kPole * kPole - 1.0f) * (last[k] + kPole * last[k - kLines]);
#if defined(CUBE2SPHERE_SSE2)
  for (float* b = last - 4; b >= buffer; b -= 4)
    _mm_storeu_ps(b, _mm_mul_ps(z, _mm_sub_ps(_mm_loadu_ps(b + kLines), _mm_loadu_ps(b))));
#else
  for (int i = (n - 1) * kLines - 1; i >= 0; --i)
    buffer[i] = kPole * (buffer[i + kLines] - buffer[i]);
#endif
  for (int i = 0; i < n; ++i) {
    Sample* out = first + i * step;
    const float* b = buffer + i * kLines;
    for (int k = 0; k < lines; ++k) {
      const float v = std::clamp(b[k], -32768.0f, 32767.0f);
      out[k * next] = static_cast<Sample>(v + (v < 0.0f ? -0.5f : 0.5f));
    }
  }
}

}  // namespace

void Cube::Prefilter(Face face) {
  for (const Plane& p : planes_[static_cast<int>(face)]) {
    const int n = p.size + 2 * kBorder;
    std::vector<float> buffer(static_cast<std::size_t>(n) * kLines);
    Sample* corner = p.origin - kBorder * p.stride - kBorder;
    // Along the rows, kLines rows at a time; then down the columns, kLines at a time.
    for (int y = 0; y < n; y += kLines) {
      const int lines = std::min(kLines, n - y);
      PrefilterLines(corner + y * p.stride, n, 1, lines, p.stride, buffer.data());
    }
    for (int x = 0; x < n; x += kLines) {
      const int lines = std::min(kLines, n - x);
      PrefilterLines(corner + x, n, p.stride, lines, 1, buffer.data());
    }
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
