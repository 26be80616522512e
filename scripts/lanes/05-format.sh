#!/usr/bin/env bash
# Format lane: every C++ file of the tree as clang-format (Debian's, with the
# tree's .clang-format) would write it. To mend a failure, run
#   git ls-files -z 'src/*' 'tools/*' 'tests/*' 'testing/*' 'fuzz/*' 'bench/*' | grep -zE '\.(cpp|h)$' | xargs -0 clang-format -i
set -euo pipefail
cd "$(dirname "$0")/../.."
git ls-files -z 'src/*' 'tools/*' 'tests/*' 'testing/*' 'fuzz/*' 'bench/*' | grep -zE '\.(cpp|h)$' |
  xargs -0 clang-format --dry-run -Werror
echo "format: clean"
