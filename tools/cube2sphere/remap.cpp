#include "remap.h"

#include <algorithm>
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
  tanPitch.resize(height);
  tanSlope.resize(height);
  cotHalf.resize(height);
  cotSlope.resize(height);
  for (int r = 0; r < height; ++r) {
    const double pitch = pi / 2 - (r + 0.5) * sub / lumaHeight * pi;
    const double sin = std::sin(pitch), cos = std::cos(pitch);
    tanPitch[r] = static_cast<float>(sin / cos);
    tanSlope[r] = static_cast<float>(pitchStep / (cos * cos));
    cotHalf[r] = static_cast<float>(half * cos / sin);
    cotSlope[r] = static_cast<float>(half * pitchStep / (sin * sin));
  }
  const SplineTable& splines = Splines();
  columns.resize(width);
  sinYaw.resize(width);
  cosYaw.resize(width);
  polarEnd = height;
  polarStart = 0;
  sideStart = 0;
  sideEnd = height;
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
    const int box = BoxOfSquaredWidth(static_cast<float>(xSlope * xSlope));
    SplineWeights(splines, col.sideX - fx, box, 1.0f / kSampleScale, col.sideWx);
    const std::int16_t* fixed = splines.fixed[box][SplineStep(col.sideX - fx)];
    for (int i = 0; i < 8; ++i) col.sideFixedWx[i] = fixed[i % 4];
    col.sideVScale = static_cast<float>(-half / std::cos(local));
    col.sideVSlope =
        static_cast<float>(-half * std::sin(local) / (std::cos(local) * std::cos(local)) * yawStep);
    sinYaw[c] = static_cast<float>(std::sin(yaw));
    cosYaw[c] = static_cast<float>(std::cos(yaw));
    // The position down the side face grows from row to row: the rows on
    // the face are those from the first at or below its top edge to the last
    // at or above its bottom edge.
    auto down = [&](int r) { return tanPitch[r] * col.sideVScale + offset; };
    int lo = 0, hi = height;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (down(mid) >= -0.5f)
        hi = mid;
      else
        lo = mid + 1;
    }
    col.sideFirst = lo;
    lo = 0, hi = height;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (down(mid) <= 2 * half - 0.5f)
        lo = mid + 1;
      else
        hi = mid;
    }
    col.sideLast = lo - 1;
    polarEnd = std::min(polarEnd, col.sideFirst);
    polarStart = std::max(polarStart, col.sideLast + 1);
    sideStart = std::max(sideStart, col.sideFirst);
    sideEnd = std::min(sideEnd, col.sideLast + 1);
  }
}

