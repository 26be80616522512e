// The six face files of a scene folder as the converter receives them.
#pragma once

#include <string>
#include <vector>

namespace panofetch::testing {

// `folder`, which ends in its separator, followed by each face file name in
// the converter's order: b d f l r u.
inline std::vector<std::string> FacePathsIn(const std::string& folder) {
  return {folder + "l1_b_1_1.jpg", folder + "l1_d_1_1.jpg", folder + "l1_f_1_1.jpg",
          folder + "l1_l_1_1.jpg", folder + "l1_r_1_1.jpg", folder + "l1_u_1_1.jpg"};
}

}  // namespace panofetch::testing
