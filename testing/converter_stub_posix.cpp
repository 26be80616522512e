/*
 * Installs sh scripts that record how they were called, and reads those records back. The
 * converter script appends to calls.txt in its current folder, which ConverterCalls parses; the
 * opener script can leave its process id for EndLingeringOpener.
 */
#include <signal.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "testing/converter_stub.h"
#include "testing/files.h"

namespace panofetch::testing {
namespace {

// Each call as its arguments in brackets, one per line, then "--".
constexpr char kRecordingConverter[] = R"sh(#!/bin/sh
for a in "$@"; do printf '[%s]\n' "$a"; done >> calls.txt
echo -- >> calls.txt
if [ -f fail-on ]; then
  case "$1" in *"$(cat fail-on)"*) echo "cannot convert" >&2; exit 1;; esac
fi
echo "wrote ${1%l1_b_1_1.jpg}l1_sphere.jpg"
)sh";

// exec keeps the process id that the script wrote down.
constexpr char kRecordingOpener[] = R"sh(#!/bin/sh
printf '[%s]\n' "$@" >> "$OPENED_LOG"
if [ -n "$PANOFETCH_OPENER_LINGERS" ]; then
  echo $$ > "$PANOFETCH_OPENER_LINGERS.partial"
  mv "$PANOFETCH_OPENER_LINGERS.partial" "$PANOFETCH_OPENER_LINGERS"
  exec sleep 60
fi
)sh";

}  // namespace

void InstallRecordingTools(const std::filesystem::path& work, const std::filesystem::path& bin) {
  WriteFile(work / "module" / "cube2sphere.sh", kRecordingConverter, true);
  WriteFile(bin / "xdg-open", kRecordingOpener, true);
}

std::map<std::string, std::optional<std::string>> RecordingToolsEnvironment(
    const std::filesystem::path& bin, const std::filesystem::path& openedLog) {
  return {{"PATH", bin.string() + ":/usr/bin:/bin"}, {"OPENED_LOG", openedLog.string()}};
}

std::vector<ConverterCall> ConverterCalls(const std::filesystem::path& work) {
  // The last element is the call being filled. Each "--" opens another, so one empty call is left
  // over at the end and dropped.
  std::vector<ConverterCall> calls(1);
  std::istringstream lines(ReadFile(work / "calls.txt"));
  std::string record, line;
  while (std::getline(lines, line)) {
    if (line == "--") {
      calls.emplace_back();
      continue;
    }
    // An argument may hold line breaks, so lines are joined until one ends in "]": "[a" and "b]"
    // give "a\nb".
    record += record.empty() ? line.substr(1) : "\n" + line;
    if (!record.empty() && record.back() == ']') {
      calls.back().args.push_back(record.substr(0, record.size() - 1));
      record.clear();
    }
  }
  calls.pop_back();
  return calls;
}

void EndLingeringOpener(const std::filesystem::path& pidFile) {
  const int pid = std::atoi(AwaitFile(pidFile).c_str());
  // kill with 0 or a negative number would signal whole process groups, and atoi gives 0 for text
  // without a number.
  if (pid > 0) ::kill(pid, SIGKILL);
}

}  // namespace panofetch::testing
