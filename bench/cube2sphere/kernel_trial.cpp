// Interpolation kernels tried side by side on the same decoded cube, outside
// the converter's fast paths: every kernel here samples float planes (taken
// from the converter's bordered face planes, prefiltered where the kernel
// needs it) with plain separable loops, and the result is encoded by the
// converter's own writer, so that kernels are compared and not code paths.
//
//   c2s_kernel_trial KERNEL QUALITY OUT.jpg B D F L R U
//
// KERNEL: lagrange, catmull-rom, bspline (cubic, prefiltered), omoms
// (cubic o-MOMS, prefiltered), bspline5 (quintic, prefiltered), lanczos2,
// lanczos3; with "-ss" appended, 2 x 2 points averaged per output sample;
// with "-fpX", widened by a box of the output sample's footprint less X face
// samples (in quadrature; bspline-fp1 is the converter's bicubic).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "cube.h"
#include "jpeg_io.h"
#include "render.h"

namespace c2s = cube2sphere;

namespace {

constexpr double kPi = std::numbers::pi;

struct Kernel {
  int taps;                         // 4 or 6, centred: first tap at floor(p) - taps/2 + 1
  std::vector<double> poles;        // of the prefilter, empty for none
  std::function<double(double)> f;  // weight at distance |x|
  int points = 1;                   // per output sample: points x points, averaged
  bool footprint = false;           // widened by the output sample's footprint
  double footprint_sub = 1;         // less this squared width
};

double Bspline3(double x) {
  x = std::abs(x);
  if (x < 1) return 2.0 / 3 - x * x + x * x * x / 2;
  if (x < 2) return (2 - x) * (2 - x) * (2 - x) / 6;
  return 0;
}

double Bspline5(double x) {
  x = std::abs(x);
  auto p5 = [](double a) { return a > 0 ? a * a * a * a * a : 0.0; };
  return (p5(3 - x) - 6 * p5(2 - x) + 15 * p5(1 - x)) / 120;
}

double Omoms3(double x) {
  x = std::abs(x);
  if (x < 1) return x * x * x / 2 - x * x + x / 14 + 13.0 / 21;
  if (x < 2) return -x * x * x / 6 + x * x - 85 * x / 42 + 29.0 / 21;
  return 0;
}

double CatmullRom(double x) {
  x = std::abs(x);
  if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
  if (x < 2) return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
  return 0;
}

// The four-point Lagrange cubic: the cubic through the taps at -1, 0, 1, 2.
double Lagrange(double x) {
  x = std::abs(x);
  if (x < 1) return (x - 1) * (x + 1) * (x - 2) / 2;
  if (x < 2) return -(x - 1) * (x - 2) * (x - 3) / 6;
  return 0;
}

double Lanczos(double x, int a) {
  x = std::abs(x);
  if (x < 1e-12) return 1;
  if (x >= a) return 0;
  const double p = kPi * x;
  return a * std::sin(p) * std::sin(p / a) / (p * p);
}

bool KernelByName(const std::string& name, Kernel& k) {
  if (name == "lagrange")
    k = {4, {}, Lagrange};
  else if (name == "catmull-rom")
    k = {4, {}, CatmullRom};
  else if (name == "bspline")
    k = {4, {std::sqrt(3.0) - 2}, Bspline3};
  else if (name == "omoms")
    k = {4, {(-13 + std::sqrt(105.0)) / 8}, Omoms3};
  else if (name == "bspline5")
    k = {6, {-0.430575347099973, -0.0430962882032647}, Bspline5};
  else if (name == "lanczos2")
    k = {4, {}, [](double x) { return Lanczos(x, 2); }};
  else if (name == "lanczos3")
    k = {6, {}, [](double x) { return Lanczos(x, 3); }};
  else
    return false;
  return true;
}

// A bordered face plane as floats, the same extent and border.
struct FloatPlane {
  int side = 0;  // size + 2 * border
  float extent = 0;
  std::vector<float> v;
  float at(int x, int y) const {
    return v[std::size_t(y + c2s::kBorder) * side + x + c2s::kBorder];
  }
};

// In-place recursive filter of one line with mirror ends (Unser's B-spline
// prefilter, one causal and one anticausal pass per pole).
void Prefilter(float* c, int n, std::ptrdiff_t step, const std::vector<double>& poles) {
  std::vector<double> line(n);
  for (int i = 0; i < n; ++i) line[i] = c[i * step];
  for (double z : poles) {
    const double gain = (1 - z) * (1 - 1 / z);
    for (double& x : line) x *= gain;
    double sum = 0, zk = 1;
    for (int k = 0; k < std::min(n, 40); ++k, zk *= z) sum += zk * line[k];
    line[0] = sum;
    for (int i = 1; i < n; ++i) line[i] += z * line[i - 1];
    line[n - 1] = z / (z * z - 1) * (line[n - 1] + z * line[n - 2]);
    for (int i = n - 2; i >= 0; --i) line[i] = z * (line[i + 1] - line[i]);
  }
  for (int i = 0; i < n; ++i) c[i * step] = static_cast<float>(line[i]);
}

FloatPlane ToFloat(const c2s::Plane& p, const Kernel& k) {
  FloatPlane out;
  out.side = p.size + 2 * c2s::kBorder;
  out.extent = p.extent;
  out.v.resize(std::size_t(out.side) * out.side);
  for (int y = 0; y < out.side; ++y) {
    const c2s::Sample* row = p.row(y - c2s::kBorder) - c2s::kBorder;
    for (int x = 0; x < out.side; ++x)
      out.v[std::size_t(y) * out.side + x] = row[x] * (1.0f / c2s::kSampleScale);
  }
  if (!k.poles.empty()) {
    for (int y = 0; y < out.side; ++y)
      Prefilter(&out.v[std::size_t(y) * out.side], out.side, 1, k.poles);
    for (int x = 0; x < out.side; ++x) Prefilter(&out.v[x], out.side, out.side, k.poles);
  }
  return out;
}

// The kernel widened by a box of width `box` (in face samples), 8 points.
double Widened(const Kernel& k, double x, double box) {
  if (box <= 0) return k.f(x);
  double sum = 0;
  for (int i = 0; i < 8; ++i) sum += k.f(x + box * ((i + 0.5) / 8 - 0.5));
  return sum / 8;
}

float Sample(const FloatPlane& p, const Kernel& k, double px, double py, double bx = 0,
             double by = 0) {
  const int ix = static_cast<int>(std::floor(px)), iy = static_cast<int>(std::floor(py));
  const int first = 1 - k.taps / 2;
  double wx[6], wy[6];
  for (int i = 0; i < k.taps; ++i) {
    wx[i] = Widened(k, px - (ix + first + i), bx);
    wy[i] = Widened(k, py - (iy + first + i), by);
  }
  double sum = 0, sx = 0, sy = 0;
  for (int i = 0; i < k.taps; ++i) sx += wx[i], sy += wy[i];
  for (int j = 0; j < k.taps; ++j) {
    double row = 0;
    for (int i = 0; i < k.taps; ++i) row += wx[i] * p.at(ix + first + i, iy + first + j);
    sum += wy[j] * row;
  }
  return static_cast<float>(sum / (sx * sy));
}

std::uint8_t Byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// One output plane of w x h samples (sub 1 for luma, 2 for chroma of a 4:2:0 image).
void Render(const std::vector<FloatPlane>& faces, const Kernel& k, int lumaW, int lumaH, int sub,
            std::vector<std::uint8_t>& out, int stride, int rows) {
  const int w = (lumaW + sub - 1) / sub, h = (lumaH + sub - 1) / sub;
  auto work = [&](int r0) {
    for (int r = r0; r < h; r += 2) {
      for (int c = 0; c < w; ++c) {
        float sum = 0;
        for (int q = 0; q < k.points * k.points; ++q) {
          const double dc = (q % k.points + 0.5) / k.points - 0.5;
          const double dr = (q / k.points + 0.5) / k.points - 0.5;
          const double pitchq = kPi / 2 - (r + 0.5 + dr) * sub / lumaH * kPi;
          const double yaw = (c + 0.5 + dc) * sub / lumaW * 2 * kPi - kPi;
          const c2s::FacePoint hit =
              c2s::FaceOfDirection(float(std::cos(pitchq) * std::sin(yaw)), float(std::sin(pitchq)),
                                   float(std::cos(pitchq) * std::cos(yaw)));
          const FloatPlane& p = faces[static_cast<int>(hit.face)];
          const double px = (hit.u + 1.0) * 0.5 * p.extent - 0.5;
          const double py = (hit.v + 1.0) * 0.5 * p.extent - 0.5;
          double bx = 0, by = 0;
          if (k.footprint) {
            // Face positions of the neighbours one output sample right and down.
            auto at = [&](double dcol, double drow, double& x, double& y) {
              const double pi = kPi / 2 - (r + 0.5 + dr + drow) * sub / lumaH * kPi;
              const double ya = (c + 0.5 + dc + dcol) * sub / lumaW * 2 * kPi - kPi;
              const double d[3] = {std::cos(pi) * std::sin(ya), std::sin(pi),
                                   std::cos(pi) * std::cos(ya)};
              const auto dir = [&] {
                switch (hit.face) {
                  case c2s::Face::kFront:
                    return std::array<double, 3>{d[0] / d[2], -d[1] / d[2], 0};
                  case c2s::Face::kBack:
                    return std::array<double, 3>{d[0] / d[2], d[1] / d[2], 0};
                  case c2s::Face::kRight:
                    return std::array<double, 3>{-d[2] / d[0], -d[1] / d[0], 0};
                  case c2s::Face::kLeft:
                    return std::array<double, 3>{-d[2] / d[0], d[1] / d[0], 0};
                  case c2s::Face::kUp:
                    return std::array<double, 3>{d[0] / d[1], d[2] / d[1], 0};
                  case c2s::Face::kDown:
                    return std::array<double, 3>{-d[0] / d[1], d[2] / d[1], 0};
                }
                return std::array<double, 3>{0, 0, 0};
              }();
              x = (dir[0] + 1.0) * 0.5 * p.extent - 0.5;
              y = (dir[1] + 1.0) * 0.5 * p.extent - 0.5;
            };
            double xc, yc, xr, yr;
            at(0.5, 0, xc, yc);
            at(-0.5, 0, bx, by);
            xc -= bx, yc -= by;
            at(0, 0.5, xr, yr);
            at(0, -0.5, bx, by);
            xr -= bx, yr -= by;
            const double wx2 = (xc * xc + xr * xr) / (k.points * k.points);
            const double wy2 = (yc * yc + yr * yr) / (k.points * k.points);
            bx = std::sqrt(std::max(0.0, wx2 - k.footprint_sub));
            by = std::sqrt(std::max(0.0, wy2 - k.footprint_sub));
          }
          sum += Sample(p, k, px, py, bx, by);
        }
        out[std::size_t(r) * stride + c] = Byte(sum / (k.points * k.points));
      }
      std::memset(&out[std::size_t(r) * stride + w], out[std::size_t(r) * stride + w - 1],
                  std::size_t(stride - w));
    }
  };
  std::thread other(work, 1);
  work(0);
  other.join();
  for (int r = h; r < rows; ++r)
    std::memcpy(&out[std::size_t(r) * stride], &out[std::size_t(h - 1) * stride],
                std::size_t(stride));
}

}  // namespace

