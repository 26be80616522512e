// Carries out a checked export choice.
#pragma once

#include <cstdint>
#include <vector>

#include "export/scene_export.h"
#include "scene/records.h"

namespace panofetch {

// Exports the sub-scene numbered `outputSceneMethod` (from 1), or, for 0, every
// sub-scene in list order, each framed by a progress and a completion line on
// standard error. Stops at the first failed converter run and returns its
// error. REQUIRES: 0 <= outputSceneMethod <= son.size().
Error DispatchExports(Runtime& runtime, const ImageHosts& hosts, std::int64_t outputSceneMethod,
                      const std::vector<SubScene>& son);

}  // namespace panofetch