namespace {

// floor() for positions that never fall below -kBorder, without a libm call.
inline int Floor(float p) { return static_cast<int>(p + kBorder) - kBorder; }

inline bool OnSide(const SphereGrid::Column& col, int r) {
  return r >= col.sideFirst && r <= col.sideLast;
}

// Where output sample (c, r) looks: the face, the sample position on it,
// and whether it is the column's side face.
struct Hit {
  Face face;
  bool side;
  float px, py;
};

inline Hit Locate(const SphereGrid& grid, int r, int c) {
  const SphereGrid::Column& col = grid.columns[c];
  if (OnSide(col, r))
    return {col.side, true, col.sideX, grid.tanPitch[r] * col.sideVScale + grid.offset};
  // Above the side faces lies the up face, below them the down face.
  const bool upper = r < col.sideFirst;
  const float uSign = upper ? 1.0f : -1.0f;
  const float cot = grid.cotHalf[r];
  return {upper ? Face::kUp : Face::kDown, false, uSign * cot * grid.sinYaw[c] + grid.offset,
          cot * grid.cosYaw[c] + grid.offset};
}

// Squared widths of the footprint of an output sample of row r on the up or
// down face, along the face's x and y, for a column at the given yaw: u runs
// along sin(yaw) and v along cos(yaw), and each moves by cot(pitch) times the
// yaw step across the row and by cotSlope down the column.
inline float PolarWidthX(float a2, float d2, float s2, float c2) { return a2 * c2 + d2 * s2; }
inline float PolarWidthY(float a2, float d2, float s2, float c2) { return a2 * s2 + d2 * c2; }

// Bicubic taps of a sample: the spline widened by its footprint on the face.
inline CubicTaps TapsOf(const SplineTable& splines, const SphereGrid& grid, int r, int c,
                        const Hit& hit) {
  CubicTaps taps;
  const int iy = Floor(hit.py);
  taps.y0 = iy - 1;
  const SphereGrid::Column& col = grid.columns[c];
  if (hit.side) {
    const float alongRow = grid.tanPitch[r] * col.sideVSlope;
    const float downColumn = grid.tanSlope[r] * col.sideVScale;
    SplineWeights(splines, hit.py - static_cast<float>(iy),
                  BoxOfSquaredWidth(alongRow * alongRow + downColumn * downColumn), 1.0f, taps.wy);
    taps.x0 = col.sideX0;
    std::memcpy(taps.wx, col.sideWx, sizeof taps.wx);
  } else {
    const float across = grid.cotHalf[r] * grid.yawStep;
    const float a2 = across * across, d2 = grid.cotSlope[r] * grid.cotSlope[r];
    const float s2 = grid.sinYaw[c] * grid.sinYaw[c], c2 = grid.cosYaw[c] * grid.cosYaw[c];
    const int ix = Floor(hit.px);
    taps.x0 = ix - 1;
    SplineWeights(splines, hit.px - static_cast<float>(ix),
                  BoxOfSquaredWidth(PolarWidthX(a2, d2, s2, c2)), 1.0f / kSampleScale, taps.wx);
    SplineWeights(splines, hit.py - static_cast<float>(iy),
                  BoxOfSquaredWidth(PolarWidthY(a2, d2, s2, c2)), 1.0f, taps.wy);
  }
  return taps;
}

// The planes of each face that one remap reads: luma alone, or Cb and Cr.
template <int N>
struct FacePlanes {
  FacePlanes(const Cube& cube, int first) {
    for (int f = 0; f < kFaceCount; ++f) {
      for (int k = 0; k < N; ++k) of[f][k] = &cube.plane(static_cast<Face>(f), first + k);
    }
  }
  const Plane* const* operator[](Face face) const { return of[static_cast<int>(face)]; }
  const Plane* of[kFaceCount][N];
};

// Output rows of a band: out[k][i] is row row0 + i of plane k.
template <int N>
struct BandRows {
  std::uint8_t* const* out[N];
  int row0;
  std::uint8_t* at(int k, int r) const { return out[k][r - row0]; }
};

// One sample, on its own: any interpolation, any position.
template <Interp kInterp, int N>
inline void RemapSample(const FacePlanes<N>& planes, const SphereGrid& grid, int r, int c,
                        const BandRows<N>& rows) {
  const Hit hit = Locate(grid, r, c);
  const Plane* const* p = planes[hit.face];
  if constexpr (kInterp == Interp::kBicubic) {
    const CubicTaps taps = TapsOf(Splines(), grid, r, c, hit);
    for (int k = 0; k < N; ++k)
      rows.at(k, r)[c] = ToSample(ApplyCubic(taps.offset(*p[k]), p[k]->stride, taps));
  } else if constexpr (kInterp == Interp::kBilinear) {
    const int ix = Floor(hit.px), iy = Floor(hit.py);
    const float tx = hit.px - ix, ty = hit.py - iy;
    for (int k = 0; k < N; ++k) {
      const Sample* s = p[k]->row(iy) + ix;
      const std::ptrdiff_t st = p[k]->stride;
      const float top = s[0] + tx * (s[1] - s[0]);
      const float bottom = s[st] + tx * (s[st + 1] - s[st]);
      rows.at(k, r)[c] = ToSample((top + ty * (bottom - top)) * (1.0f / kSampleScale));
    }
  } else {
    const int nx = Floor(hit.px + 0.5f), ny = Floor(hit.py + 0.5f);
    for (int k = 0; k < N; ++k)
      rows.at(k, r)[c] = ToSample(p[k]->row(ny)[nx] * (1.0f / kSampleScale));
  }
}

#if defined(CUBE2SPHERE_SSE2)

// The bicubic sampler four samples at a time.
//
// Spline weights of four positions at once: the tap below each position
// and the table entry (box and step) that SplineWeights would read.
struct FourWeights {
  alignas(16) int floor[4];
  alignas(16) int entry[4];
};

inline void SplineLanes(__m128 position, __m128 width2, FourWeights& out) {
  const __m128i floor = _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(position, _mm_set1_ps(kBorder))),
                                      _mm_set1_epi32(kBorder));
  const __m128 t = _mm_sub_ps(position, _mm_cvtepi32_ps(floor));
  // As BoxOfSquaredWidth: no box up to one sample, else sqrt(w² - 1) to the
  // nearest 1/16, at most the table's widest.
  const __m128 excess = _mm_max_ps(_mm_sub_ps(width2, _mm_set1_ps(1.0f)), _mm_setzero_ps());
  const __m128 box =
      _mm_min_ps(_mm_add_ps(_mm_mul_ps(_mm_sqrt_ps(excess), _mm_set1_ps(SplineTable::kBoxSteps)),
                            _mm_set1_ps(0.5f)),
                 _mm_set1_ps(SplineTable::kBoxes - 1));
  // As SplineStep: the nearest step.
  const __m128i step = _mm_cvttps_epi32(
      _mm_add_ps(_mm_mul_ps(t, _mm_set1_ps(SplineTable::kSteps)), _mm_set1_ps(0.5f)));
  // box * (kSteps + 1) + step, in 16-bit halves: both factors are below 2^15.
  const __m128i entry = _mm_add_epi32(
      _mm_mullo_epi16(_mm_cvttps_epi32(box), _mm_set1_epi32(SplineTable::kSteps + 1)), step);
  _mm_store_si128(reinterpret_cast<__m128i*>(out.floor), floor);
  _mm_store_si128(reinterpret_cast<__m128i*>(out.entry), entry);
}

