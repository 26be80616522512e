/*
 * Asks the system for the local date afresh on each call.
 */
#include <ctime>

#include "platform/clock.h"

namespace panofetch {
namespace {

class PosixClock final : public Clock {
 public:
  LocalDate Today() override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }
};

}  // namespace

std::unique_ptr<Clock> NewSystemClock() { return std::make_unique<PosixClock>(); }

}  // namespace panofetch
