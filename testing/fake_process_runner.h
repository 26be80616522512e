// A process runner that runs nothing: it records every command and answers
// with canned results.
#pragma once

#include <vector>

#include "platform/process.h"

namespace panofetch::testing {

class FakeProcessRunner : public ProcessRunner {
 public:
  Result<ProcessRun> runResult;  // returned by every Run
  Error startResult;             // returned by every Start
  std::vector<Command> runs;
  std::vector<Command> starts;

  Result<ProcessRun> Run(const Command& command) override {
    runs.push_back(command);
    return runResult;
  }
  Error Start(const Command& command) override {
    starts.push_back(command);
    return startResult;
  }
};

}  // namespace panofetch::testing
