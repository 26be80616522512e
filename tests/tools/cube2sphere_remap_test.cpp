// The converter's geometry and sampling, in memory: no JPEG noise, so the
// error measured is the interpolation's own.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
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
// from a table, between its steps).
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
          int sum = 0;
          for (int k = 0; k < 4; ++k)
            sum += image.ycc[((2 * y + k / 2) * size + 2 * x + k % 2) * 3 + c];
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
