// Renders the sphere band by band: worker threads remap bands ahead while the
// calling thread hands finished bands, in order, to a sink (the encoder), so
// the whole output never has to exist in memory at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cube.h"
#include "jpeg_io.h"
#include "sampler.h"

namespace cube2sphere {

// 16 luma rows and 8 (4:2:0) or 16 (4:4:4) rows of each chroma plane,
// padded on the right and at the bottom of the image by repeating the last
// sample and row, the way the encoder wants them.
struct Band {
  int index;
  std::uint8_t* const* luma;  // 16 rows
  std::uint8_t* const* cb;    // 8 or 16 rows
  std::uint8_t* const* cr;
};
inline constexpr int kBandRows = 16;

// Returns an error text to stop the rendering, or an empty text to go on.
using BandSink = std::function<std::string(const Band&)>;

// Renders a width x height sphere on `threads` threads (at least 1). Returns
// the first error of `sink`, or an empty text. For kBicubic the cube must be
// prefiltered, for the others not (std::logic_error otherwise).
std::string RenderSphere(const Cube& cube, int width, int height, Interp interp, int threads,
                         const BandSink& sink, Sampling sampling = Sampling::k420);

// The whole sphere in memory, for tests and tools that compare images.
struct SpherePlanes {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> luma;  // width x height
  int chromaWidth = 0;
  int chromaHeight = 0;
  std::vector<std::uint8_t> cb, cr;  // (width+1)/2 x (height+1)/2, or width x height for 4:4:4
};
SpherePlanes RenderSpherePlanes(const Cube& cube, int width, int height, Interp interp, int threads,
                                Sampling sampling = Sampling::k420);

}  // namespace cube2sphere
