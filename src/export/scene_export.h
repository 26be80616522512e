// The export of one sub-scene: its folder, its six faces, their checks, the
// backup host for a bad face, and the converter run.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "runtime/runtime.h"

namespace panofetch {

// The base addresses of the two image hosts: "https://" + host + "/".
struct ImageHosts {
  std::string imageBaseUrl;
  std::string backupImageBaseUrl;
};

// `baseUrl` followed directly by `panoUrl` in which every "thumb.jpg" is
// replaced by letter + "/l1_" + letter + "_1_1.jpg" (left to right, exact
// case, the inserted text not searched again).
std::string FaceAddress(std::string_view baseUrl, std::string_view panoUrl,
                        std::string_view letter);

// Exports the sub-scene `name` whose preview image lies at `panoUrl` on the
// image hosts. Failures of single faces are reported on standard output and
// the export goes on. The returned error is a failed converter run, on which
// the caller must stop the program.
Error ParserData(Runtime& runtime, const ImageHosts& hosts, const std::string& name,
                 const std::string& panoUrl);

}  // namespace panofetch
