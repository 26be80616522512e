// The command line: cube2sphere [options] B D F L R U
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cube.h"
#include "jpeg_io.h"
#include "sampler.h"

namespace cube2sphere {

struct Options {
  std::array<std::filesystem::path, kFaceCount> faces;  // b d f l r u
  std::filesystem::path output;  // empty: l1_sphere.jpg in the folder of the faces
  int width = 0;                 // 0: four times the face size
  int quality = 92;
  Interp interp = Interp::kBicubic;
  Sampling sampling = Sampling::k420;
  int threads = 0;  // 0: all cores
};

enum class ParseOutcome { kRun, kHelp, kUsageError };

struct ParsedArgs {
  ParseOutcome outcome = ParseOutcome::kUsageError;
  Options options;
  std::string error;  // for kUsageError: what was wrong, quoting the input
};

// `args` excludes the program name. A path argument is turned into a path by
// `toPath`, which knows the platform's encoding of the command line.
ParsedArgs ParseArgs(const std::vector<std::string>& args,
                     std::filesystem::path (*toPath)(const std::string&));

inline constexpr std::string_view kUsage =
    "usage: cube2sphere [-o FILE] [--width N] [--quality Q] "
    "[--interp nearest|bilinear|bicubic] [--sampling 420|444] [--threads N] B D F L R U";

std::string HelpText();

}  // namespace cube2sphere
