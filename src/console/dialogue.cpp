#include "console/dialogue.h"

namespace panofetch {

int RunDialogue(const Settings&, Runtime&) { return kExitOk; }

}  // namespace panofetch
