// The console dialogue: the program's whole run.
#pragma once

#include <string>

#include "runtime/runtime.h"

namespace panofetch {

// The service constants the program is built with.
struct Settings {
  std::string imageBaseUrl;
  std::string backupImageBaseUrl;
  std::string exampleSceneUrl;
  std::string previewPageUrl;
  std::string signature;
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitStopped = 2;

// Runs the dialogue from banner to closing pause and returns the exit status:
// 0 for every end through the dialogue, 2 for a stop at once (the error text
// is then already on standard error). Where the program has its console
// window to itself, the ends without the closing pause wait for Enter too.
int RunDialogue(const Settings& settings, Runtime& runtime);

}  // namespace panofetch