// The four weights of lane q, as floats times `scale`, or as 16-bit
// integers (twice, for _mm_madd_epi16 over two rows of four taps).
inline __m128 LaneWeights(const SplineTable& splines, const FourWeights& w, int q, __m128 scale) {
  return _mm_mul_ps(_mm_loadu_ps(&splines.w[0][0][0] + 4 * w.entry[q]), scale);
}
inline __m128i LaneFixedWeights(const SplineTable& splines, const FourWeights& w, int q) {
  const __m128i f =
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&splines.fixed[0][0][0] + 4 * w.entry[q]));
  return _mm_unpacklo_epi64(f, f);
}

inline __m128i TwoRows(const Sample* s, std::ptrdiff_t stride) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + stride)));
}

// The 4 x 4 taps at s weighted along the rows by wx (fixed weights) and down
// the columns by wy, left as four products whose sum is the sample.
inline __m128 TapProducts(const Sample* s, std::ptrdiff_t stride, __m128i wx, __m128 wy) {
  const __m128i top = _mm_madd_epi16(TwoRows(s, stride), wx);
  const __m128i bottom = _mm_madd_epi16(TwoRows(s + 2 * stride, stride), wx);
  return _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(top), _mm_unpacklo_ps(wy, wy)),
                    _mm_mul_ps(_mm_cvtepi32_ps(bottom), _mm_unpackhi_ps(wy, wy)));
}

