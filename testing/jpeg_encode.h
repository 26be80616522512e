// JPEG images made in memory, for fixtures, the sample service and benches.
#pragma once

#include <string>
#include <vector>

namespace panofetch::testing {

struct JpegEncoding {
  int quality = 90;
  bool progressive = false;
  unsigned restartInterval = 0;  // in MCUs; 0 for none
  // Progressive with a scan for the DC coefficients of all components, then
  // a scan for each AC coefficient of each component: 190 scans, a valid
  // progression that no encoder writes by itself. Overrides `progressive`.
  bool scanPerCoefficient = false;
};

// Encodes `rgb` (3 samples a pixel, rows top to bottom) as a 4:2:0 JPEG.
std::string EncodeRgbJpeg(const std::vector<unsigned char>& rgb, int width, int height,
                          const JpegEncoding& encoding = {});

}  // namespace panofetch::testing
