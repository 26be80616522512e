// The records decoded from a scene page's scene list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace panofetch {

// One sub-scene: one panorama of a scene. Only Name and Preview are used
// after decoding.
struct SubScene {
  std::string Name;
  std::int64_t Groupid = 0;
  std::string Sceneid;
  std::string Pano2Sceneid;
  std::string Preview;  // path of the preview image on the image hosts
  std::int64_t Hide = 0;
};

struct Scene {
  std::int64_t Id = 0;
  std::string Name;
  std::vector<SubScene> Son;  // in page order
};

}  // namespace panofetch