// Four neighbouring rows at s, each weighted along the row by wx (fixed weights).
inline __m128 RowSums(const Sample* s, std::ptrdiff_t stride, __m128i wx) {
  const __m128 top = _mm_castsi128_ps(_mm_madd_epi16(TwoRows(s, stride), wx));
  const __m128 bottom = _mm_castsi128_ps(_mm_madd_epi16(TwoRows(s + 2 * stride, stride), wx));
  const __m128i left = _mm_castps_si128(_mm_shuffle_ps(top, bottom, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i right = _mm_castps_si128(_mm_shuffle_ps(top, bottom, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_cvtepi32_ps(_mm_add_epi32(left, right));
}

// The sums of four vectors of products, rounded and clamped to bytes as
// ToSample does; byte q from vector q.
inline std::uint32_t FourSamples(__m128 a, __m128 b, __m128 c, __m128 d) {
  _MM_TRANSPOSE4_PS(a, b, c, d);
  const __m128 sums = _mm_add_ps(_mm_add_ps(a, b), _mm_add_ps(c, d));
  const __m128i rounded = _mm_cvttps_epi32(_mm_add_ps(sums, _mm_set1_ps(0.5f)));
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(rounded, rounded), rounded);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
}

// Samples (c .. c + 3, r) of the up or down face.
template <int N>
void PolarFour(const SplineTable& splines, const FacePlanes<N>& planes, const SphereGrid& grid,
               int r, int c, bool upper, const BandRows<N>& rows) {
  const Plane* const* p = planes[upper ? Face::kUp : Face::kDown];
  const float cot = grid.cotHalf[r];
  const __m128 sin = _mm_loadu_ps(&grid.sinYaw[c]), cos = _mm_loadu_ps(&grid.cosYaw[c]);
  const __m128 offset = _mm_set1_ps(grid.offset);
  const __m128 px = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(upper ? cot : -cot), sin), offset);
  const __m128 py = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(cot), cos), offset);
  const float across = cot * grid.yawStep;
  const __m128 a2 = _mm_set1_ps(across * across);
  const __m128 d2 = _mm_set1_ps(grid.cotSlope[r] * grid.cotSlope[r]);
  const __m128 s2 = _mm_mul_ps(sin, sin), c2 = _mm_mul_ps(cos, cos);
  FourWeights x, y;
  SplineLanes(px, _mm_add_ps(_mm_mul_ps(a2, c2), _mm_mul_ps(d2, s2)), x);
  SplineLanes(py, _mm_add_ps(_mm_mul_ps(a2, s2), _mm_mul_ps(d2, c2)), y);
  const __m128 scale = _mm_set1_ps(1.0f / (kSampleScale * SplineTable::kFixedOne));
  __m128 products[N][4];
  for (int q = 0; q < 4; ++q) {
    const __m128i wx = LaneFixedWeights(splines, x, q);
    const __m128 wy = LaneWeights(splines, y, q, scale);
    for (int k = 0; k < N; ++k) {
      const Sample* s = p[k]->row(y.floor[q] - 1) + x.floor[q] - 1;
      products[k][q] = TapProducts(s, p[k]->stride, wx, wy);
    }
  }
  for (int k = 0; k < N; ++k) {
    const std::uint32_t four =
        FourSamples(products[k][0], products[k][1], products[k][2], products[k][3]);
    std::memcpy(rows.at(k, r) + c, &four, sizeof four);
  }
}

// Rows [ra, rb) of column c, all on the column's side face. The column
// reads the face at fixed taps across with fixed weights, so each face row
// is weighted across once (into sums), and the output samples are the
// spline down the column through those sums. Returns false, having done
// nothing, when the rows span more face rows than `capacity`.
constexpr int kSideCapacity = 256;

template <int N>
bool SideColumn(const SplineTable& splines, const FacePlanes<N>& planes, const SphereGrid& grid,
                int c, int ra, int rb, const BandRows<N>& rows) {
  const SphereGrid::Column& col = grid.columns[c];
  const Plane* const* p = planes[col.side];
  const float vs = col.sideVScale;
  const int y0 = Floor(grid.tanPitch[ra] * vs + grid.offset) - 1;
  const int count = Floor(grid.tanPitch[rb - 1] * vs + grid.offset) + 3 - y0;
  if (count > kSideCapacity) return false;
  alignas(16) float sums[N][kSideCapacity + 4];
  const __m128i wx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col.sideFixedWx));
  const __m128 scale = _mm_set1_ps(1.0f / (kSampleScale * SplineTable::kFixedOne));
  for (int k = 0; k < N; ++k) {
    const Sample* s = p[k]->row(y0) + col.sideX0;
    for (int i = 0; i < count; i += 4, s += 4 * p[k]->stride)
      _mm_store_ps(sums[k] + i, _mm_mul_ps(RowSums(s, p[k]->stride, wx), scale));
  }
  const __m128 offset = _mm_set1_ps(grid.offset), vScale = _mm_set1_ps(vs);
  const __m128 vSlope = _mm_set1_ps(col.sideVSlope);
  const __m128 one = _mm_set1_ps(1.0f);
  int r = ra;
  for (; r + 4 <= rb; r += 4) {
    const __m128 tan = _mm_loadu_ps(&grid.tanPitch[r]);
    const __m128 alongRow = _mm_mul_ps(tan, vSlope);
    const __m128 downColumn = _mm_mul_ps(_mm_loadu_ps(&grid.tanSlope[r]), vScale);
    FourWeights y;
    SplineLanes(_mm_add_ps(_mm_mul_ps(tan, vScale), offset),
                _mm_add_ps(_mm_mul_ps(alongRow, alongRow), _mm_mul_ps(downColumn, downColumn)), y);
    __m128 products[N][4];
    for (int q = 0; q < 4; ++q) {
      const __m128 wy = LaneWeights(splines, y, q, one);
      for (int k = 0; k < N; ++k)
        products[k][q] = _mm_mul_ps(_mm_loadu_ps(sums[k] + y.floor[q] - 1 - y0), wy);
    }
    for (int k = 0; k < N; ++k) {
      std::uint32_t four =
          FourSamples(products[k][0], products[k][1], products[k][2], products[k][3]);
      for (int q = 0; q < 4; ++q, four >>= 8)
        rows.at(k, r + q)[c] = static_cast<std::uint8_t>(four);
    }
  }
  for (; r < rb; ++r) {
    const float py = grid.tanPitch[r] * vs + grid.offset;
    const int iy = Floor(py);
    const float alongRow = grid.tanPitch[r] * col.sideVSlope;
    const float downColumn = grid.tanSlope[r] * vs;
    float wy[4];
    SplineWeights(splines, py - static_cast<float>(iy),
                  BoxOfSquaredWidth(alongRow * alongRow + downColumn * downColumn), 1.0f, wy);
    for (int k = 0; k < N; ++k) {
      const float* h = sums[k] + iy - 1 - y0;
      rows.at(k, r)[c] = ToSample(wy[0] * h[0] + wy[1] * h[1] + wy[2] * h[2] + wy[3] * h[3]);
    }
  }
  return true;
}

