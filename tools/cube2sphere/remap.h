// The equirectangular output: which direction each output sample looks in,
// and the remapping of rows of samples from the cube.
#pragma once

#include <cstdint>
#include <vector>

#include "cube.h"
#include "sampler.h"

namespace cube2sphere {

// The sampling map of one output plane over face planes of one size, reduced
// to what depends on the column alone and on the row alone.
//
// Column c looks at yaw (c + 0.5) * sub / W * 360° - 180°, row r at pitch
// 90° - (r + 0.5) * sub / H * 180°, where W x H is the luma size and sub is 1
// for luma and for the chroma of a 4:4:4 output, 2 for the chroma of a 4:2:0
// one. Below and above the up and down faces, each column meets one side
// face (front, right, back or left), on which the face's u depends on the yaw
// alone: u = tan(yaw - yaw of the face), and v = -tan(pitch) / cos(yaw - yaw
// of the face). On the up and down faces u and v are cot(pitch) times
// sin(yaw) or cos(yaw), up to sign.
//
// The derivatives of these along a row and down a column give the footprint
// of an output sample on the face, which widens the bicubic sampler where
// the footprint is larger than a face sample.
struct SphereGrid {
  // `faceExtent` is the side of the face planes in their own samples.
  SphereGrid(int lumaWidth, int lumaHeight, int sub, float faceExtent);

  struct Column {
    Face side;                    // the side face this column meets
    float sideX;                  // sample position across the side face
    int sideX0;                   // its first bicubic tap
    float sideWx[4];              // and the bicubic weights of the four taps, in 8-bit units
    std::int16_t sideFixedWx[8];  // the same as SplineTable::fixed has them, twice
    float sideVScale;             // side face position down = tan(pitch) * sideVScale + offset
    float sideVSlope;             // change of sideVScale from one column to the next
    // The rows in which the column meets its side face, where that position
    // lies on the face (-0.5 to extent - 0.5); above them it meets the up
    // face, below them the down face.
    int sideFirst;
    int sideLast;
  };

  int width;
  int height;
  float half;     // faceExtent / 2
  float offset;   // half - 0.5: position of u = 0
  float yawStep;  // yaw from one column to the next, radians
  std::vector<Column> columns;
  // Per column, in arrays so that neighbouring columns are read at once.
  std::vector<float> sinYaw, cosYaw;
  // Per row, likewise.
  std::vector<float> tanPitch;  // from top to bottom
  std::vector<float> tanSlope;  // change of tanPitch from one row to the next
  std::vector<float> cotHalf;   // cot(pitch) * extent / 2
  std::vector<float> cotSlope;  // change of cotHalf from one row to the next
  // Rows outside [polarEnd, polarStart) meet only the up or down face;
  // rows inside [sideStart, sideEnd) only side faces.
  int polarEnd, polarStart, sideStart, sideEnd;
};

// Fills `rows` rows of luma from grid row `row0` on; out[i] receives row row0 + i.
void RemapLuma(const Cube& cube, const SphereGrid& grid, Interp interp, int row0, int rows,
               std::uint8_t* const* out);
// The same for both chroma planes at once; they share every sample position.
void RemapChroma(const Cube& cube, const SphereGrid& grid, Interp interp, int row0, int rows,
                 std::uint8_t* const* cb, std::uint8_t* const* cr);

}  // namespace cube2sphere
