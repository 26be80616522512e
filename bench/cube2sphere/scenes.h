// The bench's test sets (scenes.cpp) and the pieces of them that the
// comparison shares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace c2s_bench {

// Runs row(r) for every r in [0, rows), on all cores.
void ParallelRows(int rows, const std::function<void(int)>& row);

// A JPEG as three full-size planes, chroma upsampled by libjpeg when the
// file carries it at lower resolution.
struct Planes {
  int w = 0, h = 0;
  std::vector<std::uint8_t> p[3];
};

Planes ReadPlanes(const std::filesystem::path& path);

// Writes into `dir` the six faces of a set at face size S (l1_b_1_1.jpg ..
// l1_u_1_1.jpg, JPEG 4:2:0), the same faces as one c6x1 strip for ffmpeg
// (strip_c6x1.jpg), and the ground truth at 4S x 2S as raw planes truth.y,
// truth.cb, truth.cr; truth.y last, so that its presence marks a complete
// set. The synthetic scene's faces are JPEG quality 95, a photograph's 90.
void MakeSyntheticSet(int size, const std::filesystem::path& dir);
void MakePhotoSet(const std::filesystem::path& photo, int size, const std::filesystem::path& dir);

}  // namespace c2s_bench
