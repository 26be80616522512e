// A console that records what is written to it and answers from given lines.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/console.h"

namespace panofetch::testing {

class FakeConsole : public Console {
 public:
  std::string out;
  std::string err;
  std::deque<std::string> lines;  // answers still to be read
  bool ownsWindow = false;        // what OwnsWindow says
  std::vector<int> closingWaits;  // the status of each WaitBeforeClosing

  void Out(std::string_view text) override { out += text; }
  void Err(std::string_view text) override { err += text; }
  std::optional<std::string> ReadLine() override {
    if (lines.empty()) return std::nullopt;
    std::string line = lines.front();
    lines.pop_front();
    return line;
  }
  bool OwnsWindow() const override { return ownsWindow; }
  // Every answer still to be read was typed ahead of the wait, and goes.
  void WaitBeforeClosing(int exitStatus) override {
    closingWaits.push_back(exitStatus);
    lines.clear();
  }
};

}  // namespace panofetch::testing
