/*
 * Takes the local date from Windows afresh on each call; SYSTEMTIME already holds the full year
 * and counts months from 1.
 */
#include <windows.h>

#include "platform/clock.h"

namespace panofetch {
namespace {

class Win32Clock final : public Clock {
 public:
  LocalDate Today() override {
    SYSTEMTIME local;
    GetLocalTime(&local);
    return {local.wYear, local.wMonth, local.wDay};
  }
};

}  // namespace

std::unique_ptr<Clock> NewSystemClock() { return std::make_unique<Win32Clock>(); }

}  // namespace panofetch
