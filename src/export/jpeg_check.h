// Tells whether a stored face file is a whole, decodable JPEG image.
#pragma once

#include <cstddef>
#include <string>

#include "platform/error.h"
#include "platform/files.h"

namespace panofetch {

// Valid true with no error when `filename` holds a whole JPEG image; false with
// an error whose text says why otherwise. The texts are "无法打开文件: <open error>" and
// "JPEG文件损坏或格式不正确: <reason>", the reason being the decoder's. The whole image is
// entropy-decoded up to its end-of-image marker, so damaged or missing data anywhere fails;
// anything after that marker is never looked at. Every warning about damaged data counts as a
// failure. Nothing is printed.
Result<bool> isValidJPEG(const std::string& filename);

// Bounds on the work of one check, so that a small hostile file cannot make it
// take gigabytes or hours: the decoder's memory, which holds the coefficients
// of the whole image, and the number of scans, each of which may walk the
// whole image again. An image past either bound fails the check. Real faces
// stay far inside both: a face of 16384 x 16384 pixels needs 1.5 GiB at most,
// and encoders write about ten scans.
struct JpegCheckLimits {
  std::size_t maxMemoryBytes = std::size_t{2} << 30;
  int maxScans = 100;
};

// The decoding part of isValidJPEG, reading from the current position of
// `file`: the same verdicts and the same "JPEG文件损坏或格式不正确: " texts.
Result<bool> CheckJpegStream(InputFile& file, const JpegCheckLimits& limits = {});

}  // namespace panofetch
