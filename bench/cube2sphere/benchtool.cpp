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
#include "scenes.h"

namespace fs = std::filesystem;
using c2s_bench::ParallelRows;
using c2s_bench::Planes;
using c2s_bench::ReadPlanes;

namespace {

constexpr double kPi = std::numbers::pi;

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
  if (cmd == "scene" && argc == 4) {
    c2s_bench::MakeSyntheticSet(std::atoi(argv[2]), argv[3]);
    return 0;
  }
  if (cmd == "photo" && argc == 5) {
    c2s_bench::MakePhotoSet(argv[2], std::atoi(argv[3]), argv[4]);
    return 0;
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
