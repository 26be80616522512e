#include "cube.h"

#include <cstdlib>
#include <cstring>
#include <new>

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

std::size_t PlaneBytes(int size) {
  const std::size_t side = static_cast<std::size_t>(size) + 2 * kBorder;
  return side * side;
}

}  // namespace

Cube::Cube(int faceSize) : faceSize_(faceSize) {
  const int chromaSize = (faceSize + 1) / 2;
  const std::size_t faceBytes = PlaneBytes(faceSize) + 2 * PlaneBytes(chromaSize);
  bytes_ = faceBytes * kFaceCount;
  memory_ = static_cast<std::uint8_t*>(AllocateHuge(bytes_));
  if (memory_ == nullptr) throw std::bad_alloc();
  std::uint8_t* next = memory_;
  for (auto& face : planes_) {
    for (int c = 0; c < 3; ++c) {
      Plane& p = face[c];
      p.size = c == kLuma ? faceSize : chromaSize;
      p.extent = c == kLuma ? static_cast<float>(faceSize) : faceSize * 0.5f;
      p.stride = p.size + 2 * kBorder;
      p.origin = next + kBorder * p.stride + kBorder;
      next += PlaneBytes(p.size);
    }
  }
}

Cube::~Cube() { FreeHuge(memory_, bytes_); }

void Cube::FillGrey(Face face) {
  for (const Plane& p : planes_[static_cast<int>(face)]) {
    for (int y = 0; y < p.size; ++y) std::memset(p.row(y), 128, static_cast<std::size_t>(p.size));
  }
}

namespace {

// Border sample (i, j) of `face`: the direction through that sample's centre,
// extended past the face edge, read from the face that it hits.
std::uint8_t BorderSample(const Cube& cube, Face face, int component, int i, int j) {
  const Plane& own = cube.plane(face, component);
  const double u = 2.0 * (i + 0.5) / own.extent - 1.0;
  const double v = 2.0 * (j + 0.5) / own.extent - 1.0;
  const auto d = DirectionOfFacePoint(face, u, v);
  const FacePoint hit =
      FaceOfDirection(static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]));
  const Plane& other = cube.plane(hit.face, component);
  return ToSample(SampleClamped(other, other.Position(hit.u), other.Position(hit.v)));
}

}  // namespace

void Cube::FillBorders(Face face) {
  for (int c = 0; c < 3; ++c) {
    const Plane& p = planes_[static_cast<int>(face)][c];
    for (int j = -kBorder; j < p.size + kBorder; ++j) {
      const bool inside = j >= 0 && j < p.size;
      std::uint8_t* row = p.row(j);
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

}  // namespace cube2sphere
