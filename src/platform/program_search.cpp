/*
 * Looks a program name up twice, along PATH and in the current directory, and returns the PATH
 * match only if the current directory holds no different match. Both lookups share one matcher,
 * which tries the bare name before the extensions. Disk access is left to the callbacks in
 * ProgramSearch, which decide what can be run and which paths are the same file.
 */
#include "platform/program_search.h"

#include <optional>
#include <vector>

namespace panofetch {
namespace {

bool IsSeparator(char c, bool windowsRules) { return c == '/' || (windowsRules && c == '\\'); }

bool IsAbsolute(std::string_view dir, bool windowsRules) {
  // On Windows, "C:tools" and "\tools" fail the tests below, since both still depend on the
  // current directory or drive.
  if (!windowsRules) return !dir.empty() && dir[0] == '/';
  const bool driveRoot = dir.size() >= 3 && dir[1] == ':' && IsSeparator(dir[2], true) &&
                         ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z'));
  const bool uncRoot = dir.size() >= 2 && IsSeparator(dir[0], true) && IsSeparator(dir[1], true);
  return driveRoot || uncRoot;
}

std::vector<std::string> SplitList(std::string_view list, char separator) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // With <=, a trailing separator yields a last empty item: "a;" gives "a" and "", and an empty
  // list gives one empty item.
  while (start <= list.size()) {
    std::size_t end = list.find(separator, start);
    if (end == std::string_view::npos) end = list.size();
    items.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// PATH entries on Windows may be written in double quotes, as in
// "C:\Program Files\Tools".
std::string Unquote(std::string entry) {
  if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
    return entry.substr(1, entry.size() - 2);
  }
  return entry;
}

std::string Join(const std::string& dir, std::string_view name, bool windowsRules) {
  std::string joined = dir;
  // A root such as "C:\" already ends in a separator and gets no second one.
  if (!joined.empty() && !IsSeparator(joined.back(), windowsRules)) {
    joined += windowsRules ? '\\' : '/';
  }
  joined += name;
  return joined;
}

// The first file in `dir` that matches `name`: the bare name, then the name
// with each extension.
std::optional<std::string> MatchIn(const std::string& dir, std::string_view name,
                                   const ProgramSearch& search) {
  std::vector<std::string> candidates{Join(dir, name, search.windowsRules)};
  if (!search.pathExt.empty()) {
    for (const std::string& ext : SplitList(search.pathExt, ';')) {
      if (!ext.empty()) candidates.push_back(candidates.front() + ext);
    }
  }
  for (const std::string& candidate : candidates) {
    if (search.isProgram(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> MatchAlongPath(std::string_view name, const ProgramSearch& search) {
  const char separator = search.windowsRules ? ';' : ':';
  for (std::string entry : SplitList(search.path, separator)) {
    if (search.windowsRules) entry = Unquote(entry);
    // This also drops empty entries, which POSIX lookup would take as the current directory.
    if (!IsAbsolute(entry, search.windowsRules)) continue;
    if (auto match = MatchIn(entry, name, search)) return match;
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> FindProgram(std::string_view name, const ProgramSearch& search) {
  std::optional<std::string> found = MatchAlongPath(name, search);
  std::optional<std::string> local = MatchIn(search.currentDir, name, search);
  // A local match is refused even when PATH has none. The same file passes, as when the current
  // directory is itself on PATH.
  if (local && !(found && search.sameFile(*local, *found))) {
    return {{},
            Error::Fail("refusing to run " + Quoted(name) + ": " + Quoted(*local) +
                        " in the current directory is not the program found along PATH")};
  }
  if (!found) return {{}, Error::Fail("cannot find " + Quoted(name) + " along PATH")};
  return {*found, {}};
}

}  // namespace panofetch
