// The status line of a face download, for a person watching the console:
//
//   "  l1_f_1_1.jpg  1.2 MiB / 2.3 MiB  850 KiB/s"
//
// ASCII, so that its width is known.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/http.h"
#include "platform/console.h"

namespace panofetch {

// `bytes` in binary units: "999 B", "1.2 KiB", "23.4 MiB", "850 KiB" (one
// decimal below 100 of a unit, none from there on).
std::string SizeText(std::uint64_t bytes);

// The status line for `fileName`: two blanks, the name, two blanks, the bytes
// received, " / " and the total when the server announced one, two blanks,
// the rate per second.
std::string ProgressLine(std::string_view fileName, std::uint64_t received,
                         std::optional<std::uint64_t> total, std::uint64_t bytesPerSecond);

// Lets a redraw through at most once per `interval`, the first at once.
class Throttle {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit Throttle(std::chrono::milliseconds interval) : interval_(interval) {}

  bool Due(TimePoint now);

 private:
  std::chrono::milliseconds interval_;
  std::optional<TimePoint> last_;
};

// What hears of a face download's progress: the status line of `fileName` on
// `console`, redrawn at most ten times a second. Nothing at all where the
// console shows no status line, so that the download costs nothing more.
TransferProgress FaceProgress(Console& console, std::string fileName);

}  // namespace panofetch
