#include "remap.h"

#include <cmath>
#include <numbers>

namespace cube2sphere {

SphereGrid::SphereGrid(int lumaWidth, int lumaHeight, int sub)
    : width((lumaWidth + sub - 1) / sub), height((lumaHeight + sub - 1) / sub) {
  const double pi = std::numbers::pi;
  sinYaw.resize(width);
  cosYaw.resize(width);
  for (int c = 0; c < width; ++c) {
    const double yaw = (c + 0.5) * sub / lumaWidth * 2.0 * pi - pi;
    sinYaw[c] = static_cast<float>(std::sin(yaw));
    cosYaw[c] = static_cast<float>(std::cos(yaw));
  }
  sinPitch.resize(height);
  cosPitch.resize(height);
  for (int r = 0; r < height; ++r) {
    const double pitch = pi / 2 - (r + 0.5) * sub / lumaHeight * pi;
    sinPitch[r] = static_cast<float>(std::sin(pitch));
    cosPitch[r] = static_cast<float>(std::cos(pitch));
  }
}

namespace {

// Remaps one output row into N planes that share their geometry (luma alone,
// or Cb and Cr together), the planes being components first .. first+N-1.
template <Interp kInterp, int N>
void RemapRow(const Cube& cube, const SphereGrid& grid, int first, int r,
              std::uint8_t* const (&out)[N]) {
  const float sp = grid.sinPitch[r];
  const float cp = grid.cosPitch[r];
  const float* sinYaw = grid.sinYaw.data();
  const float* cosYaw = grid.cosYaw.data();
  const Plane* planes[kFaceCount][N];
  for (int f = 0; f < kFaceCount; ++f) {
    for (int k = 0; k < N; ++k) planes[f][k] = &cube.plane(static_cast<Face>(f), first + k);
  }
  for (int c = 0; c < grid.width; ++c) {
    const FacePoint fp = FaceOfDirection(cp * sinYaw[c], sp, cp * cosYaw[c]);
    const Plane* const* p = planes[static_cast<int>(fp.face)];
    const float px = p[0]->Position(fp.u);
    const float py = p[0]->Position(fp.v);
    if constexpr (kInterp == Interp::kBicubic) {
      const CubicTaps taps = MakeCubicTaps(px, py);
      for (int k = 0; k < N; ++k) {
        out[k][c] = ToSample(ApplyCubic(taps.offset(*p[k]), p[k]->stride, taps));
      }
    } else if constexpr (kInterp == Interp::kBilinear) {
      for (int k = 0; k < N; ++k) out[k][c] = ToSample(SampleBilinear(*p[k], px, py));
    } else {
      for (int k = 0; k < N; ++k) out[k][c] = static_cast<std::uint8_t>(SampleNearest(*p[k], px, py));
    }
  }
}

template <int N>
void RemapRows(const Cube& cube, const SphereGrid& grid, Interp interp, int first, int row0,
               int rows, std::uint8_t* const* const* out) {
  for (int i = 0; i < rows; ++i) {
    std::uint8_t* row[N];
    for (int k = 0; k < N; ++k) row[k] = out[k][i];
    switch (interp) {
      case Interp::kBicubic: RemapRow<Interp::kBicubic, N>(cube, grid, first, row0 + i, row); break;
      case Interp::kBilinear: RemapRow<Interp::kBilinear, N>(cube, grid, first, row0 + i, row); break;
      case Interp::kNearest: RemapRow<Interp::kNearest, N>(cube, grid, first, row0 + i, row); break;
    }
  }
}

}  // namespace

void RemapLuma(const Cube& cube, const SphereGrid& grid, Interp interp, int row0, int rows,
               std::uint8_t* const* out) {
  std::uint8_t* const* planes[1] = {out};
  RemapRows<1>(cube, grid, interp, kLuma, row0, rows, planes);
}

void RemapChroma(const Cube& cube, const SphereGrid& grid, Interp interp, int row0, int rows,
                 std::uint8_t* const* cb, std::uint8_t* const* cr) {
  std::uint8_t* const* planes[2] = {cb, cr};
  RemapRows<2>(cube, grid, interp, kCb, row0, rows, planes);
}

}  // namespace cube2sphere
