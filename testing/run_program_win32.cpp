/*
 * Starts a program with its standard streams on three named pipes and serves them from one thread
 * with overlapped reads and writes. Each pass starts an operation on every open channel that has
 * none under way, waits for one to finish or for the deadline, and books its bytes. The channels
 * are closed before the program's exit is awaited, and the buffers must outlive any operation
 * still pending.
 */
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "platform/command_line.h"
#include "platform/win32_handle.h"
#include "platform/win32_text.h"
#include "testing/run_program.h"

namespace panofetch::testing {
namespace {

using win32::InheritedHandles;
using OwnedHandle = win32::ScopedHandle;

// An ordinal comparison that ignores case does not depend on the locale; with it, a change to
// "path" replaces an inherited "Path".
bool SameName(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment with `changes` made, as CreateProcessW takes it.
// Names are compared without regard to case, as Windows compares them.
std::wstring EnvironmentBlock(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::wstring> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    // For "=C:=C:\x" the search from index 1 finds the '=' at index 3, which gives the name "=C:".
    const std::wstring text(entry);
    // A name may begin with '=' (the current folder of a drive, "=C:=C:\x").
    const std::wstring name = text.substr(0, text.find(L'=', 1));
    const bool changed = std::any_of(changes.begin(), changes.end(), [&](const auto& change) {
      return SameName(name, win32::WideFromUtf8(change.first));
    });
    if (!changed) entries.push_back(text);
  }
  ::FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(win32::WideFromUtf8(name) + L"=" + win32::WideFromUtf8(*value));
  }
  std::wstring result;
  for (const std::wstring& entry : entries) result += entry + L'\0';
  // Each entry carries its own null and one more ends the block: a lone A=1 becomes A=1\0\0.
  return result + L'\0';
}

// One of the child's standard streams: a named pipe whose end on this side is
// overlapped, so that its reads and writes can be waited for against the
// deadline, and whose other end the child inherits.
struct Channel {
  OwnedHandle ours;
  OwnedHandle theirs;
  // Manual-reset: it stays signalled after a wait, until it is reset for the next operation.
  OwnedHandle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped{};
  // True while the system may still write to `overlapped` and the caller's buffer, so neither may
  // be freed or moved.
  bool pending = false;

