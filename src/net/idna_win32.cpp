#include <windows.h>

#include "net/idna.h"
#include "platform/win32_text.h"

namespace panofetch {
namespace {

// Why IdnToAscii refused a name, by the error it set.
std::string RefusalText(DWORD error) {
  // Its one error for every rule that a name breaks; the system's text for
  // the code speaks of file names.
  if (error == ERROR_INVALID_NAME) return "Windows' IdnToAscii refuses it as an invalid name";
  return "IdnToAscii: " + win32::SystemErrorText(error);
}

}  // namespace

Result<std::string> IdnaToAscii(std::string_view name) {
  std::wstring wide;
  if (!win32::StrictWideFromUtf8(name, wide) || wide.empty()) {
    return {{}, Error::Fail("it is not a name in UTF-8")};
  }
  // No flags: code points unassigned in Windows' Unicode are refused, and
  // ASCII is left to the caller's rules, not to STD3's.
  const int length = static_cast<int>(wide.size());
  const int size = ::IdnToAscii(0, wide.data(), length, nullptr, 0);
  if (size <= 0) return {{}, Error::Fail(RefusalText(::GetLastError()))};
  std::wstring ascii(static_cast<std::size_t>(size), L'\0');
  if (::IdnToAscii(0, wide.data(), length, ascii.data(), size) != size) {
    return {{}, Error::Fail(RefusalText(::GetLastError()))};
  }
  return {win32::Utf8FromWide(ascii), {}};
}

}  // namespace panofetch
