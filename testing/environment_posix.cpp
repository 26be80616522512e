/*
 * Changes and reads this process's environment through the POSIX calls.
 */
#include <stdlib.h>

#include "testing/environment.h"

namespace panofetch::testing {

void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

std::optional<std::string> GetEnvironment(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied because a later setenv may invalidate the pointer; an empty value still counts.
  return std::string(value);
}

}  // namespace panofetch::testing