  explicit Channel(bool childReads) {
    static std::atomic<unsigned> counter{0};
    // The process id separates test processes running at once, and the counter separates channels
    // within one. FILE_FLAG_FIRST_PIPE_INSTANCE makes a name already taken an error.
    const std::wstring name = L"\\\\.\\pipe\\panofetch-test-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++);
    ours.Reset(::CreateNamedPipeW(
        name.c_str(),
        (childReads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED |
            FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
        65536, 0, nullptr));
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Opened without FILE_FLAG_OVERLAPPED, so the child gets an ordinary blocking stream;
    // `inheritable` lets the handle pass to it.
    theirs.Reset(::CreateFileW(name.c_str(), childReads ? GENERIC_READ : GENERIC_WRITE, 0,
                               &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!ours.valid() || !theirs.valid() || !event.valid()) {
      throw std::runtime_error("cannot make a pipe for a child's standard stream");
    }
    overlapped.hEvent = event.get();
  }

  bool open() const { return ours.valid(); }

  // Ends what is under way and closes this side.
  void Close() {
    // CancelIoEx only asks for cancellation. The waiting GetOverlappedResult holds until the
    // system has let go of `overlapped` and the buffer.
    if (pending) {
      ::CancelIoEx(ours.get(), &overlapped);
      DWORD ignored = 0;
      ::GetOverlappedResult(ours.get(), &overlapped, &ignored, TRUE);
      pending = false;
    }
    ours.Reset();
  }

  // Starts a read (`size` > 0 into `buffer`) or a write; returns the bytes
  // done at once, or 0 with `pending` set, or closes the channel at its end.
  DWORD Start(char* buffer, const char* data, DWORD size) {
    DWORD done = 0;
    ::ResetEvent(event.get());
    // A null `buffer` selects the write. The byte count is fetched from GetOverlappedResult below,
    // not from these calls.
    const BOOL finished = buffer != nullptr
                              ? ::ReadFile(ours.get(), buffer, size, nullptr, &overlapped)
                              : ::WriteFile(ours.get(), data, size, nullptr, &overlapped);
    if (!finished && ::GetLastError() == ERROR_IO_PENDING) {
      pending = true;
      return 0;
    }
    if (!finished || !::GetOverlappedResult(ours.get(), &overlapped, &done, FALSE) || done == 0) {
      Close();  // the other side has gone (ERROR_BROKEN_PIPE, ERROR_NO_DATA)
    }
    return done;
  }

  // The bytes of a finished operation; closes the channel at its end.
  DWORD Finish() {
    pending = false;
    DWORD done = 0;
    // The event has been signalled by now, so the result is fetched without waiting.
    if (!::GetOverlappedResult(ours.get(), &overlapped, &done, FALSE) || done == 0) Close();
    return done;
  }
};

}  // namespace

ProgramRun RunProgram(const ProgramSpec& spec) {
  Channel in(true), out(false), err(false);
  // Made absolute against this process's current folder, so spec.cwd does not affect where the
  // program is found.
  const std::wstring program = std::filesystem::absolute(spec.program).wstring();
  const Result<std::string> commandLine =
      WindowsCommandLine(win32::Utf8FromWide(program), spec.args, spec.windowsArgs);
  if (commandLine.error.failed()) throw std::runtime_error(commandLine.error.message());
  std::wstring line = win32::WideFromUtf8(commandLine.value);
  std::wstring environment = EnvironmentBlock(spec.env);
  const std::wstring cwd = spec.cwd.empty() ? L"" : std::filesystem::absolute(spec.cwd).wstring();

  const InheritedHandles inherited({in.theirs.get(), out.theirs.get(), err.theirs.get()});
  if (!inherited.ok()) throw std::runtime_error("cannot list the handles a child inherits");
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in.theirs.get();
  startup.StartupInfo.hStdOutput = out.theirs.get();
  startup.StartupInfo.hStdError = err.theirs.get();
  startup.lpAttributeList = inherited.get();
  PROCESS_INFORMATION info{};
  // CreateProcessW may write to the command line, hence the mutable `line`. Handle inheritance
  // must be TRUE even with an attribute list.
  if (!::CreateProcessW(
          program.c_str(), line.data(), nullptr, nullptr, TRUE,
          CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
          environment.data(), cwd.empty() ? nullptr : cwd.c_str(), &startup.StartupInfo, &info)) {
    throw std::runtime_error("cannot start " + win32::Utf8FromWide(program) + ": " +
                             win32::SystemErrorText(::GetLastError()));
  }
  OwnedHandle process(info.hProcess), thread(info.hThread);
  // While this process held copies of the child's write ends, its reads would never see those
  // pipes end.
  for (Channel* channel : {&in, &out, &err}) channel->theirs.Reset();

  ProgramRun run;
  std::size_t written = 0;
  if (spec.input.empty()) in.Close();
  if (spec.outputUnread) {
    out.Close();
    err.Close();
  }
  std::vector<char> outBuffer(65536), errBuffer(65536);
  const auto deadline = std::chrono::steady_clock::now() + spec.timeout;
  auto left = [&] {
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A negative span would turn into a huge DWORD: -1 becomes 4294967295, which is INFINITE.
    return static_cast<DWORD>(std::max<long long>(span.count(), 0));
  };
  struct Reader {
    Channel& channel;
    std::vector<char>& buffer;
    std::string& sink;
  };
  Reader readers[] = {{out, outBuffer, run.out}, {err, errBuffer, run.err}};
  while (out.open() || err.open() || (spec.outputUnread && in.open())) {
    for (Reader& reader : readers) {
      // Reads that finish at once are repeated until one is pending or the channel closes; a
      // pending read returns 0 and appends nothing.
      while (reader.channel.open() && !reader.channel.pending) {
        const DWORD got = reader.channel.Start(reader.buffer.data(), nullptr,
                                               static_cast<DWORD>(reader.buffer.size()));
        reader.sink.append(reader.buffer.data(), got);
      }
    }
    while (in.open() && !in.pending) {
      const std::size_t rest = std::min<std::size_t>(spec.input.size() - written, 65536);
      written += in.Start(nullptr, spec.input.data() + written, static_cast<DWORD>(rest));
      // A pending write has returned 0, so `written` falls short of the size and the channel is
      // not closed under it.
      if (written == spec.input.size()) in.Close();
    }
    std::vector<HANDLE> events;
    std::vector<Channel*> waiting;
    for (Channel* channel : {&out, &err, &in}) {
      if (channel->pending) {
        events.push_back(channel->event.get());
        waiting.push_back(channel);
      }
    }
    // Each channel still open has an operation pending here, so no events means that all are
    // closed and the loop condition ends the loop.
    if (events.empty()) continue;
    const DWORD woke =
        ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, left());
    // WAIT_TIMEOUT (258) and WAIT_FAILED both lie above the valid results, which are 0 and 1 for
    // two events, so a failed wait counts as a timeout too.
    if (woke >= WAIT_OBJECT_0 + events.size()) {
      run.timedOut = true;
      break;
    }
    Channel* done = waiting[woke - WAIT_OBJECT_0];
    const DWORD bytes = done->Finish();
    if (done == &in) {
      written += bytes;
      if (written == spec.input.size()) in.Close();
    } else {
      Reader& reader = readers[done == &out ? 0 : 1];
      reader.sink.append(reader.buffer.data(), bytes);
    }
  }
  // Reads still pending point into outBuffer and errBuffer, so they must be over before this
  // function returns.
  for (Channel* channel : {&in, &out, &err}) channel->Close();
  if (!run.timedOut && ::WaitForSingleObject(process.get(), left()) != WAIT_OBJECT_0) {
    run.timedOut = true;
  }
  // The killed program's status is not read, so exitCode stays -1.
  if (run.timedOut) {
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), INFINITE);
    return run;
  }
  DWORD exitCode = 0;
  if (::GetExitCodeProcess(process.get(), &exitCode)) run.exitCode = static_cast<int>(exitCode);
  return run;
}

}  // namespace panofetch::testing
