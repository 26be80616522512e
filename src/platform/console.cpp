#include "platform/console.h"

namespace panofetch {

bool EndsConsoleInput(std::string_view line) { return !line.empty() && line.front() == '\x1A'; }

}  // namespace panofetch
