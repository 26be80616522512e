// The kind of system the program runs on, for the rules that differ by it:
// file names, path separators and how the converter is run. Fixed when the
// program is built.
#pragma once

namespace panofetch {

enum class HostKind { kPosix, kWindows };

HostKind ThisHost();

}  // namespace panofetch
