#include <stdlib.h>
#include <windows.h>

#include "platform/win32_text.h"
#include "testing/environment.h"

namespace panofetch::testing {

void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
  // The C runtime's call changes the system's copy as well. An empty value
  // removes the variable, as the C runtime of Windows has it.
  ::_wputenv_s(win32::WideFromUtf8(name).c_str(),
               value ? win32::WideFromUtf8(*value).c_str() : L"");
}

std::optional<std::string> GetEnvironment(const std::string& name) {
  const std::wstring wide = win32::WideFromUtf8(name);
  std::wstring value(32768, L'\0');
  ::SetLastError(ERROR_SUCCESS);
  const DWORD length = ::GetEnvironmentVariableW(wide.c_str(), value.data(), 32768);
  if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  value.resize(length);
  return win32::Utf8FromWide(value);
}

}  // namespace panofetch::testing
