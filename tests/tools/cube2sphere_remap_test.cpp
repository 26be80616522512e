// The converter's geometry and sampling, in memory: no JPEG noise, so the
// error measured is the interpolation's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>

#include "cube.h"
#include "cube_fixtures.h"
#include "render.h"
#include "sampler.h"

namespace cube2sphere {
namespace {

using testing::FaceDirection;
using testing::kLetters;

TEST(CubeGeometry, FaceOfDirectionFindsEachFacePointOfTheTileLayout) {
  const double points[][2] = {{0, 0}, {0.6, -0.3}, {-0.9, 0.7}, {0.95, 0.95}, {-0.2, -0.99}};
  for (int f = 0; f < kFaceCount; ++f) {
    for (const auto& [u, v] : points) {
      const auto d = FaceDirection(kLetters[f], u, v);
      const double k = 2.5;  // any length of the direction
      const FacePoint hit = FaceOfDirection(
          static_cast<float>(k * d[0]), static_cast<float>(k * d[1]), static_cast<float>(k * d[2]));
      SCOPED_TRACE(std::string("face ") + kLetters[f] + " u " + std::to_string(u) + " v " +
                   std::to_string(v));
      EXPECT_EQ(static_cast<int>(hit.face), f);
      EXPECT_NEAR(hit.u, u, 1e-6);
      EXPECT_NEAR(hit.v, v, 1e-6);
    }
  }
}

// Every border sample is the neighbouring face read along the direction
// through it: the four-point cubic (Lagrange) of that face's own samples,
// its edges clamped. Faces of noise, so that any misplaced sample shows, of
// an odd size, so that luma and chroma planes differ in parity. Samples
// whose direction lies on the line between two faces are left out (either
// face is right there).
TEST(CubeGeometry, BorderSamplesReadTheNeighbouringFaceAlongTheirDirection) {
  const int size = 21;
  Cube cube(size);
  std::mt19937 random(11);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int f = 0; f < kFaceCount; ++f) {
    for (int c = 0; c < 3; ++c) {
      const Plane& p = cube.plane(static_cast<Face>(f), c);
      for (int y = 0; y < p.size; ++y) {
        for (int x = 0; x < p.size; ++x) p.Set(x, y, static_cast<std::uint8_t>(byte(random)));
      }
    }
  }
  cube.FillBorders();
  auto lagrange = [](double t, double w[4]) {
    for (int k = 0; k < 4; ++k) {
      w[k] = 1;
      for (int m = 0; m < 4; ++m) {
        if (m != k) w[k] *= (t - (m - 1)) / (k - m);
      }
    }
  };
  for (int f = 0; f < kFaceCount; ++f) {
    for (int c = 0; c < 3; ++c) {
      const Plane& p = cube.plane(static_cast<Face>(f), c);
      double worst = 0;
      int checked = 0;
      for (int j = -kBorder; j < p.size + kBorder; ++j) {
        for (int i = -kBorder; i < p.size + kBorder; ++i) {
          if (i >= 0 && i < p.size && j >= 0 && j < p.size) continue;
          const auto d = DirectionOfFacePoint(static_cast<Face>(f), 2 * (i + 0.5) / p.extent - 1,
                                              2 * (j + 0.5) / p.extent - 1);
          double a[3] = {std::abs(d[0]), std::abs(d[1]), std::abs(d[2])};
          std::sort(a, a + 3);
          if (a[2] - a[1] < 1e-4 * a[2]) continue;
          const FacePoint hit = FaceOfDirection(float(d[0]), float(d[1]), float(d[2]));
          const Plane& other = cube.plane(hit.face, c);
          const double last = other.size - 1;
          const double px = std::clamp((hit.u + 1) * 0.5 * other.extent - 0.5, 0.0, last);
          const double py = std::clamp((hit.v + 1) * 0.5 * other.extent - 0.5, 0.0, last);
          double wx[4], wy[4];
          lagrange(px - std::floor(px), wx);
          lagrange(py - std::floor(py), wy);
          double want = 0;
          for (int n = 0; n < 4; ++n) {
            const int y = std::clamp(int(py) - 1 + n, 0, other.size - 1);
            for (int m = 0; m < 4; ++m) {
              const int x = std::clamp(int(px) - 1 + m, 0, other.size - 1);
              want += wy[n] * wx[m] * other.row(y)[x];
            }
          }
          worst = std::max(worst, std::abs(p.row(j)[i] - want));
          ++checked;
        }
      }
      // In stored units: 1 is 1/16 of an 8-bit step.
      EXPECT_LE(worst, 1.0) << "face " << kLetters[f] << " component " << c;
      EXPECT_GT(checked, 4 * kBorder * p.size) << "face " << kLetters[f] << " component " << c;
    }
  }
}

// Fills a plane, border included, with value(x, y) in 8-bit units.
void FillPlane(const Plane& p, const std::function<double(double, double)>& value) {
  for (int y = -kBorder; y < p.size + kBorder; ++y) {
    for (int x = -kBorder; x < p.size + kBorder; ++x)
      p.row(y)[x] = ToStored(static_cast<float>(value(x, y) * kSampleScale));
  }
}

// The bicubic sampler at (px, py) of a prefiltered plane, widened by box
// index `box` in both directions, in 8-bit units.
float SampleSpline(const Plane& p, float px, float py, int box) {
  CubicTaps taps;
  const int ix = static_cast<int>(std::floor(px)), iy = static_cast<int>(std::floor(py));
  taps.x0 = ix - 1;
  taps.y0 = iy - 1;
  SplineWeights(Splines(), px - ix, box, 1.0f / kSampleScale, taps.wx);
  SplineWeights(Splines(), py - iy, box, 1.0f, taps.wy);
  return ApplyCubic(taps.offset(p), p.stride, taps);
}

// The spline through the samples: after the prefilter it passes through
// every sample, and it gives constants back at any position and width and
// ramps at any position, whatever the fractional part (the weights are read
// from a table, at its nearest step).
TEST(Spline, PassesThroughTheSamplesAndKeepsConstantsAndRamps) {
  const int size = 32;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<int> noise((size + 2 * kBorder) * (size + 2 * kBorder));
  for (int& v : noise) v = byte(random);
  const auto at = [&](double x, double y) {
    return double(noise[(int(y) + kBorder) * (size + 2 * kBorder) + int(x) + kBorder]);
  };
  struct Case {
    const char* name;
    std::function<double(double, double)> value;
    bool integerPositionsOnly;
    std::vector<int> boxes;
    double tolerance;
  };
  // The prefilter's rounding to 1/16 and its mirror ends (8 samples out)
  // leave errors far below 0.1 of an 8-bit step inside the face.
  const Case cases[] = {
      {"noise", at, true, {0}, 0.1},
      {"constant",
       [](double, double) { return 97.0; },
       false,
       {0, 8, 19, SplineTable::kBoxes - 1},
       1e-3},
      {"ramp", [](double x, double y) { return 40.0 + 3.0 * x + 2.0 * y; }, false, {0}, 0.01},
  };
  std::uniform_real_distribution<float> position(0.0f, size - 1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cube cube(size);
    const Plane& p = cube.plane(Face::kFront, kLuma);
    FillPlane(p, c.value);
    cube.Prefilter(Face::kFront);
    for (int box : c.boxes) {
      for (int i = 0; i < 400; ++i) {
        float px = position(random), py = position(random);
        if (c.integerPositionsOnly) px = std::round(px), py = std::round(py);
        ASSERT_NEAR(SampleSpline(p, px, py, box), c.value(px, py), c.tolerance)
            << "at " << px << ", " << py << " box " << box;
      }
    }
  }
}

// A cube whose planes hold `scene` exactly as a 4:2:0 JPEG would carry it,
// made ready for `interp`.
std::unique_ptr<Cube> DrawCube(const testing::Scene& scene, int size, Interp interp) {
  auto cube = std::make_unique<Cube>(size);
  for (int f = 0; f < kFaceCount; ++f) {
    const testing::Image image = testing::DrawFace(scene, kLetters[f], size);
    const Face face = static_cast<Face>(f);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x)
        cube->plane(face, kLuma).Set(x, y, image.ycc[(y * size + x) * 3]);
    }
    for (int c = 1; c < 3; ++c) {
      const Plane& p = cube->plane(face, c);
      for (int y = 0; y < p.size; ++y) {
        for (int x = 0; x < p.size; ++x) {
          // 2 x 2 face pixels, the last row and column repeated for an odd size.
          int sum = 0;
          for (int k = 0; k < 4; ++k) {
            const int fy = std::min(2 * y + k / 2, size - 1),
                      fx = std::min(2 * x + k % 2, size - 1);
            sum += image.ycc[(fy * size + fx) * 3 + c];
          }
          p.Set(x, y, static_cast<std::uint8_t>((sum + 2) / 4));
        }
      }
    }
  }
  cube->FillBorders();
  if (NeedsPrefilter(interp)) cube->Prefilter();
  return cube;
}

