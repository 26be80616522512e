#include "net/system_proxy.h"

namespace panofetch {

// POSIX keeps no proxy settings of its own beyond the environment variables.
std::shared_ptr<SystemProxy> OpenSystemProxy() { return nullptr; }

}  // namespace panofetch
