// Stand-ins for the converter script and the desktop's folder opener, for
// tests that run the real program on POSIX, and the reading of their logs.
#pragma once

#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/files.h"

namespace panofetch::testing {

// module/cube2sphere.sh: appends each call to calls.txt in the current folder
// as its arguments in brackets, one per line, then "--". Fails with exit code
// 1 when its first argument holds the text of the file "fail-on"; otherwise
// names the sphere image, as the real converter does.
inline constexpr char kRecordingConverter[] = R"sh(#!/bin/sh
for a in "$@"; do printf '[%s]\n' "$a"; done >> calls.txt
echo -- >> calls.txt
if [ -f fail-on ]; then
  case "$1" in *"$(cat fail-on)"*) echo "cannot convert" >&2; exit 1;; esac
fi
echo "wrote ${1%l1_b_1_1.jpg}l1_sphere.jpg"
)sh";

// xdg-open: appends its arguments, in brackets, to the file $OPENED_LOG.
inline constexpr char kRecordingOpener[] = R"sh(#!/bin/sh
printf '[%s]\n' "$@" >> "$OPENED_LOG"
)sh";

// The calls logged by kRecordingConverter, each as its list of arguments.
inline std::vector<std::vector<std::string>> ConverterCalls(const std::filesystem::path& log) {
  std::vector<std::vector<std::string>> calls(1);
  std::istringstream lines(ReadFile(log));
  std::string record, line;
  while (std::getline(lines, line)) {
    if (line == "--") {
      calls.emplace_back();
      continue;
    }
    record += record.empty() ? line.substr(1) : "\n" + line;
    if (!record.empty() && record.back() == ']') {
      calls.back().push_back(record.substr(0, record.size() - 1));
      record.clear();
    }
  }
  calls.pop_back();
  return calls;
}

// Today's local date as the program stamps it, "YYYYMMDD".
inline std::string TodayStamp() {
  std::time_t now = std::time(nullptr);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%Y%m%d", std::localtime(&now));
  return stamp;
}

}  // namespace panofetch::testing
