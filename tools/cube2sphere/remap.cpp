#include "remap.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace cube2sphere {

SphereGrid::SphereGrid(int lumaWidth, int lumaHeight, int sub, float faceExtent)
    : width((lumaWidth + sub - 1) / sub),
      height((lumaHeight + sub - 1) / sub),
      half(faceExtent * 0.5f),
      offset(faceExtent * 0.5f - 0.5f),
      yawStep(static_cast<float>(2.0 * std::numbers::pi * sub / lumaWidth)) {
  const double pi = std::numbers::pi;
  const double pitchStep = pi * sub / lumaHeight;
  const SplineTable& splines = Splines();
  columns.resize(width);
  for (int c = 0; c < width; ++c) {
    const double yaw = (c + 0.5) * sub / lumaWidth * 2.0 * pi - pi;
    // Side faces by yaw: back, left, front, right, back from -180° on.
    const int quadrant = static_cast<int>(std::floor((yaw + pi / 4) / (pi / 2)));  // -2..2
    static constexpr Face kSides[] = {Face::kBack, Face::kLeft, Face::kFront, Face::kRight,
                                      Face::kBack};
    const double local = yaw - quadrant * (pi / 2);  // within [-45°, 45°]
    Column& col = columns[c];
    col.side = kSides[quadrant + 2];
    col.sideX = static_cast<float>(std::tan(local) * half + offset);
    const float fx = std::floor(col.sideX);
    col.sideX0 = static_cast<int>(fx) - 1;
    const double xSlope = half / (std::cos(local) * std::cos(local)) * yawStep;
    SplineWeights(splines, col.sideX - fx, BoxOfSquaredWidth(static_cast<float>(xSlope * xSlope)),
                  1.0f / kSampleScale, col.sideWx);
    col.sideVScale = static_cast<float>(-half / std::cos(local));
    col.sideVSlope =
        static_cast<float>(-half * std::sin(local) / (std::cos(local) * std::cos(local)) * yawStep);
    col.sinYaw = static_cast<float>(std::sin(yaw));
    col.cosYaw = static_cast<float>(std::cos(yaw));
  }
  rows.resize(height);
  for (int r = 0; r < height; ++r) {
    const double pitch = pi / 2 - (r + 0.5) * sub / lumaHeight * pi;
    const double sin = std::sin(pitch), cos = std::cos(pitch);
    rows[r].tanPitch = static_cast<float>(sin / cos);
    rows[r].tanSlope = static_cast<float>(pitchStep / (cos * cos));
    rows[r].cotHalf = static_cast<float>(half * cos / sin);
    rows[r].cotSlope = static_cast<float>(half * pitchStep / (sin * sin));
  }
}

