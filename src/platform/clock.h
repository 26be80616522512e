// The local clock.
#pragma once

#include <memory>

namespace panofetch {

struct LocalDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDate Today() = 0;  // the local date right now
};

std::unique_ptr<Clock> NewSystemClock();

}  // namespace panofetch
