// How long the face check takes next to a full decode of the same face to
// pixels, on 2048x2048 4:2:0 faces, baseline and progressive. The faces are
// encoded at start-up into a scratch folder; the run ends with the ratio
// check / full decode for each kind.
//
//   cmake --preset bench && cmake --build --preset bench --target jpeg_check_bench
//   build/bench/bench/jpeg/jpeg_check_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "export/jpeg_check.h"
#include "ratio_reporter.h"
#include "testing/jpeg_encode.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 2048;

// A face with smooth shading, edges and a light grain: at quality 90 it takes
// about 0.8 bits per pixel (some 400 KB), like the faces the program fetches.
// Denser data (a stronger grain) moves both ratios towards 1, since the
// entropy decode, which the check cannot skip, then weighs more.
std::vector<unsigned char> Pixels() {
  std::vector<unsigned char> rgb(static_cast<std::size_t>(kSide) * kSide * 3);
  std::uint32_t noise = 12345;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = static_cast<int>(noise >> 30) - 2;
      const double shade = 0.5 + 0.5 * std::sin(x * 0.004) * std::cos(y * 0.003);
      const bool stripe = ((x / 37) + (y / 53)) % 5 == 0;
      unsigned char* out = &rgb[(static_cast<std::size_t>(y) * kSide + x) * 3];
      const int base = static_cast<int>(shade * 200) + (stripe ? 40 : 0);
      out[0] = static_cast<unsigned char>(std::clamp(base + grain, 0, 255));
      out[1] = static_cast<unsigned char>(std::clamp(base * 3 / 4 + 30 + grain, 0, 255));
      out[2] = static_cast<unsigned char>(std::clamp(255 - base / 2 + grain, 0, 255));
    }
  }
  return rgb;
}

// The two faces, written once to a scratch folder removed at exit.
struct Faces {
  Faces() {
    folder = fs::temp_directory_path() /
             ("panofetch-jpeg-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    const std::vector<unsigned char> rgb = Pixels();
    for (bool progressive : {false, true}) {
      const std::string bytes = panofetch::testing::EncodeRgbJpeg(
          rgb, kSide, kSide, {.quality = 90, .progressive = progressive});
      const fs::path path = folder / (progressive ? "progressive.jpg" : "baseline.jpg");
      std::ofstream(path, std::ios::binary) << bytes;
      std::fprintf(stderr, "%s: %zu bytes\n", path.filename().string().c_str(), bytes.size());
    }
  }
  ~Faces() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  std::string Path(bool progressive) const {
    return (folder / (progressive ? "progressive.jpg" : "baseline.jpg")).string();
  }

  fs::path folder;
};

const Faces& TheFaces() {
  static const Faces faces;
  return faces;
}

void Check(benchmark::State& state, bool progressive) {
  const std::string path = TheFaces().Path(progressive);
  for (auto _ : state) {
    const panofetch::Result<bool> result = panofetch::isValidJPEG(path);
    if (!result.value) state.SkipWithError(result.error.message().c_str());
    benchmark::DoNotOptimize(result.value);
  }
}

// Decodes the face's rows from its file, each iteration anew. At scale 1 a
// decode with libjpeg's defaults to RGB; at 1/8 the whole entropy decode, but
// only DC values reach the inverse DCT, with neither fancy upsampling nor
// colour conversion.
void DecodeRows(benchmark::State& state, bool progressive, unsigned scaleDenom) {
  const std::string path = TheFaces().Path(progressive);
  std::vector<unsigned char> row(kSide * 3);
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    if (scaleDenom != 1) {
      cinfo.scale_num = 1;
      cinfo.scale_denom = scaleDenom;
      cinfo.do_fancy_upsampling = FALSE;
      cinfo.out_color_space = JCS_YCbCr;
    }
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW rows[1] = {row.data()};
      jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    benchmark::DoNotOptimize(row.data());
  }
}

// A decode of the whole image, from the same file.
void FullDecode(benchmark::State& state, bool progressive) { DecodeRows(state, progressive, 1); }

// A decode at 1/8 scale. Kept beside the check to show that it saves nothing
// over reading the coefficients.
void EighthDecode(benchmark::State& state, bool progressive) { DecodeRows(state, progressive, 8); }

BENCHMARK_CAPTURE(EighthDecode, baseline, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EighthDecode, progressive, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Check, baseline, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullDecode, baseline, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Check, progressive, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FullDecode, progressive, true)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TheFaces();
  panofetch::bench::RatioReporter reporter(
      {{"baseline    check / full decode", "Check/baseline", "FullDecode/baseline"},
       {"progressive check / full decode", "Check/progressive", "FullDecode/progressive"}},
      /*cpuTime=*/true);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
