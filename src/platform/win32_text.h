// UTF-8 <-> UTF-16, and the system's words for an error, for the Win32
// implementations. Include only from *_win32.cpp (and the Windows tests).
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/system_message.h"

namespace panofetch::win32 {

// Ill-formed input becomes U+FFFD.
inline std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// For paths and command lines, where a replaced character would name
// something else: false, with the system's error code set, when `text` is not
// UTF-8.
inline bool StrictWideFromUtf8(std::string_view text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                       static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return false;
  wide.resize(static_cast<std::size_t>(size));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                             static_cast<int>(text.size()), wide.data(), size) == size;
}

// Unpaired surrogates become U+FFFD.
inline std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

// The text of the error `code` in the message table of `module`, or where
// `module` is null in the system's own, as UTF-8, tidied by
// TidySystemMessage: "The system cannot find the file specified". `program`,
// where the caller knows which program the error is about, fills the
// message's insert for it ("%1 is not a valid Win32 application"). Empty
// when the table has no text for it.
inline std::string TableMessage(HMODULE module, DWORD code, std::string_view program = {}) {
  wchar_t* buffer = nullptr;
  const DWORD source = module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | source | FORMAT_MESSAGE_IGNORE_INSERTS,
                       module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const std::string text =
      length > 0 ? TidySystemMessage(Utf8FromWide(std::wstring_view(buffer, length)), program) : "";
  if (buffer != nullptr) ::LocalFree(buffer);
  return text;
}

// The system's text for the error `code` (TableMessage of the system's own
// table).
inline std::string SystemMessage(DWORD code, std::string_view program = {}) {
  return TableMessage(nullptr, code, program);
}

// `bits` as eight hex digits: "0x800B010A".
inline std::string HexText(DWORD bits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(bits));
  return text;
}

// SystemMessage, or "system error 5" where the system has no text; an
// HRESULT, such as a certificate error, goes by its hex: "system error
// 0x800B010A".
inline std::string SystemErrorText(DWORD code, std::string_view program = {}) {
  const std::string text = SystemMessage(code, program);
  if (!text.empty()) return text;
  if ((code & 0x80000000u) == 0) return "system error " + std::to_string(code);
  return "system error " + HexText(code);
}

// WinHTTP's words for an error of a WinHTTP call: its own codes (12000 to
// 12999) from winhttp.dll's message table, which the system's does not hold,
// or "WinHTTP error 12002" where that has no text (Wine's winhttp.dll carries
// none); any other code as SystemErrorText.
inline std::string WinHttpErrorText(DWORD code) {
  if (code < 12000 || code > 12999) return SystemErrorText(code);
  const std::string text = TableMessage(::GetModuleHandleW(L"winhttp.dll"), code);
  return text.empty() ? "WinHTTP error " + std::to_string(code) : text;
}

}  // namespace panofetch::win32
