// Windows adds no disk fault of its own here: what would refuse a write, a
// folder's access list, is not enforced by Wine; a face file that another
// program holds open is tested in tests/win32/files_win32_test.cpp.
#include "disk_faults.h"

namespace panofetch {

std::vector<DiskFault> HostDiskFaults() { return {}; }

}  // namespace panofetch
