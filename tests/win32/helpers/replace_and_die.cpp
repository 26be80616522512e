// Dies as a process killed from outside dies, in the middle of writing a face
// file in place of another: one thread replaces the file again and again with
// 64 MiB, and the main thread ends the process with TerminateProcess as soon
// as the temporary file of a replacement shows in the folder with some of its
// bytes written.
//
//   replace_and_die <folder> <file name>
//
// Exit code 3: it died so; 1: no temporary file showed within 30 s; 2: wrong
// usage.
#include <windows.h>

#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/win32_text.h"

namespace {

bool TemporaryBeingWritten(const std::wstring& pattern) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return found.nFileSizeLow != 0 || found.nFileSizeHigh != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const std::wstring folder = argv[1], name = argv[2];
  const std::string target = panofetch::win32::Utf8FromWide(folder + L"\\" + name);
  std::thread([target] {
    const std::string face(std::size_t{64} << 20, 'n');
    for (;;) panofetch::WriteFileReplacing(target, face);
  }).detach();
  const std::wstring pattern = folder + L"\\." + name + L".tmp*";
  for (int i = 0; i < 30000; ++i) {
    if (TemporaryBeingWritten(pattern)) TerminateProcess(GetCurrentProcess(), 3);
    Sleep(1);
  }
  return 1;
}