// The bicubic sampler over a band: the side faces column by column, the up
// and down faces row by row, four samples at a time; single samples where a
// row changes face within four columns.
template <int N>
void RemapBicubicBand(const FacePlanes<N>& planes, const SphereGrid& grid, int row0, int count,
                      const BandRows<N>& rows) {
  const SplineTable& splines = Splines();
  const int row1 = row0 + count;
  if (row0 < grid.polarStart && row1 > grid.polarEnd) {
    for (int c = 0; c < grid.width; ++c) {
      const SphereGrid::Column& col = grid.columns[c];
      const int ra = std::max(row0, col.sideFirst), rb = std::min(row1, col.sideLast + 1);
      if (ra >= rb) continue;
      if (!SideColumn(splines, planes, grid, c, ra, rb, rows)) {
        for (int r = ra; r < rb; ++r) RemapSample<Interp::kBicubic>(planes, grid, r, c, rows);
      }
    }
  }
  for (int r = row0; r < row1; ++r) {
    if (r >= grid.sideStart && r < grid.sideEnd) continue;
    const bool allPolar = r < grid.polarEnd || r >= grid.polarStart;
    int c = 0;
    for (; c + 4 <= grid.width; c += 4) {
      int side = 0;
      if (!allPolar) {
        for (int q = 0; q < 4; ++q) side += OnSide(grid.columns[c + q], r);
      }
      if (side == 0) {
        PolarFour(splines, planes, grid, r, c, r < grid.columns[c].sideFirst, rows);
      } else if (side < 4) {
        for (int q = 0; q < 4; ++q) {
          if (!OnSide(grid.columns[c + q], r))
            RemapSample<Interp::kBicubic>(planes, grid, r, c + q, rows);
        }
      }
    }
    for (; c < grid.width; ++c) {
      if (!OnSide(grid.columns[c], r)) RemapSample<Interp::kBicubic>(planes, grid, r, c, rows);
    }
  }
}

#endif

template <Interp kInterp, int N>
void RemapEach(const FacePlanes<N>& planes, const SphereGrid& grid, int row0, int count,
               const BandRows<N>& rows) {
  for (int r = row0; r < row0 + count; ++r) {
    for (int c = 0; c < grid.width; ++c) RemapSample<kInterp>(planes, grid, r, c, rows);
  }
}

template <int N>
void RemapRows(const Cube& cube, const SphereGrid& grid, Interp interp, int first, int row0,
               int count, std::uint8_t* const* const* out) {
  const FacePlanes<N> planes(cube, first);
  BandRows<N> rows;
  for (int k = 0; k < N; ++k) rows.out[k] = out[k];
  rows.row0 = row0;
  switch (interp) {
    case Interp::kBicubic:
#if defined(CUBE2SPHERE_SSE2)
      RemapBicubicBand(planes, grid, row0, count, rows);
#else
      RemapEach<Interp::kBicubic>(planes, grid, row0, count, rows);
#endif
      break;
    case Interp::kBilinear:
      RemapEach<Interp::kBilinear>(planes, grid, row0, count, rows);
      break;
    case Interp::kNearest:
      RemapEach<Interp::kNearest>(planes, grid, row0, count, rows);
      break;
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
