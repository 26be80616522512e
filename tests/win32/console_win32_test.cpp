// The Windows console where its channels are pipes, as when the program's
// output is captured: UTF-8 bytes in and out, untouched by any code page.
// (A real console window, where text goes through WriteConsoleW and
// ReadConsoleW, needs an interactive session.)
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "win32_test_support.h"

namespace panofetch {
namespace {

struct ProbeRun {
  std::string out;
  std::string err;
};

std::string Drain(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

// Runs console_probe with `input` on its standard input, all three channels
// pipes.
ProbeRun RunProbe(const std::string& input) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  EXPECT_TRUE(CreatePipe(&inRead, &inWrite, &inheritable, 0));
  EXPECT_TRUE(CreatePipe(&outRead, &outWrite, &inheritable, 0));
  EXPECT_TRUE(CreatePipe(&errRead, &errWrite, &inheritable, 0));
  for (HANDLE ours : {inWrite, outRead, errRead})
    SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  const std::wstring program = testing::HelperProgram(L"console_probe.exe").wstring();
  std::wstring line = L"\"" + program + L"\"";
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  EXPECT_TRUE(started);

  ProbeRun run;
  std::thread errReader([&] { run.err = Drain(errRead); });
  DWORD written = 0;
  WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  CloseHandle(inWrite);
  run.out = Drain(outRead);
  errReader.join();
  if (started) {
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return run;
}

TEST(ConsoleWin32Test, PipesCarryTheExactUtf8Bytes) {
  // "全景" and a character outside the Basic Multilingual Plane (U+1F304,
  // a surrogate pair in UTF-16), with a CR LF line end and a last line
  // without one.
  const ProbeRun run = RunProbe("全景\r\n\xF0\x9F\x8C\x84 x\n\nlast");
  EXPECT_EQ(run.out,
            "请输入场景地址：\n"
            "line:e585a8e699af0d\n"
            "line:f09f8c842078\n"
            "line:\n"
            "line:6c617374\n"
            "end\n");
  EXPECT_EQ(run.err, "错误 -> 🌄\n");
}

TEST(ConsoleWin32Test, ClosedInputIsTheEnd) {
  EXPECT_EQ(RunProbe("").out, "请输入场景地址：\nend\n");
}

}  // namespace
}  // namespace panofetch
