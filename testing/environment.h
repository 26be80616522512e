// Environment variables of this process, and so of the programs it starts,
// changed for a test. The C runtime's copy (getenv) and the system's copy
// change together.
#pragma once

#include <optional>
#include <string>

namespace panofetch::testing {

// A value sets the variable, nullopt removes it (on Windows an empty value
// does too).
void SetEnvironment(const std::string& name, const std::optional<std::string>& value);

// The variable's value; nullopt when it is not set.
std::optional<std::string> GetEnvironment(const std::string& name);

// Sets (or, with nullopt, removes) a variable for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)), previous_(GetEnvironment(name_)) {
    SetEnvironment(name_, value);
  }
  ~ScopedEnvironment() { SetEnvironment(name_, previous_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace panofetch::testing
