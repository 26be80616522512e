// JPEG images made in memory, for fixtures, the sample service and benches.
#pragma once

#include <string>
#include <vector>

namespace panofetch::testing {

struct JpegEncoding {
  int quality = 90;
  bool progressive = false;
  unsigned restartInterval = 0;  // in MCUs; 0 for none
};

// Encodes `rgb` (3 samples a pixel, rows top to bottom) as a 4:2:0 JPEG.
std::string EncodeRgbJpeg(const std::vector<unsigned char>& rgb, int width, int height,
                          const JpegEncoding& encoding = {});

}  // namespace panofetch::testing
