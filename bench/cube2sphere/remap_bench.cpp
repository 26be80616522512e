// Micro benchmarks of the converter's inner steps at face size 1024.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "cube.h"
#include "remap.h"
#include "render.h"

namespace cube2sphere {
namespace {

// Fills the three planes of a face with the same wrapping ramp, so x=100, y=10 on face 2 gives 810
// & 255 = 42. The caller owns the result.
Cube* MakeCube(bool prefiltered) {
  auto* c = new Cube(1024);
  for (int f = 0; f < kFaceCount; ++f) {
    for (int k = 0; k < 3; ++k) {
      const Plane& p = c->plane(static_cast<Face>(f), k);
      for (int y = 0; y < p.size; ++y) {
        for (int x = 0; x < p.size; ++x)
          p.Set(x, y, static_cast<std::uint8_t>((x * 7 + y * 3 + f * 40) & 255));
      }
    }
  }
  c->FillBorders();
  if (prefiltered) c->Prefilter();
  return c;
}

// The cube as the given interpolation reads it: spline coefficients for bicubic.
const Cube& TestCube(Interp interp = Interp::kBilinear) {
  // Both cubes are built on the first call, whichever is asked for, and live until exit. Callers
  // fetch theirs before the timed loop, which keeps this setup out of the results.
  static Cube* samples = MakeCube(false);
  static Cube* coefficients = MakeCube(true);
  return NeedsPrefilter(interp) ? *coefficients : *samples;
}

void BM_RemapLumaBand(benchmark::State& state) {
  const Interp interp = static_cast<Interp>(state.range(0));
  const Cube& cube = TestCube(interp);
  const SphereGrid grid(4096, 2048, 1, 1024.0f);
  std::vector<std::uint8_t> buffer(4096 * 16);
  std::uint8_t* rows[16];
  for (int i = 0; i < 16; ++i) rows[i] = buffer.data() + i * 4096;
  int band = 0;
  for (auto _ : state) {
    // Steps through the 128 bands of 16 rows that make up 2048, then starts over: band 130 begins
    // at row 32. The time is thus averaged over all latitudes.
    RemapLuma(cube, grid, interp, (band++ % 128) * 16, 16, rows);
    benchmark::DoNotOptimize(buffer.data());
  }
  // One item is one luma sample, 65536 per iteration.
  state.SetItemsProcessed(state.iterations() * 4096 * 16);
}
BENCHMARK(BM_RemapLumaBand)->Arg(0)->Arg(1)->Arg(2);

void BM_FillBorders(benchmark::State& state) {
  Cube cube(1024);
  for (auto _ : state) cube.FillBorders();
}
BENCHMARK(BM_FillBorders)->Unit(benchmark::kMillisecond);

void BM_Prefilter(benchmark::State& state) {
  Cube cube(1024);
  for (auto _ : state) cube.Prefilter();
}
BENCHMARK(BM_Prefilter)->Unit(benchmark::kMillisecond);

void BM_RenderSphere(benchmark::State& state) {
  const Cube& cube = TestCube(Interp::kBicubic);
  for (auto _ : state) {
    // The callback discards its band, so no JPEG encoding is timed.
    RenderSphere(cube, 4096, 2048, Interp::kBicubic, static_cast<int>(state.range(0)),
                 [](const Band&) { return std::string(); });
  }
}
// Wall time, because the calling thread's CPU time would miss work done on other threads.
BENCHMARK(BM_RenderSphere)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace cube2sphere

BENCHMARK_MAIN();
