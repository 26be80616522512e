#include "export/jpeg_check.h"

namespace panofetch {

Result<bool> isValidJPEG(const std::string& filename) {
  return {false, Error::Fail("无法打开文件: not implemented: " + filename)};
}

}  // namespace panofetch
