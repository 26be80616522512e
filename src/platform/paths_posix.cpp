/*
 * Fixes the host facts for POSIX: '/' separates folders, without Windows name limits.
 */
#include "platform/paths.h"

namespace panofetch {

char NativeSeparator() { return '/'; }
bool WindowsFileNames() { return false; }

}  // namespace panofetch
