// Tells whether a stored face file is a whole, decodable JPEG image.
#pragma once

#include <string>

#include "platform/error.h"

namespace panofetch {

// Valid true with no error when `filename` holds a whole JPEG image; false with
// an error whose text says why otherwise.
Result<bool> isValidJPEG(const std::string& filename);

}  // namespace panofetch
