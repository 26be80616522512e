// The equirectangular output: which direction each output sample looks in,
// and the remapping of rows of samples from the cube.
#pragma once

#include <cstdint>
#include <vector>

#include "cube.h"
#include "sampler.h"

namespace cube2sphere {

// The trigonometry of one output plane, computed once per column and per
// row. Column c looks at yaw (c + 0.5) * sub / W * 360° - 180°, row r at
// pitch 90° - (r + 0.5) * sub / H * 180°, where W x H is the luma size and
// sub is 1 for luma and 2 for chroma.
struct SphereGrid {
  SphereGrid(int lumaWidth, int lumaHeight, int sub);
  int width;
  int height;
  std::vector<float> sinYaw, cosYaw;
  std::vector<float> sinPitch, cosPitch;
};

// Fills `rows` rows of luma from grid row `row0` on; out[i] receives row row0 + i.
void RemapLuma(const Cube& cube, const SphereGrid& grid, Interp interp, int row0, int rows,
               std::uint8_t* const* out);
// The same for both chroma planes at once; they share every sample position.
void RemapChroma(const Cube& cube, const SphereGrid& grid, Interp interp, int row0, int rows,
                 std::uint8_t* const* cb, std::uint8_t* const* cr);

}  // namespace cube2sphere
