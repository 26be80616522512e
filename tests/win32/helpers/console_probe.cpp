// Drives the system console of panofetch for the console tests: writes a
// Chinese line to standard output and one to standard error, then reads
// standard input line by line and writes each line back as hex bytes.
#include <cstdio>
#include <optional>
#include <string>

#include "platform/console.h"

int main() {
  std::unique_ptr<panofetch::Console> console = panofetch::NewSystemConsole();
  console->Out("请输入场景地址：\n");
  console->Err("错误 -> 🌄\n");
  while (std::optional<std::string> line = console->ReadLine()) {
    std::string hex = "line:";
    for (unsigned char c : *line) {
      char byte[4];
      std::snprintf(byte, sizeof byte, "%02x", c);
      hex += byte;
    }
    console->Out(hex + "\n");
  }
  console->Out("end\n");
  return 0;
}