// Luma error of a rendered sphere against the scene, split by where each
// output pixel falls: within 2 face pixels of a cube edge (the seam band),
// 2 to 6 face pixels from the nearest edge (beside the seam band), near a pole.
struct ErrorByRegion {
  double seam = 0, beside = 0, pole = 0;  // squared error sums
  int seamCount = 0, besideCount = 0, poleCount = 0;
  double all = 0;
  int allCount = 0;
  double rms(double sum, int n) const { return std::sqrt(sum / n); }
};

ErrorByRegion MeasureLuma(const SpherePlanes& sphere, int faceSize) {
  ErrorByRegion e;
  const double deg = std::numbers::pi / 180;
  const double pixel = 2.0 / faceSize;  // one face pixel in u, v
  for (int r = 0; r < sphere.height; ++r) {
    const double pitch = testing::PitchOfRow(r, sphere.height) * deg;
    for (int c = 0; c < sphere.width; ++c) {
      const double yaw = testing::YawOfColumn(c, sphere.width) * deg;
      const double x = std::cos(pitch) * std::sin(yaw), y = std::sin(pitch),
                   z = std::cos(pitch) * std::cos(yaw);
      const double diff = sphere.luma[r * sphere.width + c] - testing::Waves(x, y, z).y;
      const FacePoint p = FaceOfDirection(float(x), float(y), float(z));
      if (std::abs(pitch) > 80 * deg) {
        e.pole += diff * diff;
        ++e.poleCount;
      }
      const double fromEdge = (1.0 - std::max(std::abs(p.u), std::abs(p.v))) / pixel;
      if (fromEdge < 2) {
        e.seam += diff * diff;
        ++e.seamCount;
      } else if (fromEdge < 6) {
        e.beside += diff * diff;
        ++e.besideCount;
      }
      e.all += diff * diff;
      ++e.allCount;
    }
  }
  return e;
}

