// A console handle takes and gives UTF-16 through WriteConsoleW and
// ReadConsoleW, whatever the code page; redirected handles carry UTF-8 bytes.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/console.h"
#include "platform/win32_text.h"

namespace panofetch {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// What Ctrl+C, Ctrl+Break or the console window's closing must take back
// before the process ends. The console's control handler runs on a thread of
// its own and can reach nothing but this; there is one system console.
std::atomic<bool> statusOnScreen{false};    // the status line stands on standard error's console
std::atomic<bool> inputModeChanged{false};  // QuickEdit is off until userInputMode is put back
std::atomic<DWORD> userInputMode{0};
HANDLE interruptSeen = nullptr;  // an event, set once Ctrl+C or Ctrl+Break has come in
// How an interrupt ends the process: as the system's handler would end it,
// but in the last wait of a window of the program's own with the status that
// the program ends with anyway, also when the window closes.
std::atomic<UINT> interruptExit{static_cast<UINT>(STATUS_CONTROL_C_EXIT)};
std::atomic<bool> inLastWait{false};

// Blanks the cursor's row and puts the cursor at its start.
void EraseRow(HANDLE handle, const CONSOLE_SCREEN_BUFFER_INFO& info) {
  const COORD start{0, info.dwCursorPosition.Y};
  DWORD written = 0;
  FillConsoleOutputCharacterW(handle, L' ', static_cast<DWORD>(info.dwSize.X), start, &written);
  SetConsoleCursorPosition(handle, start);
}

void EraseStatus() {
  if (!statusOnScreen.exchange(false)) return;
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(handle, &info)) EraseRow(handle, info);
}

// While the program works rather than waits for an answer, QuickEdit is off:
// in a classic console window a click or a selection holds every console
// write until it ends, and the status line is written from inside a
// transfer, which would stand still with it.
void QuietenInput() {
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (inputModeChanged || !GetConsoleMode(handle, &mode)) return;
  const std::optional<std::uint32_t> quiet = WithoutQuickEdit(mode);
  if (!quiet) return;
  userInputMode = mode;
  inputModeChanged = true;  // before the change, so that an interrupt amid it puts it back
  SetConsoleMode(handle, *quiet);
}

// The user's own input mode, for a prompt and on every way out.
void RestoreInput() {
  if (inputModeChanged.exchange(false)) {
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), RestoredInputMode(userInputMode));
  }
}

void TakeBack() {
  EraseStatus();
  RestoreInput();
}

[[noreturn]] void EndAsInterrupted() {
  TakeBack();
  ExitProcess(interruptExit);
}

// Ctrl+C and Ctrl+Break end the process with the status that the system's
// own handler gives them, here rather than there, so that the program's
// thread cannot go on meanwhile; the closing of the window, a logoff or a
// shutdown go on to the system's handler, which ends the process, but for
// the last wait, whose status stands.
BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    SetEvent(interruptSeen);
    EndAsInterrupted();
  }
  if (inLastWait) EndAsInterrupted();
  TakeBack();
  return FALSE;
}

// Whether this process is the only one on its console, with its input and
// standard error there: started from Explorer rather than from a shell.
bool OwnsConsoleWindow() {
  DWORD processes[2] = {};
  const DWORD count = GetConsoleProcessList(processes, 2);
  return OwnsConsoleAlone({count, processes[0], GetCurrentProcessId(),
                           IsConsole(GetStdHandle(STD_INPUT_HANDLE)),
                           IsConsole(GetStdHandle(STD_ERROR_HANDLE))});
}

void InstallInterruptHandling() {
  if (interruptSeen != nullptr) return;
  interruptSeen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControl, TRUE);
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
  Win32Console() : ownsWindow_(OwnsConsoleWindow()) {}
  ~Win32Console() override { TakeBack(); }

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
  // API, which every console takes, and cut to the window's width less one
  // column: a line as wide as the window, or wider, would be wrapped, and
  // wrapped again when the window is resized, and erasing one row would then
  // leave a piece of it behind. Never over a line left open, such as a
  // prompt answered from a pipe.
  void Status(std::string_view line) override {
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!IsConsole(handle) || !GetConsoleScreenBufferInfo(handle, &info)) return;
    if (info.dwCursorPosition.X != 0 && !statusOnScreen) return;
    EraseRow(handle, info);
    const int window = info.srWindow.Right - info.srWindow.Left + 1;
    const std::size_t width =
        static_cast<std::size_t>(std::max(std::min<int>(window, info.dwSize.X), 2)) - 1;
    const std::wstring wide = win32::WideFromUtf8(line.substr(0, width));
    statusOnScreen = true;  // before the write, so that an interrupt amid it still erases
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  }

  void ClearStatus() override { EraseStatus(); }

  bool OwnsWindow() const override { return ownsWindow_; }

  void WaitBeforeClosing(int exitStatus) override {
    interruptExit = static_cast<UINT>(exitStatus);
    inLastWait = true;
    HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    pending_.clear();
    next_ = 0;
    heldHalf_.clear();
    if (IsConsole(handle)) {
      FlushConsoleInputBuffer(handle);
      ended_ = false;  // Ctrl+Z ended one read of a console, not the console
    }
    ReadLine();
  }

  // The user's input mode stands while the answer is typed; QuickEdit goes
  // off again once it has come.
  std::optional<std::string> ReadLine() override {
    if (ended_) return std::nullopt;
    HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
    const bool console = IsConsole(handle);
    RestoreInput();
    std::optional<std::string> line = NextLine(handle, console);
    QuietenInput();
    // Ctrl+Z at the start of a console line ends the input, then and after.
    if (console && line && EndsConsoleInput(*line)) line.reset();
    ended_ = !line;
    return line;
  }

 private:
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
  // held back until its second half arrives. Ctrl+C (or Ctrl+Break) at a
  // prompt aborts the read, and the process then ends as the interrupt
  // would end it, never taking the empty read for the end of input.
  bool FillFromConsole(HANDLE handle) {
    DWORD got = 0;
    for (;;) {
      SetLastError(ERROR_SUCCESS);
      const bool read = ReadConsoleW(handle, buffer_.data(), static_cast<DWORD>(buffer_.size()),
                                     &got, nullptr) != 0;
      const bool aborted = GetLastError() == ERROR_OPERATION_ABORTED;
      // The control handler runs on its own thread, a moment after the read
      // ends.
      const bool interrupt = aborted && WaitForSingleObject(interruptSeen, 500) == WAIT_OBJECT_0;
      const ConsoleRead outcome = ClassifyConsoleRead(read, got, aborted, interrupt);
      if (outcome == ConsoleRead::kInterrupted) EndAsInterrupted();
      if (outcome == ConsoleRead::kEndOfInput) return false;
      if (outcome == ConsoleRead::kText) break;
    }
    std::wstring wide = heldHalf_ + std::wstring(buffer_.data(), got);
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

  // A classic console's line editor takes no more characters than the
  // reader's buffer holds and drops the rest of a long pasted address
  // silently; 16K characters stay under the 64 KB that Windows 7 allows a
  // console read.
  std::vector<wchar_t> buffer_ = std::vector<wchar_t>(16384);
  std::string pending_;
  std::size_t next_ = 0;
  std::wstring heldHalf_;
  bool ended_ = false;
  const bool ownsWindow_;
};

}  // namespace

std::unique_ptr<Console> NewSystemConsole() {
  InstallInterruptHandling();
  return std::make_unique<Win32Console>();
}

}  // namespace panofetch