namespace {

// floor() for positions that never fall below -kBorder, without a libm call.
inline int Floor(float p) { return static_cast<int>(p + kBorder) - kBorder; }

// Where output column c of a row looks: the face, the sample position on it,
// and whether it is the column's side face.
struct Hit {
  Face face;
  bool side;
  float px, py;
};

inline Hit Locate(const SphereGrid& grid, const SphereGrid::Row& row, Face polar, float uSign,
                  int c) {
  const SphereGrid::Column& col = grid.columns[c];
  const float py = row.tanPitch * col.sideVScale + grid.offset;
  if (py >= -0.5f && py <= 2 * grid.half - 0.5f) return {col.side, true, col.sideX, py};
  return {polar, false, uSign * row.cotHalf * col.sinYaw + grid.offset,
          row.cotHalf * col.cosYaw + grid.offset};
}

// Bicubic taps of a sample: the spline widened by its footprint on the face.
inline CubicTaps TapsOf(const SplineTable& splines, const SphereGrid& grid,
                        const SphereGrid::Row& row, int c, const Hit& hit) {
  CubicTaps taps;
  const int iy = Floor(hit.py);
  taps.y0 = iy - 1;
  const SphereGrid::Column& col = grid.columns[c];
  if (hit.side) {
    const float alongRow = row.tanPitch * col.sideVSlope;
    const float downColumn = row.tanSlope * col.sideVScale;
    SplineWeights(splines, hit.py - static_cast<float>(iy),
                  BoxOfSquaredWidth(alongRow * alongRow + downColumn * downColumn), 1.0f, taps.wy);
    taps.x0 = col.sideX0;
    std::memcpy(taps.wx, col.sideWx, sizeof taps.wx);
  } else {
    // u along sin(yaw), v along cos(yaw): each moves cot(pitch) * yaw step
    // across the row and by cotSlope down the column.
    const float across = row.cotHalf * grid.yawStep;
    const float a2 = across * across, d2 = row.cotSlope * row.cotSlope;
    const float s2 = col.sinYaw * col.sinYaw, c2 = col.cosYaw * col.cosYaw;
    const int ix = Floor(hit.px);
    taps.x0 = ix - 1;
    SplineWeights(splines, hit.px - static_cast<float>(ix), BoxOfSquaredWidth(a2 * c2 + d2 * s2),
                  1.0f / kSampleScale, taps.wx);
    SplineWeights(splines, hit.py - static_cast<float>(iy), BoxOfSquaredWidth(a2 * s2 + d2 * c2),
                  1.0f, taps.wy);
  }
  return taps;
}

// Remaps one output row into N planes that share their geometry (luma alone,
// or Cb and Cr together), the planes being components first .. first+N-1.
template <Interp kInterp, int N>
void RemapRow(const Cube& cube, const SphereGrid& grid, int first, int r,
              std::uint8_t* const (&out)[N]) {
  const Plane* planes[kFaceCount][N];
  for (int f = 0; f < kFaceCount; ++f) {
    for (int k = 0; k < N; ++k) planes[f][k] = &cube.plane(static_cast<Face>(f), first + k);
  }
  const SphereGrid::Row row = grid.rows[r];
  const SplineTable& splines = Splines();
  // Above the side faces lies the up face, below them the down face.
  const bool upper = row.tanPitch > 0;
  const Face polar = upper ? Face::kUp : Face::kDown;
  const float uSign = upper ? 1.0f : -1.0f;
  int c = 0;
#if defined(CUBE2SPHERE_SSE2)
  if constexpr (kInterp == Interp::kBicubic) {
    for (; c + 4 <= grid.width; c += 4) {
      __m128 products[N][4];
      for (int q = 0; q < 4; ++q) {
        const Hit hit = Locate(grid, row, polar, uSign, c + q);
        const CubicTaps taps = TapsOf(splines, grid, row, c + q, hit);
        const Plane* const* p = planes[static_cast<int>(hit.face)];
        for (int k = 0; k < N; ++k) {
          products[k][q] = CubicProducts(taps.offset(*p[k]), p[k]->stride, taps);
        }
      }
      for (int k = 0; k < N; ++k) {
        StoreFourSamples(products[k][0], products[k][1], products[k][2], products[k][3],
                         out[k] + c);
      }
    }
  }
#endif
  for (; c < grid.width; ++c) {
    const Hit hit = Locate(grid, row, polar, uSign, c);
    const Plane* const* p = planes[static_cast<int>(hit.face)];
    if constexpr (kInterp == Interp::kBicubic) {
      const CubicTaps taps = TapsOf(splines, grid, row, c, hit);
      for (int k = 0; k < N; ++k) {
        out[k][c] = ToSample(ApplyCubic(taps.offset(*p[k]), p[k]->stride, taps));
      }
    } else if constexpr (kInterp == Interp::kBilinear) {
      const int ix = Floor(hit.px), iy = Floor(hit.py);
      const float tx = hit.px - ix, ty = hit.py - iy;
      for (int k = 0; k < N; ++k) {
        const Sample* s = p[k]->row(iy) + ix;
        const std::ptrdiff_t st = p[k]->stride;
        const float top = s[0] + tx * (s[1] - s[0]);
        const float bottom = s[st] + tx * (s[st + 1] - s[st]);
        out[k][c] = ToSample((top + ty * (bottom - top)) * (1.0f / kSampleScale));
      }
    } else {
      const int nx = Floor(hit.px + 0.5f), ny = Floor(hit.py + 0.5f);
      for (int k = 0; k < N; ++k) out[k][c] = ToSample(p[k]->row(ny)[nx] * (1.0f / kSampleScale));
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
      case Interp::kBicubic:
        RemapRow<Interp::kBicubic, N>(cube, grid, first, row0 + i, row);
        break;
      case Interp::kBilinear:
        RemapRow<Interp::kBilinear, N>(cube, grid, first, row0 + i, row);
        break;
      case Interp::kNearest:
        RemapRow<Interp::kNearest, N>(cube, grid, first, row0 + i, row);
        break;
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
