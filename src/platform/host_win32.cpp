/*
 * Reports a Windows host as a constant, without run-time detection.
 */
#include "platform/host.h"

namespace panofetch {

HostKind ThisHost() { return HostKind::kWindows; }

}  // namespace panofetch
