// The bench's test sets: cube faces and the ground truth seen from the
// cube's centre, for the synthetic scene and for photographs wrapped round
// the sphere. Everything that decides the bytes of a set is in this file, so
// run.sh keys the sets it keeps by this file's hash together with the
// photograph's and the size.
#include "scenes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>

#include <jpeglib.h>

#include "cube.h"

namespace c2s_bench {

namespace fs = std::filesystem;
using cube2sphere::Face;

void ParallelRows(int rows, const std::function<void(int)>& row) {
  std::atomic<int> next{0};
  auto loop = [&] {
    for (int r; (r = next++) < rows;) row(r);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
    pool.emplace_back(loop);
  loop();
  for (auto& t : pool) t.join();
}

Planes ReadPlanes(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot read " + path.string());
  jpeg_decompress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_YCbCr;
  jpeg_start_decompress(&c);
  Planes out;
  out.w = c.output_width;
  out.h = c.output_height;
  const std::size_t n = std::size_t(out.w) * out.h;
  for (auto& plane : out.p) plane.resize(n);
  std::vector<std::uint8_t> row(std::size_t(out.w) * 3);
  while (c.output_scanline < c.output_height) {
    const std::size_t y = c.output_scanline;
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&c, &r, 1);
    for (int x = 0; x < out.w; ++x) {
      for (int k = 0; k < 3; ++k) out.p[k][y * out.w + x] = row[x * 3 + k];
    }
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  std::fclose(f);
  return out;
}

namespace {

constexpr double kPi = std::numbers::pi;

struct Ycc {
  double y, cb, cr;
};

struct Wave {
  double k[3];
  double amplitude;
  double phase;
  bool hard;  // a square wave: sharp edges
};

// Waves at every scale from a few cycles around the sphere to a few face
// pixels at S = 2048, amplitude falling with frequency as in photographs,
// half of them hard-edged, in fixed pseudo-random directions.
std::vector<Wave> MakeWaves(int channel) {
  std::vector<Wave> waves;
  unsigned seed = 12345u + 977u * static_cast<unsigned>(channel);
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / double(1u << 24);
  };
  const double scales[] = {6, 15, 40, 100, 250, 600, 1500};
  for (double magnitude : scales) {
    if (channel != 0 && magnitude > 250) break;  // colour carries less detail
    for (int n = 0; n < 2; ++n) {
      const double z = 2 * next() - 1, a = 2 * kPi * next(), r = std::sqrt(1 - z * z);
      const double scale = magnitude * (0.8 + 0.4 * next());
      const double amplitude = (channel == 0 ? 40.0 : 25.0) * std::pow(magnitude / 6, -0.35);
      waves.push_back({{scale * r * std::cos(a), scale * r * std::sin(a), scale * z},
                       amplitude,
                       2 * kPi * next(),
                       n == 1});
    }
  }
  return waves;
}

// A scene: the colour seen in a unit direction (x right, y up, z front).
using SceneFn = std::function<Ycc(double x, double y, double z)>;

// The synthetic scene: plane waves over the sphere, so no point (pole or
// seam) is special. It is made in RGB, kept inside the RGB cube, so that
// tools that work in RGB lose nothing to clipping when they read it.
Ycc Waves(double x, double y, double z) {
  static const std::vector<Wave> channels[3] = {MakeWaves(0), MakeWaves(1), MakeWaves(2)};
  double v[3] = {120 + 25 * y, 0, 0};
  for (int c = 0; c < 3; ++c) {
    for (const Wave& w : channels[c]) {
      const double s = std::sin(w.k[0] * x + w.k[1] * y + w.k[2] * z + w.phase);
      v[c] += w.amplitude * (w.hard ? (s >= 0 ? 0.7 : -0.7) : s);
    }
  }
  auto clamp = [](double a) { return std::clamp(a, 0.0, 255.0); };
  const double r = clamp(v[0] + v[2]), g = clamp(v[0] - 0.5 * (v[1] + v[2])),
               b = clamp(v[0] + v[1]);
  // JFIF's full-range Y'CbCr
  return {0.299 * r + 0.587 * g + 0.114 * b, 128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
          128 + 0.5 * r - 0.418688 * g - 0.081312 * b};
}

// Average of the scene over a pixel, n x n points.
template <typename DirectionOf>
Ycc Pixel(const SceneFn& scene, const DirectionOf& direction, double i, double j, int n) {
  Ycc sum{0, 0, 0};
  for (int b = 0; b < n; ++b) {
    for (int a = 0; a < n; ++a) {
      const auto d = direction(i + (a + 0.5) / n, j + (b + 0.5) / n);
      const Ycc c = scene(d[0], d[1], d[2]);
      sum = {sum.y + c.y, sum.cb + c.cb, sum.cr + c.cr};
    }
  }
  return {sum.y / (n * n), sum.cb / (n * n), sum.cr / (n * n)};
}

std::uint8_t Byte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

void WriteJpeg(const fs::path& path, int w, int h, const std::vector<std::uint8_t>& ycc, int q) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, q, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&ycc[std::size_t(c.next_scanline) * w * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

const char kLetters[] = "bdflru";

std::array<double, 3> FaceDirection(int face, double u, double v) {
  return cube2sphere::DirectionOfFacePoint(static_cast<Face>(face), u, v);
}

std::array<double, 3> Normalised(std::array<double, 3> d) {
  const double n = std::hypot(d[0], d[1], d[2]);
  return {d[0] / n, d[1] / n, d[2] / n};
}

void WritePlane(const fs::path& path, const std::vector<std::uint8_t>& plane) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(plane.data()), std::streamsize(plane.size()));
}

// Writes the faces of `scene` at size S (JPEG `quality`, 4:2:0), the same
// faces as one c6x1 strip for ffmpeg, and the ground truth at 4S x 2S as raw
// planes truth.y, truth.cb, truth.cr. Every face and truth pixel is the mean
// of the scene over 2 x 2 points of it.
void MakeSet(const SceneFn& scene, int size, const fs::path& dir, int quality) {
  fs::create_directories(dir);
  std::vector<std::vector<std::uint8_t>> faces(6);
  for (int f = 0; f < 6; ++f) {
    auto& img = faces[f];
    img.resize(std::size_t(size) * size * 3);
    ParallelRows(size, [&](int j) {
      for (int i = 0; i < size; ++i) {
        const Ycc c = Pixel(
            scene,
            [&](double a, double b) {
              return Normalised(FaceDirection(f, 2 * a / size - 1, 2 * b / size - 1));
            },
            i, j, 2);
        std::uint8_t* p = &img[(std::size_t(j) * size + i) * 3];
        p[0] = Byte(c.y), p[1] = Byte(c.cb), p[2] = Byte(c.cr);
      }
    });
    WriteJpeg(dir / (std::string("l1_") + kLetters[f] + "_1_1.jpg"), size, size, img, quality);
  }
  // The same faces side by side in the order r l u d f b, for ffmpeg's c6x1.
  const int order[6] = {4, 3, 5, 1, 2, 0};
  std::vector<std::uint8_t> strip(std::size_t(size) * 6 * size * 3);
  for (int k = 0; k < 6; ++k) {
    for (int j = 0; j < size; ++j) {
      std::memcpy(&strip[(std::size_t(j) * 6 * size + std::size_t(k) * size) * 3],
                  &faces[order[k]][std::size_t(j) * size * 3], std::size_t(size) * 3);
    }
  }
  WriteJpeg(dir / "strip_c6x1.jpg", 6 * size, size, strip, quality);
  const int w = 4 * size, h = 2 * size;
  std::vector<std::uint8_t> truth[3];
  for (auto& t : truth) t.resize(std::size_t(w) * h);
  ParallelRows(h, [&](int r) {
    for (int c = 0; c < w; ++c) {
      const Ycc p = Pixel(
          scene,
          [&](double a, double b) {
            const double yaw = a / w * 2 * kPi - kPi, pitch = kPi / 2 - b / h * kPi;
            return std::array<double, 3>{std::cos(pitch) * std::sin(yaw), std::sin(pitch),
                                         std::cos(pitch) * std::cos(yaw)};
          },
          c, r, 2);
      const std::size_t at = std::size_t(r) * w + c;
      truth[0][at] = Byte(p.y), truth[1][at] = Byte(p.cb), truth[2][at] = Byte(p.cr);
    }
  });
  WritePlane(dir / "truth.cb", truth[1]);
  WritePlane(dir / "truth.cr", truth[2]);
  WritePlane(dir / "truth.y", truth[0]);  // last: its presence marks a complete set
}

// A photograph wrapped round the sphere as an equirectangular image: its
// centre cropped to 2:1, yaw across, pitch down, read between its pixels
// with a Lanczos-3 kernel. Over a pole the kernel reads on from the other
// side of the sphere (half a turn round), across the left and right edges it
// wraps.
class PhotoSphere {
 public:
  explicit PhotoSphere(const fs::path& path) {
    Planes photo = ReadPlanes(path);
    const int w = std::min(photo.w, 2 * photo.h), h = w / 2;
    const int x0 = (photo.w - w) / 2, y0 = (photo.h - h) / 2;
    w_ = w, h_ = h;
    for (int k = 0; k < 3; ++k) {
      planes_[k].resize(std::size_t(w) * h);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
          planes_[k][std::size_t(y) * w + x] = photo.p[k][std::size_t(y + y0) * photo.w + x + x0];
      }
    }
  }

