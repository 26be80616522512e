// One run of the converter: read the six faces, render the sphere, write it.
#pragma once

#include <ostream>

#include "options.h"

namespace cube2sphere {

inline constexpr char kSphereFileName[] = "l1_sphere.jpg";

// Exit codes of a run.
inline constexpr int kExitDone = 0;  // written, or no face could be read
inline constexpr int kExitWriteFailed = 1;
inline constexpr int kExitUsage = 2;

// Converts as `options` say. On success prints the output path on `out`,
// one line; warnings and errors go to `err`. Returns the exit code.
int Convert(const Options& options, std::ostream& out, std::ostream& err);

// The whole command line, program name excluded.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace cube2sphere
