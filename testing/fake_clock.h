// A clock that reads from a list: each reading gives the next date, and the
// last date holds from then on.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "platform/clock.h"

namespace panofetch::testing {

class FakeClock final : public Clock {
 public:
  // REQUIRES: at least one date.
  FakeClock(std::initializer_list<LocalDate> dates) : dates_(dates) {}

  LocalDate Today() override {
    const LocalDate today = dates_[readings < dates_.size() ? readings : dates_.size() - 1];
    ++readings;
    return today;
  }

  std::size_t readings = 0;  // how often the clock was read

 private:
  std::vector<LocalDate> dates_;
};

}  // namespace panofetch::testing
