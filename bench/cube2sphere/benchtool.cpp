// Helpers for run.sh: test scenes with a known ground truth (a synthetic one
// and photographs), the floor of the job (decode the faces, encode the
// output, nothing in between), image comparison, and timing of a command
// with its peak memory.
//
//   c2s_benchtool scene S DIR              faces, c6x1 strip and truth for face size S
//   c2s_benchtool photo PHOTO.jpg S DIR    the same with a photograph as the sphere
//   c2s_benchtool floor Q OUT B D F L R U  decode six faces, stream-encode 4S x 2S
//   c2s_benchtool compare DIR S OUT.jpg    against the truth: luma PSNR whole, poles,
//                                          band, seam band, luma SSIM, chroma PSNR, bias
//   c2s_benchtool measure -- CMD ...       run CMD; print wall seconds and peak RSS in MiB
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "cube.h"

namespace fs = std::filesystem;
using cube2sphere::Face;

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

// A JPEG as three full-size planes, chroma upsampled by libjpeg when the
// file carries it at lower resolution.
struct Planes {
  int w = 0, h = 0;
  std::vector<std::uint8_t> p[3];
};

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
int MakeSet(const SceneFn& scene, int size, const fs::path& dir, int quality) {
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
  return 0;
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

// Mean structural similarity of two planes: 11 x 11 Gaussian windows
// (sigma 1.5), the usual constants for 8-bit samples, over the positions
// where the window lies inside the image.
double Ssim(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w, int h) {
  constexpr int kR = 5;
  double g[2 * kR + 1], total = 0;
  for (int i = -kR; i <= kR; ++i) total += g[i + kR] = std::exp(-i * i / (2 * 1.5 * 1.5));
  for (double& v : g) v /= total;
  // Horizontal pass of a, b, a², b², ab into five planes of (w - 2R) x h.
  const int ow = w - 2 * kR, oh = h - 2 * kR;
  std::vector<float> hsum[5];
  for (auto& p : hsum) p.resize(std::size_t(ow) * h);
  ParallelRows(h, [&](int y) {
    const std::uint8_t* ra = &a[std::size_t(y) * w];
    const std::uint8_t* rb = &b[std::size_t(y) * w];
    for (int x = 0; x < ow; ++x) {
      double s[5] = {0, 0, 0, 0, 0};
      for (int i = 0; i <= 2 * kR; ++i) {
        const double va = ra[x + i], vb = rb[x + i], wi = g[i];
        s[0] += wi * va, s[1] += wi * vb, s[2] += wi * va * va, s[3] += wi * vb * vb,
            s[4] += wi * va * vb;
      }
      for (int k = 0; k < 5; ++k) hsum[k][std::size_t(y) * ow + x] = float(s[k]);
    }
  });
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  std::vector<double> rowSums(oh);
  ParallelRows(oh, [&](int y) {
    double rowSum = 0;
    for (int x = 0; x < ow; ++x) {
      double s[5] = {0, 0, 0, 0, 0};
      for (int j = 0; j <= 2 * kR; ++j) {
        for (int k = 0; k < 5; ++k) s[k] += g[j] * hsum[k][std::size_t(y + j) * ow + x];
      }
      const double ma = s[0], mb = s[1];
      const double va = s[2] - ma * ma, vb = s[3] - mb * mb, cov = s[4] - ma * mb;
      rowSum += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
    }
    rowSums[y] = rowSum;
  });
  double sum = 0;
  for (double v : rowSums) sum += v;
  return sum / (double(ow) * oh);
}

// Prints luma PSNR of the whole sphere, the poles (beyond ±45°), the band
// (within ±45°) and the seam band (within 2 face pixels of a cube edge),
// luma SSIM, the PSNR of Cb and Cr together, and the mean luma error.
int Compare(const fs::path& dir, int size, const fs::path& out, int dx = 0, int dy = 0) {
  const int w = 4 * size, h = 2 * size;
  std::vector<std::uint8_t> truth[3];
  const char* names[3] = {"truth.y", "truth.cb", "truth.cr"};
  for (int k = 0; k < 3; ++k) {
    truth[k].resize(std::size_t(w) * h);
    std::ifstream(dir / names[k], std::ios::binary)
        .read(reinterpret_cast<char*>(truth[k].data()), std::streamsize(truth[k].size()));
  }
  Planes got = ReadPlanes(out);
  if (got.w != w || got.h != h) {
    std::printf("size %dx%d, want %dx%d\n", got.w, got.h, w, h);
    return 1;
  }
  double se[4] = {0, 0, 0, 0}, n[4] = {0, 0, 0, 0}, bias = 0, chroma = 0;
  const double pixel = 2.0 / size;
  std::vector<std::uint8_t> shifted(std::size_t(w) * h);
  for (int r = 0; r < h; ++r) {
    const double pitch = kPi / 2 - (r + 0.5) / h * kPi;
    for (int c = 0; c < w; ++c) {
      const double yaw = (c + 0.5) / w * 2 * kPi - kPi;
      const std::size_t at = std::size_t(r) * w + c;
      const std::size_t t = std::size_t(std::clamp(r + dy, 0, h - 1)) * w + (c + dx + w) % w;
      shifted[at] = truth[0][t];
      const double d = double(got.p[0][at]) - truth[0][t];
      const auto p = cube2sphere::FaceOfDirection(float(std::cos(pitch) * std::sin(yaw)),
                                                  float(std::sin(pitch)),
                                                  float(std::cos(pitch) * std::cos(yaw)));
      const bool band = std::abs(pitch) <= kPi / 4;
      const bool seam = (1.0 - std::max(std::abs(p.u), std::abs(p.v))) / pixel < 2;
      const bool in[4] = {true, !band, band, seam};
      for (int k = 0; k < 4; ++k) {
        if (in[k]) se[k] += d * d, n[k] += 1;
      }
      bias += d;
      for (int k = 1; k < 3; ++k) {
        const double e = double(got.p[k][at]) - truth[k][t];
        chroma += e * e;
      }
    }
  }
  auto psnr = [](double squared, double count) {
    return 10 * std::log10(255.0 * 255.0 * count / squared);
  };
  std::printf("%.2f %.2f %.2f %.2f %.4f %.2f %+.2f\n", psnr(se[0], n[0]), psnr(se[1], n[1]),
              psnr(se[2], n[2]), psnr(se[3], n[3]), Ssim(got.p[0], shifted, w, h),
              psnr(chroma, 2 * n[0]), bias / n[0]);
  return 0;
}

// The least any converter must do: read six faces, write one 4S x 2S image.
int Floor(int quality, const fs::path& out, char** faces) {
  struct Decoded {
    int w = 0, h = 0;
    std::vector<std::uint8_t> ycc;
  };
  std::vector<Decoded> d(6);
  std::vector<std::thread> pool;
  std::atomic<int> next{0};
  auto decode = [&] {
    for (int f; (f = next++) < 6;) {
      std::FILE* file = std::fopen(faces[f], "rb");
      if (!file) continue;
      jpeg_decompress_struct c;
      jpeg_error_mgr e;
      c.err = jpeg_std_error(&e);
      jpeg_create_decompress(&c);
      jpeg_stdio_src(&c, file);
      jpeg_read_header(&c, TRUE);
      c.out_color_space = JCS_YCbCr;
      jpeg_start_decompress(&c);
      d[f].w = c.output_width, d[f].h = c.output_height;
      d[f].ycc.resize(std::size_t(d[f].w) * d[f].h * 3);
      while (c.output_scanline < c.output_height) {
        JSAMPROW r = &d[f].ycc[std::size_t(c.output_scanline) * d[f].w * 3];
        jpeg_read_scanlines(&c, &r, 1);
      }
      jpeg_finish_decompress(&c);
      jpeg_destroy_decompress(&c);
      std::fclose(file);
    }
  };
  pool.emplace_back(decode);
  decode();
  pool[0].join();
  const int s = d[2].w, w = 4 * s, h = 2 * s;
  std::FILE* f = std::fopen(out.c_str(), "wb");
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w, c.image_height = h, c.input_components = 3, c.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row(std::size_t(w) * 3);
  while (c.next_scanline < c.image_height) {
    const int y = c.next_scanline % s, band = c.next_scanline / s;
    for (int k = 0; k < 4; ++k) {
      std::memcpy(&row[std::size_t(k) * s * 3], &d[(k + 2 * band) % 6].ycc[std::size_t(y) * s * 3],
                  std::size_t(s) * 3);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  return 0;
}

int Measure(char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv);
    std::perror(argv[0]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f %.1f\n", seconds, usage.ru_maxrss / 1024.0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "scene" && argc == 4) return MakeSet(Waves, std::atoi(argv[2]), argv[3], 95);
  if (cmd == "photo" && argc == 5) {
    return MakeSet(PhotoSphere(argv[2]), std::atoi(argv[3]), argv[4], 90);
  }
  if (cmd == "compare" && argc == 5) return Compare(argv[2], std::atoi(argv[3]), argv[4]);
  if (cmd == "compare" &&
      argc == 7) {  // the truth shifted by whole pixels, to find misregistration
    return Compare(argv[2], std::atoi(argv[3]), argv[4], std::atoi(argv[5]), std::atoi(argv[6]));
  }
  if (cmd == "floor" && argc == 10) return Floor(std::atoi(argv[2]), argv[3], argv + 4);
  if (cmd == "measure" && argc > 3 && std::string(argv[2]) == "--") return Measure(argv + 3);
  std::fprintf(stderr,
               "usage: c2s_benchtool scene S DIR | photo PHOTO.jpg S DIR |"
               " floor Q OUT B D F L R U |"
               " compare DIR S OUT.jpg | measure -- CMD ...\n");
  return 2;
}