  Ycc operator()(double x, double y, double z) const {
    const double yaw = std::atan2(x, z), pitch = std::asin(std::clamp(y, -1.0, 1.0));
    const double fx = (yaw + kPi) / (2 * kPi) * w_ - 0.5, fy = (kPi / 2 - pitch) / kPi * h_ - 0.5;
    const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    double wx[6], wy[6];
    Weights(fx - ix, wx);
    Weights(fy - iy, wy);
    double sum[3] = {0, 0, 0};
    for (int j = 0; j < 6; ++j) {
      int row = iy - 2 + j, shift = 0;
      if (row < 0) row = -1 - row, shift = w_ / 2;
      if (row >= h_) row = 2 * h_ - 1 - row, shift = w_ / 2;
      double acc[3] = {0, 0, 0};
      for (int i = 0; i < 6; ++i) {
        const int col = ((ix - 2 + i + shift) % w_ + w_) % w_;
        const std::size_t at = std::size_t(row) * w_ + col;
        for (int k = 0; k < 3; ++k) acc[k] += wx[i] * planes_[k][at];
      }
      for (int k = 0; k < 3; ++k) sum[k] += wy[j] * acc[k];
    }
    return {sum[0], sum[1], sum[2]};
  }

 private:
  // Lanczos-3 weights of the taps at -2..3 for a position t in [0, 1), normalised.
  static void Weights(double t, double w[6]) {
    double total = 0;
    for (int i = 0; i < 6; ++i) {
      const double d = t - (i - 2);
      const double pd = kPi * d;
      w[i] = std::abs(d) < 1e-9 ? 1.0 : 3 * std::sin(pd) * std::sin(pd / 3) / (pd * pd);
      total += w[i];
    }
    for (int i = 0; i < 6; ++i) w[i] /= total;
  }

  int w_ = 0, h_ = 0;
  std::vector<std::uint8_t> planes_[3];
};

}  // namespace

void MakeSyntheticSet(int size, const fs::path& dir) { MakeSet(Waves, size, dir, 95); }

void MakePhotoSet(const fs::path& photo, int size, const fs::path& dir) {
  MakeSet(PhotoSphere(photo), size, dir, 90);
}

}  // namespace c2s_bench