int main(int argc, char** argv) {
  Kernel kernel;
  std::string name = argc > 1 ? argv[1] : "";
  int points = 1;
  if (name.size() > 3 && name.substr(name.size() - 3) == "-ss") {  // 2 x 2 points per sample
    points = 2;
    name.resize(name.size() - 3);
  }
  bool footprint = false;
  double footprintSub = 1;
  if (const auto at = name.find("-fp"); at != std::string::npos) {  // -fpX: footprint less X²
    footprint = true;
    footprintSub = at + 3 < name.size() ? std::atof(name.c_str() + at + 3) : 1.0;
    footprintSub *= footprintSub;
    name.resize(at);
  }
  if (argc != 10 || !KernelByName(name, kernel)) {
    std::fprintf(stderr, "usage: c2s_kernel_trial KERNEL QUALITY OUT.jpg B D F L R U\n");
    return 2;
  }
  kernel.points = points;
  kernel.footprint = footprint;
  kernel.footprint_sub = footprintSub;
  const int quality = std::atoi(argv[2]);
  std::vector<c2s::FaceFile> files;
  int size = 0;
  for (int f = 0; f < c2s::kFaceCount; ++f) {
    files.push_back(c2s::ReadFaceFile(argv[4 + f]));
    if (!files.back().error.empty()) {
      std::fprintf(stderr, "%s: %s\n", argv[4 + f], files.back().error.c_str());
      return 1;
    }
    size = std::max(size, files.back().width);
  }
  c2s::Cube cube(size);
  for (int f = 0; f < c2s::kFaceCount; ++f) {
    std::string warning;
    const std::string error = c2s::DecodeFace(files[f], cube, static_cast<c2s::Face>(f), warning);
    if (!error.empty()) {
      std::fprintf(stderr, "%s: %s\n", argv[4 + f], error.c_str());
      return 1;
    }
  }
  cube.FillBorders();
  const int w = 4 * size, h = 2 * size;
  const int lumaStride = c2s::SphereWriter::LumaStride(w);
  const int chromaStride = c2s::SphereWriter::ChromaStride(w);
  const int lumaRows = (h + 15) / 16 * 16;
  std::vector<std::uint8_t> planes[3] = {
      std::vector<std::uint8_t>(std::size_t(lumaStride) * lumaRows),
      std::vector<std::uint8_t>(std::size_t(chromaStride) * lumaRows / 2),
      std::vector<std::uint8_t>(std::size_t(chromaStride) * lumaRows / 2)};
  for (int c = 0; c < 3; ++c) {
    std::vector<FloatPlane> faces;
    for (int f = 0; f < c2s::kFaceCount; ++f)
      faces.push_back(ToFloat(cube.plane(static_cast<c2s::Face>(f), c), kernel));
    Render(faces, kernel, w, h, c == 0 ? 1 : 2, planes[c], c == 0 ? lumaStride : chromaStride,
           c == 0 ? lumaRows : lumaRows / 2);
  }
  c2s::SphereWriter writer;
  std::string error = writer.Open(argv[3], w, h, quality);
  for (int b = 0; error.empty() && b < lumaRows / 16; ++b) {
    std::uint8_t* rows[3][16];
    for (int i = 0; i < 16; ++i) rows[0][i] = &planes[0][std::size_t(b * 16 + i) * lumaStride];
    for (int c = 1; c < 3; ++c) {
      for (int i = 0; i < 8; ++i) rows[c][i] = &planes[c][std::size_t(b * 8 + i) * chromaStride];
    }
    error = writer.WriteBand(rows[0], rows[1], rows[2]);
  }
  if (error.empty()) error = writer.Finish();
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
