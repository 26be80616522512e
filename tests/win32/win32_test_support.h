// Helpers shared by the Win32 tests: the helper programs built beside the
// test, environment changes undone at the end of a scope, and the records
// that arg_recorder writes.
#pragma once

#include <windows.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/files.h"

namespace panofetch::testing {

// A helper program built into the folder of the running test.
inline std::filesystem::path HelperProgram(const std::wstring& fileName) {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return std::filesystem::path(self).parent_path() / fileName;
}

// Sets (or, with nullopt, removes) an environment variable of this process,
// and so of the programs it starts, for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::wstring name, const std::optional<std::wstring>& value) : name_(std::move(name)) {
    std::wstring old(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(name_.c_str(), old.data(), 32768);
    if (length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
      old.resize(length);
      previous_ = old;
    }
    SetEnvironmentVariableW(name_.c_str(), value ? value->c_str() : nullptr);
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  const std::optional<std::wstring>& previous() const { return previous_; }

 private:
  std::wstring name_;
  std::optional<std::wstring> previous_;
};

// What arg_recorder saw.
struct Record {
  std::string commandLine;
  std::vector<std::string> args;            // argv[1..]
  std::map<std::string, std::string> vars;  // a1..a7, those that were set
};

inline Record ReadRecord(const std::filesystem::path& path) {
  Record record;
  std::istringstream lines(ReadFile(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("cmdline=", 0) == 0) {
      record.commandLine = line.substr(8);
    } else if (line.rfind("arg=", 0) == 0) {
      record.args.push_back(line.substr(4));
    } else if (const std::size_t equals = line.find('='); equals != std::string::npos) {
      record.vars[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return record;
}

}  // namespace panofetch::testing
