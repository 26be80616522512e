// The converter's geometry and sampling, in memory: no JPEG noise, so the
// error measured is the interpolation's own.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "cube.h"
#include "cube_fixtures.h"
#include "render.h"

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
