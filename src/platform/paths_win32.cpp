/*
 * Fixes the host facts for Windows: backslash separates folders, Windows name rules apply.
 */
#include "platform/paths.h"

namespace panofetch {

char NativeSeparator() { return '\\'; }
bool WindowsFileNames() { return true; }

}  // namespace panofetch
