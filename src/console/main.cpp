// panofetch: saves the panoramas of a scene page to ./output/.
#include "console/dialogue.h"

// Fills the settings from build-time macros, creates the platform services and hands both to the
// dialogue, whose return value becomes the exit code.
int main() {
  const panofetch::Settings settings{
      PANOFETCH_IMAGE_BASE_URL,    PANOFETCH_BACKUP_IMAGE_BASE_URL,
      PANOFETCH_EXAMPLE_SCENE_URL, PANOFETCH_PREVIEW_PAGE_URL,
      PANOFETCH_SIGNATURE,
  };
  auto console = panofetch::NewSystemConsole();
  auto http = panofetch::NewHttpClient();
  auto clock = panofetch::NewSystemClock();
  auto processes = panofetch::NewSystemProcessRunner();
  // The four objects stay alive until main returns, so they outlast the dialogue.
  panofetch::Runtime runtime{*console, *http, *clock, *processes};
  return panofetch::RunDialogue(settings, runtime);
}