class SeamTest : public ::testing::TestWithParam<Interp> {};

TEST_P(SeamTest, SeamBandIsNoWorseThanBesideIt) {
  const int size = 48;
  const auto cube = DrawCube(testing::Waves, size, GetParam());
  const SpherePlanes sphere = RenderSpherePlanes(*cube, 4 * size, 2 * size, GetParam(), 2);
  const ErrorByRegion e = MeasureLuma(sphere, size);
  const double all = e.rms(e.all, e.allCount);
  const double beside = e.rms(e.beside, e.besideCount);
  EXPECT_LT(all, 1.0);
  EXPECT_LE(e.rms(e.seam, e.seamCount), 1.15 * beside) << "rms beside the seams " << beside;
  // The poles lie inside the up and down faces: nothing to join there, but
  // a wrong wrap of the output's top and bottom rows would show.
  EXPECT_LE(e.rms(e.pole, e.poleCount), 2 * all) << "rms of the whole sphere " << all;
}

INSTANTIATE_TEST_SUITE_P(Interpolations, SeamTest,
                         ::testing::Values(Interp::kBilinear, Interp::kBicubic),
                         [](const auto& param) { return std::string(InterpName(param.param)); });

// The spline read at one output sample the plain way: the direction of the
// sample, the face it hits, the footprint from the face positions of the
// points half a sample to each side (projected onto that face), and the
// widened spline weights. Luma for sub 1, chroma of 4:2:0 for sub 2.
int ReferenceSample(const Cube& cube, int component, int width, int height, int sub, int c, int r) {
  const double pi = std::numbers::pi;
  auto direction = [&](double col, double row) {
    const double yaw = (col + 0.5) * sub / width * 2 * pi - pi;
    const double pitch = pi / 2 - (row + 0.5) * sub / height * pi;
    return std::array<double, 3>{std::cos(pitch) * std::sin(yaw), std::sin(pitch),
                                 std::cos(pitch) * std::cos(yaw)};
  };
  const auto d = direction(c, r);
  const FacePoint hit = FaceOfDirection(float(d[0]), float(d[1]), float(d[2]));
  const Plane& p = cube.plane(hit.face, component);
  // (u, v) of any direction on the plane of the hit face.
  const auto o = DirectionOfFacePoint(hit.face, 0, 0);
  const auto du = DirectionOfFacePoint(hit.face, 1, 0);
  const auto dv = DirectionOfFacePoint(hit.face, 0, 1);
  auto position = [&](const std::array<double, 3>& e) {
    double n = 0, a = 0, b = 0;
    for (int k = 0; k < 3; ++k) {
      n += e[k] * o[k];
      a += e[k] * (du[k] - o[k]);
      b += e[k] * (dv[k] - o[k]);
    }
    return std::array<double, 2>{(a / n + 1) * 0.5 * p.extent - 0.5,
                                 (b / n + 1) * 0.5 * p.extent - 0.5};
  };
  const auto left = position(direction(c - 0.5, r)), right = position(direction(c + 0.5, r));
  const auto up = position(direction(c, r - 0.5)), down = position(direction(c, r + 0.5));
  const double xAcross = right[0] - left[0], xDown = down[0] - up[0];
  const double yAcross = right[1] - left[1], yDown = down[1] - up[1];
  const float px = p.Position(hit.u), py = p.Position(hit.v);
  CubicTaps taps;
  const int ix = static_cast<int>(std::floor(px)), iy = static_cast<int>(std::floor(py));
  taps.x0 = ix - 1;
  taps.y0 = iy - 1;
  SplineWeights(Splines(), px - ix, BoxOfSquaredWidth(float(xAcross * xAcross + xDown * xDown)),
                1.0f / kSampleScale, taps.wx);
  SplineWeights(Splines(), py - iy, BoxOfSquaredWidth(float(yAcross * yAcross + yDown * yDown)),
                1.0f, taps.wy);
  return ToSample(ApplyCubic(taps.offset(p), p.stride, taps));
}

