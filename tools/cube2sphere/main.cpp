// cube2sphere: joins six cube faces into one equirectangular JPEG.
#include <iostream>
#include <string>
#include <vector>

#include "converter.h"

#if defined(_WIN32)
#include <windows.h>

// The command line arrives as UTF-16 so that face paths in any script survive.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), n, nullptr, nullptr);
    args.push_back(std::move(text));
  }
  return cube2sphere::RunCommandLine(args, std::cout, std::cerr);
}

#else

int main(int argc, char** argv) {
  return cube2sphere::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                     std::cerr);
}

#endif
