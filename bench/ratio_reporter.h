// The console report of a benchmark run, followed by the ratios of chosen
// pairs of benchmarks measured in that same run: the figures the targets are
// stated in, since a ratio holds where seconds depend on the machine.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace panofetch::bench {

struct Ratio {
  std::string label;      // printed before " = "
  std::string numerator;  // a benchmark's full name, as the report shows it
  std::string denominator;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // `cpuTime`: compare CPU time; otherwise wall time.
  RatioReporter(std::vector<Ratio> ratios, bool cpuTime)
      : ratios_(std::move(ratios)), cpuTime_(cpuTime) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // One repetition gives iterations; several give a median as well.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || median) {
        times_[run.run_name.str()] =
            cpuTime_ ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Ratio& ratio : ratios_) {
      const auto top = times_.find(ratio.numerator);
      const auto bottom = times_.find(ratio.denominator);
      if (top == times_.end() || bottom == times_.end()) continue;
      std::printf("%s (%s time) = %.3f\n", ratio.label.c_str(), cpuTime_ ? "CPU" : "wall",
                  top->second / bottom->second);
    }
  }

 private:
  std::vector<Ratio> ratios_;
  bool cpuTime_;
  std::map<std::string, double> times_;
};

}  // namespace panofetch::bench