// The renderer takes the side faces column by column and the up and down
// faces four samples at a time; every output sample must still be the spline
// read at that sample. Output sizes: the usual 4S x 2S, one that is no
// multiple of four across, and one so much smaller than the faces that a
// band of rows spans hundreds of face rows.
TEST(Render, BicubicIsTheSplineReadAtEachSample) {
  struct Case {
    int size, width;
  };
  for (const Case& k : {Case{40, 160}, Case{37, 150}, Case{600, 64}}) {
    SCOPED_TRACE("faces " + std::to_string(k.size) + ", width " + std::to_string(k.width));
    const auto cube = DrawCube(testing::Waves, k.size, Interp::kBicubic);
    const int height = k.width / 2;
    const SpherePlanes sphere = RenderSpherePlanes(*cube, k.width, height, Interp::kBicubic, 2);
    struct Plane {
      const std::vector<std::uint8_t>& samples;
      int component, width, height, sub;
    };
    for (const Plane& p : {Plane{sphere.luma, kLuma, sphere.width, sphere.height, 1},
                           Plane{sphere.cb, kCb, sphere.chromaWidth, sphere.chromaHeight, 2}}) {
      int worst = 0;
      double total = 0;
      for (int r = 0; r < p.height; ++r) {
        for (int c = 0; c < p.width; ++c) {
          const int want = ReferenceSample(*cube, p.component, k.width, height, p.sub, c, r);
          const int diff = std::abs(p.samples[r * p.width + c] - want);
          total += diff;
          worst = std::max(worst, diff);
        }
      }
      EXPECT_LE(worst, 1) << "component " << p.component;
      EXPECT_LT(total / (p.width * p.height), 0.01) << "component " << p.component;
    }
  }
}

TEST(Render, ThreadCountDoesNotChangeTheImage) {
  const auto cube = DrawCube(testing::Waves, 40, Interp::kBicubic);
  const SpherePlanes one = RenderSpherePlanes(*cube, 150, 75, Interp::kBicubic, 1);
  const SpherePlanes three = RenderSpherePlanes(*cube, 150, 75, Interp::kBicubic, 3);
  EXPECT_EQ(one.luma, three.luma);
  EXPECT_EQ(one.cb, three.cb);
  EXPECT_EQ(one.cr, three.cr);
}

}  // namespace
}  // namespace cube2sphere
