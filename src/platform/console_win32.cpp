// A console handle takes and gives UTF-16 through WriteConsoleW and
// ReadConsoleW, whatever the code page; redirected handles carry UTF-8 bytes.
#include <windows.h>

#include <algorithm>

#include "platform/console.h"
#include "platform/win32_text.h"

namespace panofetch {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

void WriteAll(DWORD which, std::string_view text) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty()) return;
  if (IsConsole(handle)) {
    std::wstring wide = win32::WideFromUtf8(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
      // A surrogate pair is never split between two writes.
      if (chunk < rest.size() && rest[chunk - 1] >= 0xD800 && rest[chunk - 1] <= 0xDBFF) --chunk;
      if (!WriteConsoleW(handle, rest.data(), chunk, &written, nullptr) || written == 0) return;
      rest.remove_prefix(written);
    }
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
    if (!WriteFile(handle, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

class Win32Console final : public Console {
 public:
  ~Win32Console() override { ClearStatus(); }

  void Out(std::string_view text) override {
    ClearStatus();
    WriteAll(STD_OUTPUT_HANDLE, text);
  }
  void Err(std::string_view text) override {
    ClearStatus();
    WriteAll(STD_ERROR_HANDLE, text);
  }

  bool ShowsStatus() const override { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }

  // Drawn over the cursor's row from its first column, through the console
  // API, which every console takes; one column is left free so that the
  // console never wraps it.
  void Status(std::string_view line) override {
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!IsConsole(handle) || !GetConsoleScreenBufferInfo(handle, &info)) return;
    EraseRow(handle, info);
    const std::size_t width = static_cast<std::size_t>(std::max<SHORT>(info.dwSize.X, 2)) - 1;
    const std::wstring wide = win32::WideFromUtf8(line.substr(0, width));
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    statusShown_ = true;
  }

  void ClearStatus() override {
    if (!statusShown_) return;
    statusShown_ = false;
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(handle, &info)) EraseRow(handle, info);
  }

  std::optional<std::string> ReadLine() override {
    if (ended_) return std::nullopt;
    HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    const bool console = IsConsole(handle);
    std::optional<std::string> line = NextLine(handle, console);
    // Ctrl+Z at the start of a console line ends the input, then and after.
    if (console && line && EndsConsoleInput(*line)) line.reset();
    ended_ = !line;
    return line;
  }

 private:
  // Blanks the cursor's row and puts the cursor at its start.
  static void EraseRow(HANDLE handle, const CONSOLE_SCREEN_BUFFER_INFO& info) {
    const COORD start{0, info.dwCursorPosition.Y};
    DWORD written = 0;
    FillConsoleOutputCharacterW(handle, L' ', static_cast<DWORD>(info.dwSize.X), start, &written);
    SetConsoleCursorPosition(handle, start);
  }

  std::optional<std::string> NextLine(HANDLE handle, bool console) {
    std::string line;
    bool any = false;
    for (;;) {
      if (next_ == pending_.size()) {
        pending_.clear();
        next_ = 0;
        if (!(console ? FillFromConsole(handle) : FillFromFile(handle))) {
          return any ? std::optional<std::string>(line) : std::nullopt;
        }
      }
      any = true;
      const char c = pending_[next_++];
      if (c == '\n') return line;
      line += c;
    }
  }

  // Reads UTF-16 from the console; a surrogate pair split across two reads is
  // held back until its second half arrives.
  bool FillFromConsole(HANDLE handle) {
    wchar_t buffer[4096];
    DWORD got = 0;
    if (!ReadConsoleW(handle, buffer, 4096, &got, nullptr) || got == 0) return false;
    std::wstring wide = heldHalf_ + std::wstring(buffer, got);
    heldHalf_.clear();
    if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) {
      heldHalf_ = wide.back();
      wide.pop_back();
    }
    pending_ = win32::Utf8FromWide(wide);
    return !pending_.empty() || FillFromConsole(handle);
  }

  bool FillFromFile(HANDLE handle) {
    char buffer[4096];
    DWORD got = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
    pending_.assign(buffer, got);
    return true;
  }

  std::string pending_;
  std::size_t next_ = 0;
  std::wstring heldHalf_;
  bool ended_ = false;
  bool statusShown_ = false;
};

}  // namespace

std::unique_ptr<Console> NewSystemConsole() { return std::make_unique<Win32Console>(); }

}  // namespace panofetch
