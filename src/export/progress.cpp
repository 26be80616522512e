/*
 * Turns the byte counts of a running download into a status line. FaceProgress returns a callback
 * that asks Throttle whether a redraw is due, works out the rate and passes the formatted line to
 * the console.
 */
#include "export/progress.h"

#include <cstdio>
#include <memory>

namespace panofetch {

std::string SizeText(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Stops at the last unit, so larger values stay in TiB. 1572864 bytes are 1536 KiB, then 1.5
  // MiB.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, value < 100 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
  return text;
}

std::string ProgressLine(std::string_view fileName, std::uint64_t received,
                         std::optional<std::uint64_t> total, std::uint64_t bytesPerSecond) {
  std::string line = "  ";
  line += fileName;
  line += "  ";
  line += SizeText(received);
  if (total) line += " / " + SizeText(*total);
  line += "  ";
  line += SizeText(bytesPerSecond);
  line += "/s";
  return line;
}

bool Throttle::Due(TimePoint now) {
  // A refused call leaves last_ alone; with a 100 ms interval, calls every 60 ms pass at 0, 120
  // and 240.
  if (last_ && now - *last_ < interval_) return false;
  last_ = now;
  return true;
}

TransferProgress FaceProgress(Console& console, std::string fileName) {
  if (!console.ShowsStatus()) return {};
  struct State {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    Throttle throttle{std::chrono::milliseconds(100)};
  };
  // Shared, so that copies of the callback keep one start time and one throttle.
  auto state = std::make_shared<State>();
  // Holds the console by reference, so the console must outlive the callback.
  return [&console, fileName = std::move(fileName), state](std::uint64_t received,
                                                           std::optional<std::uint64_t> total) {
    const auto now = std::chrono::steady_clock::now();
    if (!state->throttle.Due(now)) return;
    const double seconds = std::chrono::duration<double>(now - state->started).count();
    // An average since FaceProgress was called, waiting time included: 3 MiB after 2 s shows 1.5
    // MiB/s. Zero elapsed time gives 0 instead of a division by zero.
    const auto rate =
        seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(received) / seconds) : 0;
    console.Status(ProgressLine(fileName, received, total, rate));
  };
}

}  // namespace panofetch
